/*
 * Names temporary files with one fixed prefix and suffix around the process and a number, parses
 * such names back to their process, and removes those whose process has ended.
 */
#include "zip/temporary_files.hpp"

#include <string>

#include "base/ended_process_files.hpp"

namespace corvane {
namespace {

constexpr std::string_view prefix = ".corvane-";
constexpr std::string_view suffix = ".tmp";

}  // namespace

std::string temporary_name(pid_t process, unsigned number) {
  return process_file_name(prefix, process, number, suffix);
}

std::optional<pid_t> temporary_name_process(std::string_view name) {
  return process_of_file_name(name, prefix, suffix);
}

void remove_leftovers(std::string_view folder) {
  remove_files_of_ended_processes(std::string(folder), temporary_name_process);
}

}  // namespace corvane
