// The HTTP client in this process: each request on a libcurl easy handle of its own, driven by
// a multi handle so that the stall rule and the whole request's limit are ours, verifying against
// the shared parsed store.
// Within a hold the easy handles share the series' connections (net/connection_share.hpp).
#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include "base/http_client.hpp"
#include "base/text_rules.hpp"
#include "net/connection_share.hpp"
#include "net/stall_meter.hpp"
#include "net/trust_store.hpp"

namespace corvane::http {
namespace {

using Clock = std::chrono::steady_clock;

constexpr long max_redirects = 10;
constexpr std::string_view builder_error = "builder error";

// The trust store of the requests running now, with the extra CA it was built for.
struct TrustStore {
  std::string extra_ca_file;
  std::shared_ptr<X509_STORE> store;  // null: curl's own default store
};

struct SharedState {
  std::mutex mutex;
  // Shared by every request and hold while any of them lives, parsed again after the last has
  // ended: OpenSSL takes some 25 ms to parse the system bundle, too slow for every request of a
  // check, and the parsed bundle, most of a megabyte, is too much to keep while the program
  // waits in the tray for hours.
  std::weak_ptr<const TrustStore> trust_store;
};

SharedState& shared_state() {
  static SharedState state;
  return state;
}

void initialise_curl_once() {
  static const bool initialised = [] {
    return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  }();
  (void)initialised;
}

// CURL and CURLM are both void, so each handle kind gets its own owner.
struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// The store in use for the extra CA, or a new one; null when the extra CA cannot be read. The
// caller holds the state's mutex.
std::shared_ptr<const TrustStore> shared_trust_store(SharedState& state, const std::string& extra) {
  if (auto store = state.trust_store.lock(); store && store->extra_ca_file == extra) return store;
  auto loaded = load_trust_store(default_trust_sources(extra));
  if (!loaded) return nullptr;
  auto store = std::make_shared<const TrustStore>(TrustStore{extra, std::move(*loaded)});
  state.trust_store = store;
  return store;
}

struct RequestSetup {
  ClientSettings settings;
  std::shared_ptr<const TrustStore> trust;  // null: the extra CA cannot be read
};

RequestSetup current_setup() {
  ClientSettings settings = client_settings();
  SharedState& state = shared_state();
  std::lock_guard lock(state.mutex);
  auto trust = shared_trust_store(state, settings.extra_ca_file);
  return RequestSetup{std::move(settings), std::move(trust)};
}

CURLcode use_trust_store(CURL*, void* ssl_context, void* store) {
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_context), static_cast<X509_STORE*>(store));
  return CURLE_OK;
}

// Hands the parsed store to each TLS connection instead of letting curl parse the files again.
bool set_trust_store(CURL* easy, const RequestSetup& setup) {
  if (!setup.trust->store) return true;
  if (curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, use_trust_store) != CURLE_OK) {
    // A TLS backend without that hook: name the extra CA the slow way, the system folder stays.
    return setup.settings.extra_ca_file.empty() ||
           curl_easy_setopt(easy, CURLOPT_CAINFO, setup.settings.extra_ca_file.c_str()) == CURLE_OK;
  }
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, setup.trust->store.get());
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  return true;
}

// The scheme ("http" or "https") of a usable absolute URL with a host; checked before any
// connection is made.
std::optional<std::string> usable_scheme(const std::string& url, bool https_only) {
  if (url.empty()) return std::nullopt;
  UrlHandle parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  char* scheme = nullptr;
  char* host = nullptr;
  std::optional<std::string> usable;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    std::string lowered = ascii_lower(scheme);
    if ((lowered == "https" || (lowered == "http" && !https_only)) && host[0] != '\0')
      usable = std::move(lowered);
  }
  curl_free(scheme);
  curl_free(host);
  return usable;
}

// What the callbacks learn while a transfer runs.
struct Transfer {
  Transfer(const Request& sent, const ClientSettings& settings)
      : request(&sent), stalls(settings.stall_bytes, settings.stall_limit) {}

  // What curl hands over counts: the heads of every answer and the body of the final one (it
  // reads a redirect's body unseen, which a working host sends at once).
  void arrived(std::size_t bytes) {
    stalls.arrived(bytes, Clock::now());
    moved();
  }
  void moved() const {
    if (request->on_moving) request->on_moving();
  }

  const Request* request;
  Response response;
  bool in_head = false;          // between a status line and the blank line that ends the head
  bool final_head_done = false;  // the head of the answer that will be returned has arrived
  bool connecting = true;        // the connect limit governs; the stall rule does not yet
  net::StallMeter stalls;
  std::optional<std::string> refused_redirect;  // where a redirect off the origin would have led
};

std::optional<int> status_of_line(std::string_view line) {
  if (!line.starts_with("HTTP/")) return std::nullopt;
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return std::nullopt;
  int status = 0;
  for (char c : line.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return std::nullopt;
    status = status * 10 + (c - '0');
  }
  return status;
}

bool has_location(const std::vector<Header>& headers) {
  return std::any_of(headers.begin(), headers.end(),
                     [](const Header& h) { return ascii_iequals(h.name, "location"); });
}

// The first Location of the head, the one curl follows.
std::string_view location(const std::vector<Header>& headers) {
  auto found = std::find_if(headers.begin(), headers.end(),
                            [](const Header& h) { return ascii_iequals(h.name, "location"); });
  return found == headers.end() ? std::string_view() : std::string_view(found->value);
}

struct Origin {
  std::string scheme;
  std::string host;
  std::string port;  // the scheme's own when the URL names none
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> origin_of(CURLU* url) {
  char* parts[3] = {};
  const bool read = curl_url_get(url, CURLUPART_SCHEME, &parts[0], 0) == CURLUE_OK &&
                    curl_url_get(url, CURLUPART_HOST, &parts[1], 0) == CURLUE_OK &&
                    curl_url_get(url, CURLUPART_PORT, &parts[2], CURLU_DEFAULT_PORT) == CURLUE_OK;
  std::optional<Origin> origin;
  if (read) origin = Origin{ascii_lower(parts[0]), ascii_lower(parts[1]), parts[2]};
  for (char* part : parts) curl_free(part);
  return origin;
}

// Where a redirect from `from` to `location` leads, resolved as curl resolves it to follow it,
// and whether that is still `from`'s scheme, host and port.
struct RedirectTarget {
  std::string url;
  bool same_origin = false;
};

RedirectTarget redirect_target(const std::string& from, std::string_view location) {
  RedirectTarget target;
  target.url = location;
  UrlHandle url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, from.c_str(), 0) != CURLUE_OK) return target;
  const std::optional<Origin> start = origin_of(url.get());
  if (curl_url_set(url.get(), CURLUPART_URL, target.url.c_str(),
                   CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK)
    return target;
  char* resolved = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &resolved, 0) == CURLUE_OK) target.url = resolved;
  curl_free(resolved);
  target.same_origin = start && origin_of(url.get()) == start;
  return target;
}

// The last Content-Length of the head when it is a plain decimal number.
std::optional<std::uint64_t> content_length(const std::vector<Header>& headers) {
  auto found = std::find_if(headers.rbegin(), headers.rend(), [](const Header& h) {
    return ascii_iequals(h.name, "content-length");
  });
  if (found == headers.rend() || found->value.empty()) return std::nullopt;
  std::uint64_t length = 0;
  for (char c : found->value) {
    if (c < '0' || c > '9' || length > (std::numeric_limits<std::uint64_t>::max() - 9) / 10)
      return std::nullopt;
    length = length * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return length;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  transfer.arrived(line.size());
  const std::string_view trimmed = trim_white_space(line);
  if (auto status = status_of_line(trimmed)) {
    transfer.response.status = *status;
    transfer.response.headers.clear();
    transfer.in_head = true;
    transfer.final_head_done = false;
  } else if (transfer.in_head && trimmed.empty()) {
    transfer.in_head = false;
    const int status = transfer.response.status;
    // Interim answers and redirects that curl goes on to follow are not the final answer.
    const bool followed = status >= 300 && status < 400 && has_location(transfer.response.headers);
    transfer.final_head_done = status >= 200 && !followed;
    if (followed && transfer.request->same_origin_only) {
      // Every hop so far stayed on the origin, so the first URL stands for the current one.
      RedirectTarget target =
          redirect_target(transfer.request->url, location(transfer.response.headers));
      if (!target.same_origin) {
        transfer.refused_redirect = std::move(target.url);
        return 0;  // stops the transfer before curl goes there
      }
    }
    if (transfer.final_head_done) {
      const std::optional<std::uint64_t> length = content_length(transfer.response.headers);
      // Refused before any of it is read; returning short stops the transfer.
      if (length && *length > transfer.request->body_limit) return 0;
      if (!make_room_for_body(transfer.response.body, length, transfer.request->body_limit))
        return 0;
      if (transfer.request->on_head) transfer.request->on_head(status, length);
    }
  } else if (transfer.in_head) {
    const std::size_t colon = trimmed.find(':');
    if (colon != std::string_view::npos) {
      transfer.response.headers.push_back(
          Header{std::string(trim_white_space(trimmed.substr(0, colon))),
                 std::string(trim_white_space(trimmed.substr(colon + 1)))});
    }
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  transfer.arrived(size * count);
  // The bodies of redirect answers are read by curl but belong to no returned response.
  if (transfer.final_head_done) {
    // A body past its limit stops the transfer here, without this piece.
    if (!take_body_piece(transfer.response.body, {data, size * count},
                         transfer.request->body_limit))
      return 0;
    if (transfer.request->on_body_chunk) transfer.request->on_body_chunk({data, size * count});
  }
  return size * count;
}

curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  auto& transfer = *static_cast<Transfer*>(user);
  transfer.connecting = true;
  transfer.moved();
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// A connection made or reused for the next request of the transfer: the stall rule counts from
// here.
int on_connected(void* user, char*, char*, int, int) {
  auto& transfer = *static_cast<Transfer*>(user);
  transfer.connecting = false;
  transfer.stalls.restart(Clock::now());
  transfer.moved();
  return CURL_PREREQFUNC_OK;
}

std::string effective_url(CURL* easy, const std::string& fallback) {
  const char* url = nullptr;
  curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
  return utf8_lossy(url != nullptr && url[0] != '\0' ? url : fallback);
}

Failure redirect_failure(std::string_view url) {
  return Failure{FailedStep::send, fmt::format("error following redirect for url ({})", url)};
}

bool has_header(const std::vector<Header>& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const Header& h) { return ascii_iequals(h.name, name); });
}

// The caller's headers in their order, and nothing of curl's own beyond Host and Accept.
HeaderList header_list(const Request& request) {
  curl_slist* list = nullptr;
  for (const Header& header : request.headers) {
    list = curl_slist_append(list, fmt::format("{}: {}", header.name, header.value).c_str());
  }
  // curl would otherwise add "Expect: 100-continue" to larger bodies and a form content type.
  if (request.method == "POST") {
    if (!has_header(request.headers, "Expect")) list = curl_slist_append(list, "Expect:");
    if (!has_header(request.headers, "Content-Type"))
      list = curl_slist_append(list, "Content-Type:");
  }
  return HeaderList(list);
}

// Runs the transfer with our own loop so that the stall rule and the limit on the whole request
// (`deadline`, when there is one) are kept to the millisecond.
CURLcode run_transfer(CURLM* multi, CURL* easy, Transfer& transfer,
                      std::optional<Clock::time_point> deadline, bool& timed_out) {
  int running = 1;
  while (true) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) return CURLE_FAILED_INIT;
    if (running == 0) break;
    const auto now = Clock::now();
    auto next_check = now + std::chrono::seconds(1);
    if (deadline) next_check = std::min(next_check, *deadline);
    if (!transfer.connecting) next_check = std::min(next_check, transfer.stalls.stalls_at());
    if (now >= next_check) {
      timed_out = true;
      return CURLE_OPERATION_TIMEDOUT;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next_check - now);
    if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr) != CURLM_OK) {
      return CURLE_FAILED_INIT;
    }
  }
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy) return message->data.result;
  }
  return CURLE_FAILED_INIT;
}

}  // namespace

namespace {

// What a hold keeps: the store parsed at its start, and the connections of its series, which
// the requests of this thread go through while the hold lives.
struct HoldState {
  HoldState(std::shared_ptr<const void> store, std::shared_ptr<net::ConnectionShare> connections)
      : trust_store(std::move(store)), series(std::move(connections)) {}
  std::shared_ptr<const void> trust_store;
  net::SendThrough series;
};

}  // namespace

std::shared_ptr<const void> keep_shared_trust_store() {
  initialise_curl_once();
  const std::string extra = client_settings().extra_ca_file;
  SharedState& state = shared_state();
  std::lock_guard lock(state.mutex);
  return shared_trust_store(state, extra);
}

ClientHold::ClientHold() {
  initialise_curl_once();
  // A hold made while another lives on this thread is part of that one's series.
  auto connections = net::current_connection_share();
  if (!connections) connections = std::make_shared<net::ConnectionShare>();
  state_ = std::make_shared<const HoldState>(keep_shared_trust_store(), std::move(connections));
}

std::expected<Response, Failure> send(const Request& request) {
  const Failure unusable{FailedStep::send, std::string(builder_error)};
  if (request.method != "GET" && request.method != "POST") return std::unexpected(unusable);
  const std::optional<std::string> scheme = usable_scheme(request.url, request.https_only);
  if (!scheme) return std::unexpected(unusable);
  initialise_curl_once();
  const RequestSetup setup = current_setup();
  if (!setup.trust) return std::unexpected(unusable);

  // Outlives the easy handle, which leaves its connection in the share when it is cleaned up.
  const std::shared_ptr<net::ConnectionShare> series = net::current_connection_share();
  EasyHandle easy(curl_easy_init());
  MultiHandle multi(curl_multi_init());
  if (!easy || !multi) return std::unexpected(unusable);
  CURL* e = easy.get();
  const auto started = Clock::now();
  Transfer transfer(request, setup.settings);
  const HeaderList headers = header_list(request);

  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, request.https_only ? "https" : "http,https");
  // What starts on https stays on it: a redirect to plain http would hand the answer, and any
  // key among the headers, to whoever sits on the path.
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, *scheme == "https" ? "https" : "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, max_redirects);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(setup.settings.connect_limit.count()));
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  if (series && series->handle()) curl_easy_setopt(e, CURLOPT_SHARE, series->handle());
  if (!set_trust_store(e, setup)) return std::unexpected(unusable);
  if (request.method == "POST") {
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
  }
  // A proxy's answer to CONNECT is not the server's answer: keep it out of the callbacks.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, on_connected);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, &transfer);

  if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) return std::unexpected(unusable);
  std::optional<Clock::time_point> deadline;
  if (auto limit = whole_limit(setup.settings, request.kind)) deadline = started + *limit;
  bool timed_out = false;
  const CURLcode result = run_transfer(multi.get(), e, transfer, deadline, timed_out);
  curl_multi_remove_handle(multi.get(), e);

  if (transfer.refused_redirect)
    return std::unexpected(redirect_failure(utf8_lossy(*transfer.refused_redirect)));
  if (result == CURLE_OK) return std::move(transfer.response);
  if (!timed_out) {
    // Our own check already accepted the first URL, so a malformed or refused one came from a
    // Location header.
    const bool redirect_failed = result == CURLE_TOO_MANY_REDIRECTS ||
                                 result == CURLE_URL_MALFORMAT ||
                                 result == CURLE_UNSUPPORTED_PROTOCOL;
    if (redirect_failed) return std::unexpected(redirect_failure(effective_url(e, request.url)));
  }
  if (transfer.final_head_done) {
    return std::unexpected(body_failure(transfer.response.status));
  }
  return std::unexpected(send_failure(effective_url(e, request.url)));
}

}  // namespace corvane::http
