// The window's cost: the time from exec of the program to the page's first command call (the
// median of several launches), and the memory of the whole process tree (RSS, its anonymous part,
// and PSS) of one program started with --background while a switch keeps it in the tray: after
// its start, then twice after an automatic pass that installs add-ons from local servers, with
// the window open, and 5 s after the window was closed.
// window_bench [LAUNCHES] [--test-page]: the built-in page unless --test-page is given.
#include <fmt/format.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/file_system.hpp"
#include "engine/fake_services.hpp"
#include "install/install_fixture.hpp"
#include "settings/config_file.hpp"
#include "window/desktop_session.hpp"

using namespace corvane;
using namespace corvane::testing;
namespace fs = std::filesystem;

namespace {

// The pass installs this many add-ons, each an archive of about this size.
constexpr int pass_addons = 10;
constexpr std::size_t archive_text_size = 256 * 1024;

struct Memory {
  long rss_kb = 0;
  long anonymous_kb = 0;  // of the RSS: the heap and other memory of the process's own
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
    memory.anonymous_kb += field_kb(text, "\nAnonymous:");
    memory.pss_kb += field_kb(text, "\nPss:");
    ++memory.processes;
  }
  return memory;
}

Memory print_memory(std::string_view state, pid_t root) {
  const Memory memory = tree_memory(root);
  fmt::print("{}: {} processes, RSS {:.1f} MB ({:.1f} MB anonymous), PSS {:.1f} MB\n", state,
             memory.processes, memory.rss_kb / 1024.0, memory.anonymous_kb / 1024.0,
             memory.pss_kb / 1024.0);
  return memory;
}

// Libraries of the toolkit, the web engine or TLS mapped into the process.
std::vector<std::string> toolkit_mapped(pid_t pid) {
  std::ifstream maps(fmt::format("/proc/{}/maps", pid));
  std::vector<std::string> found;
  for (std::string line; std::getline(maps, line);) {
    for (const char* library :
         {"libgtk", "libgdk-3", "libwebkit2gtk", "libjavascriptcore", "libcurl", "libssl"}) {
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

std::vector<double> first_call_times(DesktopSession& session, int launches) {
  std::vector<double> first_call_ms;
  for (int i = 0; i < launches; ++i) {
    fs::remove(session.trace_file());
    const auto started = std::chrono::steady_clock::now();
    ProgramProcess program(session);
    if (!eventually([&] { return !session.trace().empty(); }, 30s, 2ms)) return {};
    first_call_ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count());
    session.run({CORVANE_CLOSE_WINDOW, first_window(session)});
    program.wait_exit();
  }
  std::sort(first_call_ms.begin(), first_call_ms.end());
  return first_call_ms;
}

// A Retail game with the add-ons at version 1.0 and the settings that choose its AddOns folder
// with automatic add-on updates on, and the local servers in the program's environment.
void make_game(DesktopSession& session, const FakeServices& services) {
  const fs::path addons = session.folder() / "wow" / "_retail_" / "Interface" / "AddOns";
  for (int i = 0; i < pass_addons; ++i) {
    const std::string folder = fmt::format("B{}", i);
    write_text(addons / folder / (folder + ".toc"), "## Version: 1.0\n");
  }
  const std::pair<const char*, const char*> servers[] = {
      {"CORVANE_TEST_CATALOGUE_URL", "/addons.json"},
      {"CORVANE_TEST_GITHUB_API", ""},
      {"CORVANE_TEST_STATS_URL", "/stats"}};
  for (const auto& [name, path] : servers) session.set_variable(name, services.url(path));
  session.set_variable("CORVANE_TEST_CA_FILE", test_ca().ca_file.string());

  AppConfig config;
  config.addons_path = addons.string();
  config.auto_addons = true;
  if (!write_config(session.settings_file(), config))
    throw std::runtime_error("cannot write the settings");
}

// The catalogue, with every add-on's version file and archive at `version`.
void serve_addons(FakeServices& services, const std::string& version) {
  std::vector<std::string> catalogue;
  for (int i = 0; i < pass_addons; ++i) {
    const std::string id = fmt::format("b{}", i);
    const std::string folder = fmt::format("B{}", i);
    catalogue.push_back(fmt::format(
        R"({{"id":"{0}","name":"Bench {0}","author":"Bench","source":"netlify","version_url":"{1}",)"
        R"("toc_folder":"{2}"}})",
        id, services.url(fmt::format("/versions/{}.json", id)), folder));
    const std::string archive = fmt::format("/archives/{}-{}.zip", id, version);
    services.answer(
        fmt::format("/versions/{}.json", id),
        {.body = fmt::format(R"({{"version":"{}","download_url":"{}","patch_notes":""}})", version,
                             services.url(archive))});
    std::string lua;
    while (lua.size() < archive_text_size) lua += fmt::format("-- {} line {}\n", id, lua.size());
    services.answer(archive, {.body = make_zip({{folder + "/" + folder + ".toc",
                                                 fmt::format("## Version: {}\n", version)},
                                                {folder + "/" + folder + ".lua", lua}}),
                              .content_type = "application/zip"});
  }
  services.catalogue(fmt::format("[{}]", fmt::join(catalogue, ",")));
}

// The last automatic pass installed the add-ons at `version`.
bool pass_installed(const DesktopSession& session, const std::string& version) {
  const auto text = read_file(session.settings_file());
  if (!text) return false;
  const auto record = nlohmann::json::parse(*text, nullptr, false);
  if (!record.is_object() || !record.value("auto_last_update", nlohmann::json()).is_object())
    return false;
  const auto items = record["auto_last_update"].value("items", nlohmann::json::array());
  return items.size() == std::size_t{pass_addons} && items.front() == "Bench b0 " + version;
}

}  // namespace

int main(int argc, char** argv) {
  const int launches = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 7;
  const bool test_page = argc > 2 && std::string_view(argv[2]) == "--test-page";
  DesktopSession session;
  if (!test_page) session.use_builtin_page();

  const std::vector<double> first_call_ms = first_call_times(session, launches);
  if (first_call_ms.empty()) {
    std::fputs("the page made no command call\n", stderr);
    return 1;
  }
  fmt::print(
      "exec to the page's first command call, median of {}: {:.0f} ms (min {:.0f}, max {:.0f})\n",
      launches, first_call_ms[first_call_ms.size() / 2], first_call_ms.front(),
      first_call_ms.back());

  FakeServices services;
  make_game(session, services);
  TrayWatcher watcher(session);
  ProgramProcess program(session, {"--background"});
  if (!watcher.next("registered")) {
    std::fputs("the program never showed its tray icon\n", stderr);
    return 1;
  }
  std::this_thread::sleep_for(3s);  // start-up has settled
  const Memory start = print_memory("after the --background start", program.pid());
  // Growth over the start, all of it and the anonymous part.
  auto growth = [&](const Memory& memory) {
    const long rss = memory.rss_kb - start.rss_kb;
    return fmt::format("{:+.2f} MB, {:+.2f} MB anonymous: {}", rss / 1024.0,
                       (memory.anonymous_kb - start.anonymous_kb) / 1024.0,
                       rss <= 1024 ? "met" : "missed");
  };

  // Twice: what the first round leaves is the price of having run at all, what the second adds
  // would be kept from each pass and window.
  Memory tray;
  for (const std::string version : {"1.1", "1.2"}) {
    fmt::print("-- add-ons at {} on the servers\n", version);
    serve_addons(services, version);
    // "Check for updates now": a forced pass long before the first scheduled one.
    watcher.send("click Check for updates now");
    if (!eventually([&] { return pass_installed(session, version); }, 60s)) {
      std::fputs("the automatic pass did not install the add-ons\n", stderr);
      return 1;
    }
    std::this_thread::sleep_for(5s);
    const Memory pass = print_memory("5 s after an automatic pass", program.pid());

    fs::remove(session.trace_file());
    watcher.send("activate");
    const std::string window = first_window(session);
    eventually([&] { return !session.trace().empty(); }, 30s);
    std::this_thread::sleep_for(2s);  // the page has settled
    print_memory("window open", program.pid());

    session.run({CORVANE_CLOSE_WINDOW, window});
    eventually([&] { return program.window_processes().empty(); });
    std::this_thread::sleep_for(5s);
    tray = print_memory("5 s after closing the window", program.pid());
    fmt::print("goal: within 1 MB RSS of the start after the pass ({}), after the window ({})\n",
               growth(pass), growth(tray));
  }
  const auto mapped = toolkit_mapped(program.pid());
  fmt::print("toolkit, web engine or TLS mapped in the tray: {}\n",
             mapped.empty() ? "none" : fmt::format("{}", fmt::join(mapped, ", ")));
  fmt::print("goals: first call within 700 ms: {}; tray under 20 MB RSS with nothing mapped: {}\n",
             first_call_ms[first_call_ms.size() / 2] <= 700 ? "met" : "missed",
             tray.rss_kb < 20 * 1024 && mapped.empty() ? "met" : "missed");
  return 0;
}
