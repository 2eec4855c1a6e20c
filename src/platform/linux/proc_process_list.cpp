#include "platform/linux/proc_process_list.hpp"

namespace corvane {

std::optional<std::vector<ProcessEntry>> ProcProcessList::snapshot() {
  return std::nullopt;
}

std::optional<std::filesystem::path> ProcProcessList::image_path(const ProcessEntry&) {
  return std::nullopt;
}

}  // namespace corvane
