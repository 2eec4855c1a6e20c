/*
 * Builds and parses the frames that the program and its network worker exchange, and moves those
 * frames and request sockets across their shared sockets. Every payload is written with
 * PayloadWriter: numbers are eight bytes, low byte first, and texts are a length number followed
 * by the raw bytes. Each decoder reads the same fields in the same order with PayloadReader and
 * gives nothing when a field runs short or bytes are left over. write_frame puts a kind byte and a
 * four-byte length before the payload. read_frame_by checks the kind and the size before reading
 * the payload, under a poll deadline when one is given.
 */
#include "net/worker_wire.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane::net {
namespace {

// No request body, header block or body piece comes near this; a longer frame is not ours.
constexpr std::uint32_t max_frame_size = 256u * 1024 * 1024;

class PayloadWriter {
 public:
  PayloadWriter& number(std::uint64_t value) {
    // Low byte first: 0x0102 becomes 02 01 followed by six zero bytes, and PayloadReader::number
    // shifts the bytes back in the same order.
    for (int i = 0; i < 8; ++i) out_.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    return *this;
  }
  PayloadWriter& text(std::string_view value) {
    // The length comes first, so a text holding any bytes, zero bytes included, reads back
    // unchanged.
    number(value.size());
    out_.append(value);
    return *this;
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

class PayloadReader {
 public:
  explicit PayloadReader(std::string_view in) : in_(in) {}

  std::optional<std::uint64_t> number() {
    // With fewer than eight bytes left the payload ended inside a field; nothing is consumed.
    if (in_.size() < 8) return std::nullopt;
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
      value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in_[i])) << (8 * i);
    in_.remove_prefix(8);
    return value;
  }
  std::optional<std::string> text() {
    auto size = number();
    // A size larger than what remains fails; every decoder then gives nothing as a whole, so the
    // consumed size number does no harm.
    if (!size || *size > in_.size()) return std::nullopt;
    std::string value(in_.substr(0, *size));
    in_.remove_prefix(*size);
    return value;
  }
  // Decoders require this, so a payload with bytes after its last field is refused.
  bool finished() const { return in_.empty(); }

 private:
  std::string_view in_;
};

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL: a peer that has gone is an answer, not a reason to die.
    const ssize_t written = ::send(fd, data, size, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    // A send that wrote nothing counts as failure, so the loop cannot spin on a stuck peer.
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// Waits until `fd` can be read or the deadline has passed (false, `late` set).
bool wait_readable(int fd, const Deadline& deadline, bool& late) {
  // With no deadline, the following read simply blocks; polling is needed only to bound the wait.
  if (!deadline) return true;
  while (true) {
    // Rounded up, so 0.4 ms left becomes a 1 ms poll rather than 0, which would be taken as late
    // while time remains.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    pollfd polled{fd, POLLIN, 0};
    const int ready = left.count() <= 0 ? 0 : ::poll(&polled, 1, static_cast<int>(left.count()));
    // After an interruption, the time left is worked out again from the same absolute deadline, so
    // signals cannot stretch the wait.
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) late = true;
    // Hang-up or error conditions also make poll ready; the read that follows then gets 0 or an
    // error, and read_all fails without setting late.
    return ready > 0;
  }
}

bool read_all(int fd, char* data, std::size_t size, const Deadline& deadline, bool& late) {
  while (size > 0) {
    // Every wait uses the one absolute deadline, so a frame that trickles in byte by byte must
    // still arrive whole by then.
    if (!wait_readable(fd, deadline, late)) return false;
    const ssize_t got = ::read(fd, data, size);
    if (got < 0 && errno == EINTR) continue;
    // A read of 0 is the end of the stream: the peer closed its end.
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// The field order must match read_settings exactly. read_settings takes each count back as
// milliseconds.
void write_settings(PayloadWriter& out, const http::ClientSettings& settings) {
  out.text(settings.extra_ca_file)
      .number(static_cast<std::uint64_t>(settings.connect_limit.count()))
      .number(static_cast<std::uint64_t>(settings.stall_limit.count()))
      .number(settings.stall_bytes)
      .number(static_cast<std::uint64_t>(settings.document_limit.count()))
      .number(static_cast<std::uint64_t>(settings.report_limit.count()));
}

std::optional<http::ClientSettings> read_settings(PayloadReader& in) {
  auto extra = in.text();
  auto connect = in.number();
  auto stall = in.number();
  auto stall_bytes = in.number();
  auto document = in.number();
  auto report = in.number();
  if (!extra || !connect || !stall || !stall_bytes || !document || !report) return std::nullopt;
  return http::ClientSettings{.extra_ca_file = std::move(*extra),
                              .connect_limit = std::chrono::milliseconds(*connect),
                              .stall_limit = std::chrono::milliseconds(*stall),
                              .stall_bytes = *stall_bytes,
                              .document_limit = std::chrono::milliseconds(*document),
                              .report_limit = std::chrono::milliseconds(*report)};
}

// A count of headers first, then each name and value as texts.
void write_headers(PayloadWriter& out, const std::vector<http::Header>& headers) {
  out.number(headers.size());
  for (const http::Header& header : headers) out.text(header.name).text(header.value);
}

std::optional<std::vector<http::Header>> read_headers(PayloadReader& in) {
  auto count = in.number();
  if (!count) return std::nullopt;
  std::vector<http::Header> headers;
  // The count comes from the payload; if it is larger than the headers present, the loop ends at
  // the first missing text and the decode fails.
  for (std::uint64_t i = 0; i < *count; ++i) {
    auto name = in.text();
    auto value = in.text();
    if (!name || !value) return std::nullopt;
    headers.push_back({std::move(*name), std::move(*value)});
  }
  return headers;
}

// One byte of data to carry the descriptor, with room for exactly one.
struct DescriptorMessage {
  char byte = 0;
  // The control message travels with this single data byte; pass_descriptor counts the send as
  // done only when that byte went.
  iovec data{&byte, 1};
  // Aligned for cmsghdr so that CMSG_FIRSTHDR can point into it; CMSG_SPACE includes the padding
  // that CMSG_LEN leaves out.
  alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};

  DescriptorMessage() {
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = space;
    message.msg_controllen = sizeof space;
  }
  // The message points into the object itself (the byte, the iovec, the control space), so a copy
  // would still point into the original.
  DescriptorMessage(const DescriptorMessage&) = delete;
  DescriptorMessage& operator=(const DescriptorMessage&) = delete;
};

}  // namespace

bool pass_descriptor(int control, int fd) {
  DescriptorMessage passing;
  cmsghdr* passed = CMSG_FIRSTHDR(&passing.message);
  passed->cmsg_level = SOL_SOCKET;
  passed->cmsg_type = SCM_RIGHTS;
  passed->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(passed), &fd, sizeof(int));
  ssize_t sent;
  do {
    sent = ::sendmsg(control, &passing.message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  // One byte sent means the message went with its descriptor; the caller keeps its own copy of fd
  // and closes it.
  return sent == 1;
}

int receive_descriptor(int control) {
  while (true) {
    DescriptorMessage receiving;
    // MSG_CMSG_CLOEXEC makes the received descriptor close-on-exec as it arrives.
    const ssize_t got = ::recvmsg(control, &receiving.message, MSG_CMSG_CLOEXEC);
    if (got < 0 && errno == EINTR) continue;
    // 0 means the control socket closed; the caller gets -1.
    if (got <= 0) return -1;
    cmsghdr* passed = CMSG_FIRSTHDR(&receiving.message);
    // A message that does not carry exactly one descriptor in this form is skipped, and the loop
    // reads the next one.
    if (passed && passed->cmsg_level == SOL_SOCKET && passed->cmsg_type == SCM_RIGHTS &&
        passed->cmsg_len == CMSG_LEN(sizeof(int))) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(passed), sizeof fd);
      return fd;
    }
  }
}

bool write_frame(int fd, FrameKind kind, std::string_view payload) {
  // An oversized payload is refused before anything is written, so the stream never carries a
  // length that the reader would refuse.
  if (payload.size() > max_frame_size) return false;
  char prefix[5] = {static_cast<char>(kind)};
  // The length is four bytes, low byte first: 300 gives 2C 01 00 00.
  for (int i = 0; i < 4; ++i) prefix[1 + i] = static_cast<char>((payload.size() >> (8 * i)) & 0xff);
  return write_all(fd, prefix, sizeof prefix) && write_all(fd, payload.data(), payload.size());
}

namespace {

std::optional<Frame> read_frame_by(int fd, const Deadline& deadline, bool& late) {
  unsigned char prefix[5];
  if (!read_all(fd, reinterpret_cast<char*>(prefix), sizeof prefix, deadline, late))
    return std::nullopt;
  std::uint32_t size = 0;
  for (int i = 0; i < 4; ++i) size |= static_cast<std::uint32_t>(prefix[1 + i]) << (8 * i);
  const auto kind = static_cast<FrameKind>(prefix[0]);
  // An unknown kind byte ends the read before any payload is allocated; the stream is then out of
  // step, so the caller gives up on it.
  switch (kind) {
    case FrameKind::prepare:
    case FrameKind::request:
    case FrameKind::head:
    case FrameKind::chunk:
    case FrameKind::response:
    case FrameKind::failure:
    case FrameKind::moving:
    case FrameKind::series:
    case FrameKind::release:
      break;
    default:
      return std::nullopt;
  }
  // Checked before the payload is allocated, so a corrupt length cannot make it allocate more than
  // 256 MiB.
  if (size > max_frame_size) return std::nullopt;
  Frame frame{kind, std::string(size, '\0')};
  if (!read_all(fd, frame.payload.data(), size, deadline, late)) return std::nullopt;
  return frame;
}

}  // namespace

std::optional<Frame> read_frame(int fd) {
  bool late = false;
  // No deadline: waits for as long as the frame takes.
  return read_frame_by(fd, std::nullopt, late);
}

std::optional<Frame> read_frame_until(int fd, std::chrono::steady_clock::time_point deadline,
                                      bool& late) {
  return read_frame_by(fd, deadline, late);
}

std::string encode_settings(const http::ClientSettings& settings) {
  PayloadWriter out;
  write_settings(out, settings);
  return out.take();
}

std::optional<http::ClientSettings> decode_settings(std::string_view payload) {
  PayloadReader in(payload);
  auto settings = read_settings(in);
  // A payload with trailing bytes is refused even when every field parsed.
  if (!settings || !in.finished()) return std::nullopt;
  return settings;
}

std::string encode_request(const http::ClientSettings& settings, const http::Request& request) {
  PayloadWriter out;
  write_settings(out, settings);
  // The order after the settings must match decode_request field for field.
  out.text(request.method).text(request.url);
  write_headers(out, request.headers);
  out.text(request.body)
      .number(request.https_only ? 1 : 0)
      .number(request.body_limit)
      .number(static_cast<std::uint64_t>(request.kind))
      .number(request.same_origin_only ? 1 : 0);
  return out.take();
}

std::optional<WorkerRequest> decode_request(std::string_view payload) {
  PayloadReader in(payload);
  auto settings = read_settings(in);
  auto method = in.text();
  auto url = in.text();
  auto headers = read_headers(in);
  auto body = in.text();
  auto https_only = in.number();
  auto body_limit = in.number();
  auto kind = in.number();
  auto same_origin_only = in.number();
  if (!settings || !method || !url || !headers || !body || !https_only || !body_limit || !kind ||
      *kind > static_cast<std::uint64_t>(http::RequestKind::report) || !same_origin_only ||
      !in.finished())
    return std::nullopt;
  WorkerRequest decoded;
  decoded.settings = std::move(*settings);
  decoded.request.method = std::move(*method);
  decoded.request.url = std::move(*url);
  decoded.request.headers = std::move(*headers);
  decoded.request.body = std::move(*body);
  // Any nonzero flag counts as true.
  decoded.request.https_only = *https_only != 0;
  decoded.request.body_limit = *body_limit;
  decoded.request.kind = static_cast<http::RequestKind>(*kind);
  decoded.request.same_origin_only = *same_origin_only != 0;
  return decoded;
}

std::string encode_series(std::uint64_t series) {
  PayloadWriter out;
  out.number(series);
  return out.take();
}

std::optional<std::uint64_t> decode_series(std::string_view payload) {
  PayloadReader in(payload);
  auto series = in.number();
  // 0 is refused: the program uses 0 for a thread outside every hold and sends no series frame for
  // it.
  if (!series || *series == 0 || !in.finished()) return std::nullopt;
  return series;
}

std::string encode_head(const Head& head) {
  PayloadWriter out;
  // A presence flag followed by the value, so a known length of 0 is sent as 1, 0 and no length as
  // 0, 0.
  out.number(static_cast<std::uint64_t>(head.status))
      .number(head.content_length ? 1 : 0)
      .number(head.content_length.value_or(0));
  return out.take();
}

std::optional<Head> decode_head(std::string_view payload) {
  PayloadReader in(payload);
  auto status = in.number();
  auto has_length = in.number();
  auto length = in.number();
  if (!status || !has_length || !length || !in.finished()) return std::nullopt;
  Head head;
  head.status = static_cast<int>(*status);
  if (*has_length != 0) head.content_length = *length;
  return head;
}

std::string encode_response(const http::Response& response) {
  PayloadWriter out;
  // Status and headers only; the program puts the body back together from the chunk frames it
  // received.
  out.number(static_cast<std::uint64_t>(response.status));
  write_headers(out, response.headers);
  return out.take();
}

std::optional<http::Response> decode_response(std::string_view payload) {
  PayloadReader in(payload);
  auto status = in.number();
  auto headers = read_headers(in);
  if (!status || !headers || !in.finished()) return std::nullopt;
  http::Response response;
  response.status = static_cast<int>(*status);
  response.headers = std::move(*headers);
  return response;
}

std::string encode_failure(const http::Failure& failure) {
  PayloadWriter out;
  // The step goes as 1 for body and 0 otherwise; decode_failure maps any nonzero value back to
  // body and 0 to send.
  out.number(failure.step == http::FailedStep::body ? 1 : 0)
      .text(failure.text)
      .number(static_cast<std::uint64_t>(failure.status));
  return out.take();
}

std::optional<http::Failure> decode_failure(std::string_view payload) {
  PayloadReader in(payload);
  auto step = in.number();
  auto text = in.text();
  auto status = in.number();
  if (!step || !text || !status || !in.finished()) return std::nullopt;
  return http::Failure{.step = *step != 0 ? http::FailedStep::body : http::FailedStep::send,
                       .text = std::move(*text),
                       .status = static_cast<int>(*status)};
}

}  // namespace corvane::net
