#pragma once
// Temporary files whose names carry the process that writes them: what a killed process left
// behind can so be told from the file of one still at work.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// `prefix`, the process, "-", the writer's own `number`, then `suffix`.
std::string process_file_name(std::string_view prefix, pid_t process, unsigned number,
                              std::string_view suffix);

// The process that a name of exactly that form belongs to: both numbers in plain decimal, without
// sign or leading zeros; any other name is none of ours.
std::optional<pid_t> process_of_file_name(std::string_view name, std::string_view prefix,
                                          std::string_view suffix);

// Removes from `folder` each plain file whose name `owner` gives a process of, once that process
// has ended and the file has not changed for `unchanged_for`. A file of a live process (or of
// another user's, which cannot be asked), anything not a plain file and every name `owner` does
// not know stay; what cannot be read or removed stays too, silently: the files are harmless.
void remove_files_of_ended_processes(
    const std::filesystem::path& folder,
    const std::function<std::optional<pid_t>(std::string_view name)>& owner,
    std::chrono::seconds unchanged_for = std::chrono::seconds(0));

}  // namespace corvane
