#include "platform/linux/single_instance.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "base/text_rules.hpp"
#include "platform/linux/guard_folder.hpp"

namespace corvane {
namespace {

constexpr std::uint32_t handover_tag = 0x606;
// Far beyond any real command line; a longer message is not read.
constexpr std::uint32_t max_text_bytes = 64 * 1024;
// How long either side waits for the other before giving up on one hand-over.
constexpr int wait_seconds = 5;
// Between two tries of a lock whose holder did not answer.
constexpr auto retry_pause = std::chrono::milliseconds(50);
constexpr char answer_byte = 1;

std::string lock_name(std::string_view identifier) {
  return std::string(identifier) + "-sim";
}
std::string socket_name(std::string_view identifier) {
  return std::string(identifier) + "-siw";
}

bool fits_socket_address(const std::filesystem::path& path) {
  return path.native().size() < sizeof(sockaddr_un::sun_path);
}

// The socket's file and the address it is reached at: its path, or when that is too long for an
// address (a long home folder), the same file through a descriptor of its folder in
// /proc/self/fd. Only this process can use that address; the other side makes its own.
class SocketPlace {
 public:
  SocketPlace(const std::filesystem::path& folder, std::string_view name) : file_(folder / name) {
    if (fits_socket_address(file_)) {
      address_ = file_;
      return;
    }
    folder_fd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd_ < 0) return;
    const std::filesystem::path through =
        std::filesystem::path(fmt::format("/proc/self/fd/{}", folder_fd_)) / name;
    if (fits_socket_address(through)) address_ = through;
  }
  SocketPlace(const SocketPlace&) = delete;
  SocketPlace& operator=(const SocketPlace&) = delete;
  ~SocketPlace() {
    if (folder_fd_ >= 0) ::close(folder_fd_);
  }

  const std::filesystem::path& file() const { return file_; }
  // Empty when the socket cannot be reached at all.
  const std::filesystem::path& address() const { return address_; }

 private:
  std::filesystem::path file_;
  std::filesystem::path address_;
  int folder_fd_ = -1;
};

void append_le32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

std::uint32_t read_le32(const std::uint8_t* bytes) {
  return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
         std::uint32_t(bytes[3]) << 24;
}

std::string working_directory() {
  std::error_code error;
  std::string path = std::filesystem::current_path(error).string();
  return error || !is_valid_utf8(path) ? std::string() : path;
}

// --- The later copy's side ---------------------------------------------------------------------

int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// Sends the message on `fd` and waits for the answer until `deadline`; true once it came.
bool send_and_wait(int fd, const std::filesystem::path& socket_address, std::string_view text,
                   std::chrono::steady_clock::time_point deadline) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket_address.native().copy(address.sun_path, sizeof(address.sun_path) - 1);
  int connected;
  do {
    connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  } while (connected != 0 && errno == EINTR);
  if (connected != 0) return false;

  std::string message;
  append_le32(message, handover_tag);
  append_le32(message, static_cast<std::uint32_t>(text.size()));
  message += text;

  const int send_ms = milliseconds_until(deadline);
  if (send_ms == 0) return false;  // a zero limit would mean none at all
  const timeval send_limit{send_ms / 1000, (send_ms % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof(send_limit));
  for (std::string_view rest = message; !rest.empty();) {
    const ssize_t sent = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    rest.remove_prefix(static_cast<std::size_t>(sent));
  }

  // The running copy answers once it has acted on the launch; a close or a reset comes instead
  // from a copy that is ending.
  for (;;) {
    const int left = milliseconds_until(deadline);
    if (left == 0) return false;
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, left);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    char answer = 0;
    ssize_t got;
    while ((got = ::recv(fd, &answer, 1, 0)) < 0 && errno == EINTR) {
    }
    return got == 1;
  }
}

// True only when the running copy answered within `deadline`.
bool hand_over(const std::filesystem::path& socket_address, std::string_view text,
               std::chrono::steady_clock::time_point deadline) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool answered = send_and_wait(fd, socket_address, text, deadline);
  ::close(fd);
  return answered;
}

// --- The running copy's side -------------------------------------------------------------------

struct Connection;

struct Listening {
  std::function<void(HandOver)> on_launch;
  std::set<Connection*> open;
};

// One later copy being heard: its header, then its text, within one time limit.
struct Connection {
  std::shared_ptr<Listening> listening;
  GSocketConnection* stream = nullptr;
  GCancellable* cancellable = g_cancellable_new();
  GSource* timeout = nullptr;
  std::array<std::uint8_t, 8> header{};
  std::vector<std::uint8_t> text;
};

void finish(Connection* connection) {
  if (connection->timeout != nullptr) {
    g_source_destroy(connection->timeout);
    g_source_unref(connection->timeout);
  }
  g_io_stream_close(G_IO_STREAM(connection->stream), nullptr, nullptr);
  g_object_unref(connection->stream);
  g_object_unref(connection->cancellable);
  connection->listening->open.erase(connection);
  delete connection;
}

void answer_and_finish(Connection* connection) {
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection->stream));
  g_output_stream_write(out, &answer_byte, 1, nullptr, nullptr);
  finish(connection);
}

void on_text(GObject* source, GAsyncResult* result, gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  gsize read = 0;
  const bool ok = g_input_stream_read_all_finish(G_INPUT_STREAM(source), result, &read, nullptr);
  if (!ok || read != connection->text.size()) return finish(connection);
  HandOver handover = split_handover(connection->text);
  if (connection->listening->on_launch) connection->listening->on_launch(std::move(handover));
  answer_and_finish(connection);
}

void on_header(GObject* source, GAsyncResult* result, gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  gsize read = 0;
  const bool ok = g_input_stream_read_all_finish(G_INPUT_STREAM(source), result, &read, nullptr);
  if (!ok || read != connection->header.size()) return finish(connection);
  // Another kind of message is answered but not acted on.
  if (read_le32(connection->header.data()) != handover_tag) return answer_and_finish(connection);
  const std::uint32_t length = read_le32(connection->header.data() + 4);
  if (length > max_text_bytes) return finish(connection);
  connection->text.resize(length);
  g_input_stream_read_all_async(G_INPUT_STREAM(source), connection->text.data(), length,
                                G_PRIORITY_DEFAULT, connection->cancellable, on_text, connection);
}

gboolean on_timeout(gpointer data) {
  g_cancellable_cancel(static_cast<Connection*>(data)->cancellable);
  return G_SOURCE_REMOVE;
}

bool same_user(GSocketConnection* stream) {
  GCredentials* peer = g_socket_get_credentials(g_socket_connection_get_socket(stream), nullptr);
  if (peer == nullptr) return false;
  GError* error = nullptr;
  const uid_t uid = g_credentials_get_unix_user(peer, &error);
  g_object_unref(peer);
  if (error != nullptr) {
    g_error_free(error);
    return false;
  }
  return uid == ::geteuid();
}

gboolean on_incoming(GSocketService*, GSocketConnection* stream, GObject*, gpointer data) {
  // The folder already keeps other users out; the peer's credentials make sure of it.
  if (!same_user(stream)) {
    g_io_stream_close(G_IO_STREAM(stream), nullptr, nullptr);
    return TRUE;
  }
  auto* connection = new Connection{};
  connection->listening = *static_cast<std::shared_ptr<Listening>*>(data);
  connection->listening->open.insert(connection);
  connection->stream = G_SOCKET_CONNECTION(g_object_ref(stream));
  connection->timeout = g_timeout_source_new_seconds(wait_seconds);
  g_source_set_callback(connection->timeout, on_timeout, connection, nullptr);
  g_source_attach(connection->timeout, g_main_context_get_thread_default());
  g_input_stream_read_all_async(g_io_stream_get_input_stream(G_IO_STREAM(stream)),
                                connection->header.data(), connection->header.size(),
                                G_PRIORITY_DEFAULT, connection->cancellable, on_header, connection);
  return TRUE;
}

// A bound and listening socket at `place`, replacing whatever stale socket file lies there.
GSocket* bind_socket(const SocketPlace& place) {
  if (place.address().empty()) return nullptr;
  ::unlink(place.file().c_str());
  GSocket* socket =
      g_socket_new(G_SOCKET_FAMILY_UNIX, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, nullptr);
  if (socket == nullptr) return nullptr;
  GSocketAddress* address = g_unix_socket_address_new(place.address().c_str());
  const bool ok =
      g_socket_bind(socket, address, FALSE, nullptr) && g_socket_listen(socket, nullptr);
  g_object_unref(address);
  if (!ok) {
    g_object_unref(socket);
    return nullptr;
  }
  return socket;
}

// The first copy: the lock held and the socket bound, each when it could be had.
class RunningCopy final : public SingleInstanceGuard {
 public:
  RunningCopy() = default;
  RunningCopy(int lock_fd, GSocket* socket, std::unique_ptr<SocketPlace> socket_place)
      : lock_fd_(lock_fd), socket_(socket), socket_place_(std::move(socket_place)) {}
  RunningCopy(const RunningCopy&) = delete;
  RunningCopy& operator=(const RunningCopy&) = delete;

  ~RunningCopy() override {
    if (service_ != nullptr) {
      g_socket_service_stop(service_);
      g_socket_listener_close(G_SOCKET_LISTENER(service_));
      g_object_unref(service_);
    }
    if (listening_) {
      listening_->on_launch = nullptr;
      for (Connection* connection : listening_->open) g_cancellable_cancel(connection->cancellable);
    }
    if (socket_ != nullptr) {
      g_socket_close(socket_, nullptr);
      g_object_unref(socket_);
      // Removed while the lock is still held, so it never removes a successor's socket.
      ::unlink(socket_place_->file().c_str());
    }
    if (lock_fd_ >= 0) ::close(lock_fd_);
  }

  void listen(std::function<void(HandOver)> on_launch) override {
    if (socket_ == nullptr || service_ != nullptr) return;
    listening_ = std::make_shared<Listening>();
    listening_->on_launch = std::move(on_launch);
    service_ = g_socket_service_new();
    if (!g_socket_listener_add_socket(G_SOCKET_LISTENER(service_), socket_, nullptr, nullptr)) {
      return;
    }
    g_signal_connect_data(
        service_, "incoming", G_CALLBACK(on_incoming), new std::shared_ptr<Listening>(listening_),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Listening>*>(data); },
        GConnectFlags{});
    g_socket_service_start(service_);
  }

 private:
  int lock_fd_ = -1;
  GSocket* socket_ = nullptr;
  std::unique_ptr<SocketPlace> socket_place_;
  GSocketService* service_ = nullptr;
  std::shared_ptr<Listening> listening_;
};

}  // namespace

SingleInstanceGuard::Claim SingleInstanceGuard::claim(std::string_view identifier,
                                                      const std::vector<std::string>& args,
                                                      const WindowActivation& activation,
                                                      std::unique_ptr<SingleInstanceGuard>& guard) {
  return claim(identifier, args, activation, guard, guard_places_from_environment());
}

SingleInstanceGuard::Claim SingleInstanceGuard::claim(std::string_view identifier,
                                                      const std::vector<std::string>& args,
                                                      const WindowActivation& activation,
                                                      std::unique_ptr<SingleInstanceGuard>& guard,
                                                      const GuardPlaces& places) {
  // Whatever goes wrong here, the program still starts; it only loses the guard.
  guard = std::make_unique<RunningCopy>();
  auto folder = guard_folder(places.runtime_dir ? places.runtime_dir->c_str() : nullptr,
                             places.shared_tmp, places.cache_home, identifier);
  if (!folder) return Claim::first_copy;

  const auto lock_path = *folder / lock_name(identifier);
  auto socket_place = std::make_unique<SocketPlace>(*folder, socket_name(identifier));
  const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return Claim::first_copy;
  // Only an answer is a hand-over. A holder that leaves the launch unanswered is still starting
  // or already ending: the lock is tried again until it is free, within the hand-over's limit.
  // A holder that cannot listen or never answers leaves this copy on its own.
  const bool can_hand_over = !socket_place->address().empty();
  const std::string text = handover_data(handover_text(working_directory(), args), activation);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait_seconds);
  while (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    const bool busy = errno == EWOULDBLOCK;
    if (busy && can_hand_over && hand_over(socket_place->address(), text, deadline)) {
      ::close(lock_fd);
      return Claim::handed_over;
    }
    const int left = milliseconds_until(deadline);
    if (!busy || !can_hand_over || left == 0) {
      ::close(lock_fd);
      return Claim::first_copy;
    }
    std::this_thread::sleep_for(std::min(retry_pause, std::chrono::milliseconds(left)));
  }
  GSocket* socket = bind_socket(*socket_place);
  guard = std::make_unique<RunningCopy>(lock_fd, socket, std::move(socket_place));
  return Claim::first_copy;
}

}  // namespace corvane
