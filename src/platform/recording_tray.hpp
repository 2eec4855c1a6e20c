#pragma once
// A tray that only remembers what it was asked to show: for tests, and for the command test host,
// which has no notification area.
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace corvane {

class RecordingTray : public Tray {
 public:
  bool shown() override;
  void show(std::string_view tooltip) override;
  void set_tooltip(std::string_view tooltip) override;
  void hide() override;

  std::string tooltip();
  // "show <tooltip>", "tooltip <tooltip>" and "hide", in call order.
  std::vector<std::string> calls();

 private:
  std::mutex mutex_;
  bool shown_ = false;
  std::string tooltip_;
  std::vector<std::string> calls_;
};

}  // namespace corvane
