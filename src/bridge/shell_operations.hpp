#pragma once
// The page's shell operations besides the nine commands, one per permission name. Both
// transports (the program's window, the command test host) hand every such call here, so the
// permission check and the answers are the same in both.
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builtin/builtin_config.hpp"
#include "platform/platform.hpp"
#include "updater/self_updater.hpp"

namespace corvane {

using OpAnswer = std::expected<nlohmann::json, std::string>;
using OpResponder = std::function<void(OpAnswer answer)>;

// One opening of the folder picker, in folder mode.
struct FolderPick {
  std::string title;
  std::filesystem::path start;                   // the folder it opens in; empty: its own choice
  std::vector<std::filesystem::path> shortcuts;  // offered beside the desktop's own places
};

// What only the transport can do.
class ShellServices {
 public:
  virtual ~ShellServices() = default;
  // Shows the folder picker; `done` gets nothing when the user cancels.
  virtual void pick_folder(const FolderPick& pick,
                           std::function<void(std::optional<std::string> folder)> done) = 0;
  // Starts the program again with its own arguments, or names why it cannot.
  virtual std::expected<void, std::string> restart() = 0;
};

class ShellOperations {
 public:
  // Progress of a download-and-install travels to the page as "update-progress" events of
  // `shell`, each payload the object the page's listener receives. The folder picker opens
  // where folder_picker_places says for `installations`.
  ShellOperations(const BuiltinConfig& config, ShellServices& services, AppShell& shell,
                  GameInstallations& installations, UpdaterFactory make_updater);

  // Answers exactly once, possibly later and from another thread. Refused before anything else
  // when the built-in permission set does not grant `op` to `window_label`.
  void call(std::string_view window_label, std::string_view op, const nlohmann::json& args,
            OpResponder respond);

 private:
  void check_for_update(OpResponder respond);
  void download_and_install(OpResponder respond);

  const BuiltinConfig& config_;
  ShellServices& services_;
  AppShell& shell_;
  GameInstallations& installations_;
  UpdaterFactory make_updater_;
  std::mutex offer_mutex_;
  std::optional<UpdateOffer> offer_;  // the newest that a check found
  std::int64_t next_listener_ = 1;
};

// The text of a refused call; names the operation and the window.
std::string operation_refused(std::string_view op, std::string_view window_label);

}  // namespace corvane
