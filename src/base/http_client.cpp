/*
 * Holds what every build of the HTTP layer shares: the two standard failures, the rule for growing
 * a body under its limit, the whole-request limit per kind, and the process-wide ClientSettings
 * behind one mutex, handed out as copies.
 */
#include "base/http_client.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <new>

#include "base/text_rules.hpp"

namespace corvane::http {
namespace {

struct SettingsSlot {
  std::mutex mutex;
  ClientSettings settings;
};

SettingsSlot& settings_slot() {
  // A function-local static, built once on first use even when threads race to it.
  static SettingsSlot slot;
  return slot;
}

}  // namespace

Failure send_failure(std::string_view url) {
  return Failure{FailedStep::send,
                 fmt::format("error sending request for url ({})", utf8_lossy(url))};
}

Failure body_failure(int status) {
  return Failure{FailedStep::body, "request or response body error", status};
}

bool make_room_for_body(std::string& body, std::optional<std::uint64_t> content_length,
                        std::uint64_t limit) {
  if (!content_length) return true;
  try {
    // An announced length above the limit is not refused here; only the room is capped at the
    // limit.
    body.reserve(std::min(*content_length, limit));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool take_body_piece(std::string& body, std::string_view piece, std::uint64_t limit) {
  const std::uint64_t needed = body.size() + piece.size();
  if (needed > limit) return false;
  try {
    if (needed > body.capacity()) {
      // Moving into a room of this size never holds more than the limit, the old room included.
      std::uint64_t room = limit;
      while (room / 2 >= needed) room /= 2;
      body.reserve(room);
    }
    body.append(piece);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

std::optional<std::chrono::milliseconds> whole_limit(const ClientSettings& settings,
                                                     RequestKind kind) {
  switch (kind) {
    case RequestKind::document:
      return settings.document_limit;
    case RequestKind::report:
      return settings.report_limit;
    case RequestKind::package:
      break;
  }
  // Packages get no limit on the whole request.
  return std::nullopt;
}

void set_client_settings(ClientSettings settings) {
  SettingsSlot& slot = settings_slot();
  std::lock_guard lock(slot.mutex);
  slot.settings = std::move(settings);
}

ClientSettings client_settings() {
  SettingsSlot& slot = settings_slot();
  std::lock_guard lock(slot.mutex);
  // A copy goes back, so the caller holds no lock while using it.
  return slot.settings;
}

}  // namespace corvane::http
