#include "base/http_client.hpp"

#include <mutex>

namespace corvane::http {
namespace {

struct SettingsSlot {
  std::mutex mutex;
  ClientSettings settings;
};

SettingsSlot& settings_slot() {
  static SettingsSlot slot;
  return slot;
}

}  // namespace

void set_client_settings(ClientSettings settings) {
  SettingsSlot& slot = settings_slot();
  std::lock_guard lock(slot.mutex);
  slot.settings = std::move(settings);
}

ClientSettings client_settings() {
  SettingsSlot& slot = settings_slot();
  std::lock_guard lock(slot.mutex);
  return slot.settings;
}

}  // namespace corvane::http
