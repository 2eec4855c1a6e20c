#pragma once
// One running copy per user. The first copy holds a lock file for its whole life and listens on
// a Unix socket of its own user; a later copy sends its working directory and arguments there
// and ends once the running copy has answered. Both live in a folder only the user can reach.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/guard_folder.hpp"
#include "platform/platform.hpp"

namespace corvane {

struct HandOver {
  std::string working_directory;
  std::vector<std::string> args;  // the sender's own path first
  WindowActivation activation;    // the tokens the launch brought from its desktop
};

// The hand-over text: the working directory, "|", the arguments joined with "|", then one NUL.
std::string handover_text(std::string_view working_directory, const std::vector<std::string>& args);

// What the message carries: the text, then the launch's activation tokens after its NUL, each as
// "XDG_ACTIVATION_TOKEN=…" or "DESKTOP_STARTUP_ID=…" and a NUL, only those that are set. A
// running copy that reads no further than the text's NUL hears the same launch.
std::string handover_data(std::string_view text, const WindowActivation& activation);

// The text is the bytes up to the first NUL (never more than `data`), invalid UTF-8 replaced by
// U+FFFD, split at every "|": the first piece is the working directory, the rest the arguments.
// The activation comes from the entries after that NUL; others are passed over.
HandOver split_handover(std::span<const std::uint8_t> data);

class SingleInstanceGuard {
 public:
  enum class Claim { first_copy, handed_over };

  // Claims the running copy's place for `identifier`, or hands `args`, the current directory and
  // the launch's `activation` to the copy that holds it: handed_over only once that copy has
  // answered. A holder that closes the connection unanswered is ending; its place is claimed as
  // soon as it is free, within the 5 s a hand-over may take. A first copy keeps the returned
  // guard for its whole life; it is always set, and holds nothing when no private folder or lock
  // could be had, or the holder never answered (the copy then runs on its own).
  static Claim claim(std::string_view identifier, const std::vector<std::string>& args,
                     const WindowActivation& activation,
                     std::unique_ptr<SingleInstanceGuard>& guard);
  // The same with the guard's folder chosen from `places` instead of the environment's.
  static Claim claim(std::string_view identifier, const std::vector<std::string>& args,
                     const WindowActivation& activation,
                     std::unique_ptr<SingleInstanceGuard>& guard, const GuardPlaces& places);

  virtual ~SingleInstanceGuard() = default;
  // Hears later launches on the thread-default GLib main context; `on_launch` runs there, once
  // per hand-over, before the later copy gets its answer.
  virtual void listen(std::function<void(HandOver)> on_launch) = 0;
};

}  // namespace corvane
