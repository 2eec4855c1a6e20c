/*
 * Records tray requests instead of drawing anything: each call updates the visible state and
 * appends one text to an ordered log, all under one mutex, so readers on other threads get
 * consistent copies.
 */
#include "platform/recording_tray.hpp"

namespace corvane {

bool RecordingTray::shown() {
  std::lock_guard lock(mutex_);
  return shown_;
}

void RecordingTray::show(std::string_view tooltip) {
  std::lock_guard lock(mutex_);
  shown_ = true;
  tooltip_ = tooltip;
  calls_.push_back("show " + tooltip_);
}

void RecordingTray::set_tooltip(std::string_view tooltip) {
  std::lock_guard lock(mutex_);
  tooltip_ = tooltip;
  calls_.push_back("tooltip " + tooltip_);
}

void RecordingTray::hide() {
  std::lock_guard lock(mutex_);
  shown_ = false;
  // After hide, tooltip() returns an empty text until the next show.
  tooltip_.clear();
  calls_.push_back("hide");
}

std::string RecordingTray::tooltip() {
  std::lock_guard lock(mutex_);
  return tooltip_;
}

std::vector<std::string> RecordingTray::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace corvane
