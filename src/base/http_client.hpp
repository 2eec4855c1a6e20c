#pragma once
// The program's one HTTP client. Every request is a fresh client with the default behaviour
// (within a hold, on the connection the hold has open to its host; see ClientHold):
// redirects followed up to ten in a row (from https only to https), the proxy environment
// variables honoured, TLS verified against the system's trust store (one parsed store for the
// requests that overlap, see ClientHold). Every request has time limits (ClientSettings): a
// connection that cannot be made within the connect limit fails, so does a transfer that stalls,
// and a document or the download report also fails when its whole request takes too long
// (Request::kind). Its body has a ceiling too (Request::body_limit).
//
// Two builds of `send` and `ClientHold` exist, and each executable links one of them: net/
// curl_send.cpp runs the request in this process with libcurl; net/worker_send.cpp hands it to
// a network worker process (corvane-net) that runs it there, so that a program waiting in the
// tray for days holds no TLS library, trust store or connection state between its checks.
//
// Failure texts are the ones users see inside the engine's messages:
//   "builder error"                                   the URL is not a usable absolute http(s) URL
//   "error sending request for url (URL)"             no connection, TLS failure, no response head
//                                                     (also within the time limits)
//   "error following redirect for url (URL)"          e.g. more than ten redirects in a row, or
//                                                     one from https to plain http, or one off
//                                                     the origin (Request::same_origin_only)
//   "request or response body error"                  the body ended early, stalled, took too
//                                                     long or was too long
//   "error decoding response body"                    callers': a body that is not the document
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::http {

struct Header {
  std::string name;
  std::string value;
};

// Ceilings on a response body, far above any real answer, so that a broken or hostile host cannot
// make the program hold without end what it sends: one for documents (the catalogue, a version
// file, a GitHub answer, the release manifest), one for packages (an add-on archive, the
// self-update package), which are held whole too.
inline constexpr std::uint64_t document_body_limit = 16u << 20;
inline constexpr std::uint64_t package_body_limit = 512u << 20;

// What a request fetches, which decides the limit on its whole duration (ClientSettings).
enum class RequestKind {
  document,  // the catalogue, a version file, a GitHub answer, the release manifest
  package,   // an add-on archive, the self-update package: no limit on the whole request
  report,    // the download report
};

struct Request {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<Header> headers;  // sent in this order, after the client's own
  std::string body;             // sent for POST
  // Refuses plain http for this URL and every redirect ("builder error" for the URL itself). A
  // request to an https URL is never redirected to plain http either way.
  bool https_only = false;
  // Follows a redirect only to the URL's own scheme, host and port; one that leads elsewhere fails
  // as a failed redirect does, before anything goes there. For a request whose headers carry a
  // key: libcurl keeps only Authorization from another host.
  bool same_origin_only = false;
  // The most body the final answer may bring: a Content-Length above it fails the request before
  // the body is read, and a body that grows past it stops the transfer at once. Either fails as a
  // body that broke off.
  std::uint64_t body_limit = document_body_limit;
  RequestKind kind = RequestKind::document;
  // Optional, for progress: `on_head` once the head of the final answer is in (its status and
  // Content-Length when the server sent one), then `on_body_chunk` for each piece of its body as
  // it arrives. The body is collected into the response all the same.
  std::function<void(int status, std::optional<std::uint64_t> content_length)> on_head = nullptr;
  std::function<void(std::string_view chunk)> on_body_chunk = nullptr;
  // Optional: runs on the sending thread whenever the transfer moves (a connection is begun or
  // made, bytes arrive), so that whoever waits for the request sees that it is alive.
  std::function<void()> on_moving = nullptr;
};

struct Response {
  int status = 0;  // of the final answer after redirects
  std::vector<Header> headers;
  std::string body;
};

// Which step failed: callers word their messages by it ("Failed to fetch …" vs "Invalid …").
// `send` until the head of the final answer (after redirects) has arrived, `body` afterwards.
enum class FailedStep { send, body };

struct Failure {
  FailedStep step;
  std::string text;  // one of the texts above
  int status = 0;    // for body failures: the status of the answer whose body failed
};

inline constexpr std::string_view decode_error_text = "error decoding response body";

// The two failures every build of the client gives when a request breaks off: before the head of
// the final answer ("error sending request for url (URL)", the URL made valid UTF-8), or in its
// body.
Failure send_failure(std::string_view url);
Failure body_failure(int status);

// How both builds collect a body within its limit. Once the head is in, room is made for the
// length it announces (never past the limit); a body of unknown length grows as it arrives, into
// the limit halved as often as still holds it, so that the old room and the new, held together
// while the body moves, never pass the limit. Both refuse (false) when the room cannot be had,
// and `take_body_piece` also a piece that would carry the body past the limit: the request then
// fails as a body that broke off, and the process goes on.
bool make_room_for_body(std::string& body, std::optional<std::uint64_t> content_length,
                        std::uint64_t limit);
bool take_body_piece(std::string& body, std::string_view piece, std::uint64_t limit);

// Settings of the process's HTTP layer. Production uses the defaults; tests point the layer at
// their own CA and shorten the limits.
//
// The time limits, all of them here: without them one host that stops answering, or sends a byte
// now and then, would hold a check, an install (and with it the install lock, so every later
// install too) or the automatic pass for as long as the program runs.
// - A transfer stalls when fewer than `stall_bytes` arrive in any `stall_limit` once its
//   connection is made: a limit on speed, not on length, so a large archive on a slow line still
//   installs.
// - A document is small and comes at once from a working host, so its whole request may take
//   `document_limit`; that also ends one that keeps coming too slowly to be of use, far below its
//   ceiling. The download report, which an install waits for and whose answer nobody reads, may
//   take `report_limit`. Packages have no such limit: their length is not known in advance.
struct ClientSettings {
  std::string extra_ca_file;  // a PEM CA trusted besides the system's, empty for none
  std::chrono::milliseconds connect_limit{std::chrono::seconds(30)};
  std::chrono::milliseconds stall_limit{std::chrono::seconds(60)};
  std::uint64_t stall_bytes = 1024;
  std::chrono::milliseconds document_limit{std::chrono::seconds(120)};
  std::chrono::milliseconds report_limit{std::chrono::seconds(30)};

  bool operator==(const ClientSettings&) const = default;
};

// The limit on the whole of a request of `kind`; none for packages.
std::optional<std::chrono::milliseconds> whole_limit(const ClientSettings& settings,
                                                     RequestKind kind);
void set_client_settings(ClientSettings settings);
ClientSettings client_settings();

// Keeps the HTTP client ready for a series of requests (a check, a pass): requests that overlap
// share one parsed trust store (and one network worker), and while a hold lives the requests
// between them do too. The store is parsed when the hold is made. Once the last hold and request
// have ended, all of it is freed, and the next request starts anew. Any thread.
//
// The requests that the hold's own thread sends while it lives are its series: each goes out on
// the connection (and TLS session) that the series has open to its host, port and proxy, if
// any, and a connection that the server has closed meanwhile is replaced. The hold's end closes
// them all. A hold made on a thread while another lives there joins that one's series; requests
// of other threads, and of other holds, never use its connections.
class ClientHold {
 public:
  ClientHold();
  ClientHold(const ClientHold&) = delete;
  ClientHold& operator=(const ClientHold&) = delete;

 private:
  std::shared_ptr<const void> state_;
};

// Sends the request and reads the whole response body into memory.
std::expected<Response, Failure> send(const Request& request);

// "404 Not Found"; "<unknown status code>" after the digits when the code has no standard phrase.
std::string status_text(int status);

}  // namespace corvane::http
