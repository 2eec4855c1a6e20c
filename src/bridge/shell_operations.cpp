/*
 * Dispatches the page's shell operations by name after one permission check, answering through the
 * given responder. Folder picking and restart go to ShellServices. The update check and the
 * install run as spawned tasks that share offer_ under offer_mutex_, so an install only uses an
 * offer that an earlier check stored. Install progress reaches the page as JSON events through
 * AppShell.
 */
#include "bridge/shell_operations.hpp"

#include <fmt/format.h>

#include "commands/folder_picker_places.hpp"
#include "commands/task_runtime.hpp"

namespace corvane {
namespace {

using nlohmann::json;

// An absent date or absent notes become JSON null, and the notes are sent under "body".
json offer_json(const UpdateOffer& offer) {
  return json{{"version", offer.version},
              {"currentVersion", offer.current_version},
              {"date", offer.date ? json(*offer.date) : json(nullptr)},
              {"body", offer.notes ? json(*offer.notes) : json(nullptr)}};
}

// Arguments that are not an object, a missing key and a value that is not a string all give
// nothing, so the title then falls back to "".
std::optional<std::string> text_member(const json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto found = args.find(key);
  if (found == args.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

std::string operation_refused(std::string_view op, std::string_view window_label) {
  return fmt::format("The shell operation \"{}\" is not allowed in the window \"{}\"", op,
                     window_label);
}

ShellOperations::ShellOperations(const BuiltinConfig& config, ShellServices& services,
                                 AppShell& shell, GameInstallations& installations,
                                 UpdaterFactory make_updater)
    : config_(config),
      services_(services),
      shell_(shell),
      installations_(installations),
      make_updater_(std::move(make_updater)) {}

void ShellOperations::call(std::string_view window_label, std::string_view op, const json& args,
                           OpResponder respond) {
  // The check comes before the name is matched, so an unknown operation in a window without
  // permission gets the refusal text rather than "not available".
  if (!config_.permits(window_label, op)) {
    respond(std::unexpected(operation_refused(op, window_label)));
    return;
  }
  if (op == "app:version") {
    respond(json(config_.version));
  } else if (op == "dialog:open") {
    FolderPickerPlaces places = folder_picker_places(installations_);
    const FolderPick pick{.title = text_member(args, "title").value_or(""),
                          .start = std::move(places.start),
                          .shortcuts = std::move(places.shortcuts)};
    // The responder is copied into the callback, because the picker may answer after call() has
    // returned.
    services_.pick_folder(pick, [respond](std::optional<std::string> folder) {
      respond(folder ? json(*folder) : json(nullptr));
    });
  } else if (op == "event:listen") {
    // The transport keeps the page's handler; the native side only hands out its number.
    std::lock_guard lock(offer_mutex_);
    // Numbers start at 1 and only rise, and "event:unlisten" answers null without looking at any
    // number.
    respond(json(next_listener_++));
  } else if (op == "event:unlisten") {
    respond(json(nullptr));
  } else if (op == "updater:check") {
    check_for_update(std::move(respond));
  } else if (op == "updater:download-and-install") {
    download_and_install(std::move(respond));
  } else if (op == "process:restart") {
    auto restarted = services_.restart();
    respond(restarted ? OpAnswer(json(nullptr)) : OpAnswer(std::unexpected(restarted.error())));
  } else {
    respond(std::unexpected(fmt::format("The shell operation \"{}\" is not available", op)));
  }
}

void ShellOperations::check_for_update(OpResponder respond) {
  // The task captures `this`, so this object must outlive it. A failure of the factory or of the
  // check answers with its error and leaves offer_ as it was.
  spawn_task([this, respond = std::move(respond)] {
    auto updater = make_updater_();
    if (!updater) return respond(std::unexpected(updater.error()));
    auto checked = (*updater)->check();
    if (!checked) return respond(std::unexpected(checked.error()));
    std::lock_guard lock(offer_mutex_);
    // A check that finds nothing stores an empty offer, so later installs are refused until a
    // check finds one.
    offer_ = *checked;
    respond(offer_ ? offer_json(*offer_) : json(nullptr));
  });
}

void ShellOperations::download_and_install(OpResponder respond) {
  spawn_task([this, respond = std::move(respond)] {
    std::optional<UpdateOffer> offer;
    {
      std::lock_guard lock(offer_mutex_);
      // The offer is copied under the lock so that the lock is not held through the download. A
      // concurrent check may then replace offer_ without changing this install.
      offer = offer_;
    }
    if (!offer) return respond(std::unexpected(std::string("No update has been found to install")));
    auto updater = make_updater_();
    if (!updater) return respond(std::unexpected(updater.error()));
    // Each event payload is one serialized object with an "event" name and a "data" object.
    // "Finished" has no data, and "contentLength" is null when the length is unknown.
    DownloadProgress progress{
        .started =
            [this](std::optional<std::uint64_t> length) {
              json data{{"contentLength", length ? json(*length) : json(nullptr)}};
              shell_.emit_event("update-progress",
                                json{{"event", "Started"}, {"data", data}}.dump());
            },
        .chunk =
            [this](std::size_t length) {
              json data{{"chunkLength", length}};
              shell_.emit_event("update-progress",
                                json{{"event", "Progress"}, {"data", data}}.dump());
            },
        .finished =
            [this] {
              shell_.emit_event("update-progress", json{{"event", "Finished"}}.dump());
            },
    };
    // All progress events are emitted before the task answers.
    auto installed = (*updater)->download_and_install(*offer, progress);
    if (!installed) return respond(std::unexpected(installed.error()));
    respond(json(nullptr));
  });
}

}  // namespace corvane
