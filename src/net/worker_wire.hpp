#pragma once
// What the program and its network worker say to each other. The program hands the worker one
// stream socket per request; on it the program sends one request frame, and the worker answers
// with the head, the body's pieces as they arrive, and then either the response or the failure.
// While nothing else goes to the program, the worker sends a moving frame now and then as long as
// the transfer moves, so that the program can tell a slow request from a worker that has stopped.
// A hold's prepare frame gets a response frame once the worker has parsed its trust store.
// A request of a hold's series comes after a series frame naming it, and the series' connections
// stay open in the worker until its release frame, which gets a response frame once they are
// closed.
//
// A frame: one byte of kind, four bytes of length (little-endian), then that many bytes. Texts
// inside a payload are length-prefixed bytes, so any header value or body passes unchanged.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/http_client.hpp"

namespace corvane::net {

enum class FrameKind : char {
  prepare = 'P',   // program: the settings a hold starts with
  request = 'Q',   // program: the settings and the request
  head = 'H',      // worker: the status and Content-Length of the final answer
  chunk = 'C',     // worker: a piece of its body, raw
  response = 'R',  // worker: the status and headers; the body was its chunks
  failure = 'F',   // worker: the failed step and its text
  moving = 'M',    // worker: the transfer still moves; no payload
  series = 'S',    // program: the series of requests that the request after it belongs to
  release = 'E',   // program: that series has ended: close its connections
};

struct Frame {
  FrameKind kind;
  std::string payload;
};

// The control socket carries descriptors, one per message: the program passes the worker its
// end of each request's socket. `receive_descriptor` gives -1 once the control socket has closed
// or broken; what it receives is close-on-exec.
bool pass_descriptor(int control, int fd);
int receive_descriptor(int control);

// Both give up on a peer that has gone: false, or nothing at the end of the stream or on a frame
// that is not one of ours.
bool write_frame(int fd, FrameKind kind, std::string_view payload);
std::optional<Frame> read_frame(int fd);
// As read_frame, but gives up when the frame has not come whole by `deadline` (`late` then set).
std::optional<Frame> read_frame_until(int fd, std::chrono::steady_clock::time_point deadline,
                                      bool& late);

struct WorkerRequest {
  http::ClientSettings settings;
  http::Request request;  // without its callbacks
};

struct Head {
  int status = 0;
  std::optional<std::uint64_t> content_length;
};

std::string encode_settings(const http::ClientSettings& settings);
std::optional<http::ClientSettings> decode_settings(std::string_view payload);

std::string encode_request(const http::ClientSettings& settings, const http::Request& request);
std::optional<WorkerRequest> decode_request(std::string_view payload);

// A series of requests, named by a number of the program's that is never 0.
std::string encode_series(std::uint64_t series);
std::optional<std::uint64_t> decode_series(std::string_view payload);

std::string encode_head(const Head& head);
std::optional<Head> decode_head(std::string_view payload);

// The response without its body.
std::string encode_response(const http::Response& response);
std::optional<http::Response> decode_response(std::string_view payload);

std::string encode_failure(const http::Failure& failure);
std::optional<http::Failure> decode_failure(std::string_view payload);

}  // namespace corvane::net
