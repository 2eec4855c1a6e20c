#pragma once
// What the program and its window process say to each other over their socket pair: frames of a
// 4-byte big-endian length followed by that many bytes of one JSON object. Header-only, so that
// the window executable uses it without the core library.
//
// Program to window:
//   {"type":"open", "window":{title, width, height, centred, resizable}, "activation":A,
//    "icon":{width, height, rgba (Base64)}, "pages":[{path, media_type, policy, body (Base64)}]}
//                                                       once, first
//   {"type":"answer", "id":N, "ok":true, "value":V} | {"type":"answer", "id":N, "ok":false,
//    "error":TEXT}                                     the answer to the page's call N
//   {"type":"event", "event":NAME, "payload":V}         one application event for the page
//   {"type":"request", "id":N, "op":"unminimize"|"show"|"focus"|"pick_folder", "title":TEXT,
//    "start_folder":PATH, "shortcut_folders":[PATH...], "activation":A}
//                                                      title, start and shortcut folders for
//                                                      pick_folder (start empty: GTK's choice),
//                                                      activation for focus
// where A, the desktop's leave for the window to come to the front, is
//   {"activation_token":TEXT, "startup_id":TEXT, "user_time":N}   (empty texts: none; user_time
//    absent: none, 0: just now)
// Window to program:
//   {"type":"call", "id":N, "op":OP, "command":NAME, "args":V}   one call of the page
//   {"type":"reply", "id":N, "ok":true, "value":V} | {..."ok":false, "error":TEXT}   to request N
#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::window_protocol {

// Far above any real frame (the page files travel in one), low enough that a broken peer
// cannot make the other side allocate without bound.
inline constexpr std::size_t max_frame_size = 32u << 20;

// The frame for `message`; invalid UTF-8 in its texts is replaced, never thrown.
inline std::string encode_frame(const nlohmann::json& message) {
  const std::string body = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const auto size = static_cast<std::uint32_t>(body.size());
  std::string frame;
  frame.reserve(4 + body.size());
  for (int shift = 24; shift >= 0; shift -= 8)
    frame.push_back(static_cast<char>((size >> shift) & 0xff));
  frame += body;
  return frame;
}

// Collects the bytes as they arrive and hands out whole frames.
class FrameReader {
 public:
  void feed(std::string_view bytes) { buffer_.append(bytes); }

  // The next whole message; nothing while its bytes are still missing; an error once the
  // stream is broken (a frame too large, or one that is not a JSON object), after which the
  // connection is of no further use.
  std::expected<std::optional<nlohmann::json>, std::string> next() {
    if (broken_) return std::unexpected(std::string("the stream is broken"));
    if (buffer_.size() < 4) return std::nullopt;
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i) size = (size << 8) | static_cast<std::uint8_t>(buffer_[i]);
    if (size > max_frame_size) return fail("a frame larger than the limit");
    if (buffer_.size() < 4 + std::size_t{size}) return std::nullopt;
    auto message =
        nlohmann::json::parse(buffer_.begin() + 4, buffer_.begin() + 4 + size, nullptr, false);
    buffer_.erase(0, 4 + std::size_t{size});
    if (!message.is_object()) return fail("a frame that is not a JSON object");
    return message;
  }

  std::size_t buffered() const { return buffer_.size(); }

 private:
  std::expected<std::optional<nlohmann::json>, std::string> fail(std::string text) {
    broken_ = true;
    buffer_.clear();
    return std::unexpected(std::move(text));
  }

  std::string buffer_;
  bool broken_ = false;
};

// Members read without throwing: the value, or the fallback when missing or of another type.
inline std::string text_of(const nlohmann::json& message, const char* key,
                           std::string fallback = {}) {
  auto found = message.find(key);
  return found != message.end() && found->is_string() ? found->get<std::string>() : fallback;
}

inline std::optional<std::int64_t> id_of(const nlohmann::json& message) {
  auto found = message.find("id");
  if (found == message.end() || !found->is_number_integer()) return std::nullopt;
  return found->get<std::int64_t>();
}

inline nlohmann::json answer_ok(std::int64_t id, nlohmann::json value,
                                const char* type = "answer") {
  return {{"type", type}, {"id", id}, {"ok", true}, {"value", std::move(value)}};
}

inline nlohmann::json answer_error(std::int64_t id, std::string text, const char* type = "answer") {
  return {{"type", type}, {"id", id}, {"ok", false}, {"error", std::move(text)}};
}

}  // namespace corvane::window_protocol
