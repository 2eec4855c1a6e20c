#pragma once
// The tray as the core sees it from the start; the notification-area icon behind it is made
// when the application is built, once the default icon is known. Until then it is hidden.
#include <atomic>
#include <memory>

#include "platform/platform.hpp"

namespace corvane {

class ProgramTray final : public Tray {
 public:
  // Once, while the application is built, before any other call.
  void attach(std::unique_ptr<Tray> tray) { tray_ = std::move(tray); }

  // For good, once the program ends: an automatic pass that records its last install meanwhile
  // does not bring the icon back.
  void retire() {
    retired_ = true;
    hide();
  }

  bool shown() override { return tray_ && tray_->shown(); }
  void show(std::string_view tooltip) override {
    if (tray_ && !retired_) tray_->show(tooltip);
  }
  void set_tooltip(std::string_view tooltip) override {
    if (tray_) tray_->set_tooltip(tooltip);
  }
  void hide() override {
    if (tray_) tray_->hide();
  }

 private:
  std::unique_ptr<Tray> tray_;
  std::atomic<bool> retired_{false};
};

}  // namespace corvane
