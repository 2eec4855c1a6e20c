#pragma once
// The temporary files that extraction writes beside their places, ".corvane-<pid>-<n>.tmp": the
// name carries the writing process, so that what a killed process left behind can be told from
// the file of one still at work.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The name of the `number`th temporary file of `process`.
std::string temporary_name(pid_t process, unsigned number);

// The process that a name of exactly that form belongs to: both numbers in plain decimal, without
// sign or leading zeros; any other name is none of ours.
std::optional<pid_t> temporary_name_process(std::string_view name);

// Removes from `folder` the temporary files whose process has ended. A file of a live process,
// anything not a plain file, and every other name stay; what cannot be read or removed stays too,
// silently: the files are harmless and the extraction goes on.
void remove_leftovers(std::string_view folder);

}  // namespace corvane
