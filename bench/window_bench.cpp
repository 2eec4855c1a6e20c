// The window's cost: the time from exec of the program to the page's first command call (the
// median of several launches), and the memory of the whole process tree (RSS and PSS) with the
// window open and 5 s after it was closed while a switch keeps the program in the tray.
// window_bench [LAUNCHES] [--test-page]: the built-in page unless --test-page is given.
#include <fmt/format.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "window/desktop_session.hpp"

using namespace corvane;
using namespace corvane::testing;
namespace fs = std::filesystem;

namespace {

struct Memory {
  long rss_kb = 0;
  long pss_kb = 0;
  int processes = 0;
};

long field_kb(const std::string& text, const char* name) {
  const auto at = text.find(name);
  return at == std::string::npos ? 0 : std::atol(text.c_str() + at + std::strlen(name));
}

// The process and all its descendants.
std::vector<pid_t> process_tree(pid_t root) {
  const std::vector<ProcessRecord> processes = list_processes();
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i)
    for (const ProcessRecord& process : processes)
      if (process.parent == tree[i]) tree.push_back(process.pid);
  return tree;
}

Memory tree_memory(pid_t root) {
  Memory memory;
  for (pid_t pid : process_tree(root)) {
    std::ifstream rollup(fmt::format("/proc/{}/smaps_rollup", pid));
    std::string text((std::istreambuf_iterator<char>(rollup)), {});
    if (text.empty()) continue;
    memory.rss_kb += field_kb(text, "\nRss:");
    memory.pss_kb += field_kb(text, "\nPss:");
    ++memory.processes;
  }
  return memory;
}

// Libraries of the toolkit or the web engine mapped into the process.
std::vector<std::string> toolkit_mapped(pid_t pid) {
  std::ifstream maps(fmt::format("/proc/{}/maps", pid));
  std::vector<std::string> found;
  for (std::string line; std::getline(maps, line);) {
    for (const char* library : {"libgtk", "libgdk-3", "libwebkit2gtk", "libjavascriptcore"}) {
      if (line.find(library) != std::string::npos &&
          std::find(found.begin(), found.end(), library) == found.end())
        found.push_back(library);
    }
  }
  return found;
}

std::string first_window(const DesktopSession& session) {
  std::vector<std::string> found;
  eventually([&] { return !(found = session.windows_named("Corvane Updater")).empty(); });
  return found.empty() ? "" : found.front();
}

}  // namespace

int main(int argc, char** argv) {
  const int launches = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 7;
  const bool test_page = argc > 2 && std::string_view(argv[2]) == "--test-page";
  DesktopSession session;
  if (!test_page) session.use_builtin_page();

  std::vector<double> first_call_ms;
  for (int i = 0; i < launches; ++i) {
    fs::remove(session.trace_file());
    const auto started = std::chrono::steady_clock::now();
    ProgramProcess program(session);
    if (!eventually([&] { return !session.trace().empty(); }, 30s, 2ms)) {
      std::fputs("the page made no command call\n", stderr);
      return 1;
    }
    first_call_ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count());
    session.run({CORVANE_CLOSE_WINDOW, first_window(session)});
    program.wait_exit();
  }
  std::sort(first_call_ms.begin(), first_call_ms.end());
  fmt::print(
      "exec to the page's first command call, median of {}: {:.0f} ms (min {:.0f}, max {:.0f})\n",
      launches, first_call_ms[first_call_ms.size() / 2], first_call_ms.front(),
      first_call_ms.back());

  session.save_switches(false, true, false);
  ProgramProcess program(session);
  const std::string window = first_window(session);
  eventually([&] { return !session.trace().empty(); }, 30s);
  std::this_thread::sleep_for(2s);  // the page has settled
  const Memory open = tree_memory(program.pid());
  fmt::print("window open: {} processes, RSS {:.1f} MB, PSS {:.1f} MB\n", open.processes,
             open.rss_kb / 1024.0, open.pss_kb / 1024.0);

  session.run({CORVANE_CLOSE_WINDOW, window});
  eventually([&] { return program.window_processes().empty(); });
  std::this_thread::sleep_for(5s);
  const Memory tray = tree_memory(program.pid());
  const auto mapped = toolkit_mapped(program.pid());
  fmt::print(
      "5 s after closing, in the tray: {} processes, RSS {:.1f} MB, PSS {:.1f} MB; "
      "toolkit or web engine mapped: {}\n",
      tray.processes, tray.rss_kb / 1024.0, tray.pss_kb / 1024.0,
      mapped.empty() ? "none" : fmt::format("{}", fmt::join(mapped, ", ")));
  fmt::print("goals: first call within 700 ms: {}; tray under 20 MB RSS with nothing mapped: {}\n",
             first_call_ms[first_call_ms.size() / 2] <= 700 ? "met" : "missed",
             tray.rss_kb < 20 * 1024 && mapped.empty() ? "met" : "missed");
  return 0;
}
