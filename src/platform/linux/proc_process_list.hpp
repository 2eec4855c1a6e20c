#pragma once
// The process list from /proc. Game clients run under Wine here: the executable of such a process
// is Wine's loader, and the program it runs is named by the first word of its command line, which
// is mapped to this system through the Wine prefix the process runs in, or else by the .exe file
// that Wine mapped into it. A process that has ended is not listed, reaped or not.
#include "platform/platform.hpp"

namespace corvane {

class ProcProcessList : public ProcessList {
 public:
  std::optional<std::vector<ProcessEntry>> snapshot() override;
  std::optional<std::filesystem::path> image_path(const ProcessEntry& process) override;
};

}  // namespace corvane
