/*
 * Builds the shared setup for install tests. make_zip writes each entry to a temporary folder and
 * has python3's zipfile pack them into the archive bytes. RequestLog copies each httplib request
 * under a mutex, so server threads can add while the test reads. InstallTest points
 * XDG_CONFIG_HOME at its own home folder and creates the Retail and Forever AddOns folders and the
 * Forever flavor marker. It routes the statistics endpoint to a recorder, and serve_archive adds
 * download routes that log each request before answering.
 */
#include "install_fixture.hpp"

#include <cstdlib>
#include <stdexcept>

#include "settings/config_file.hpp"

namespace corvane::testing {

std::string make_zip(const ArchiveEntries& entries) {
  TempDir work;
  std::string listing;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Content goes to a file named by its index, not by the entry name, so the script pairs file i
    // with line i of the listing.
    write_text(work / std::to_string(i), entries[i].second);
    // The script splits the listing on newlines and drops the empty piece after the final one, so
    // n entries give exactly n names.
    listing += entries[i].first + "\n";
  }
  write_text(work / "names", listing);
  const std::string script =
      "import sys, zipfile, os\n"
      "d = sys.argv[1]\n"
      "names = open(os.path.join(d, 'names'), encoding='utf-8').read().split('\\n')[:-1]\n"
      "with zipfile.ZipFile(os.path.join(d, 'out.zip'), 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    for i, n in enumerate(names):\n"
      "        z.writestr(n, open(os.path.join(d, str(i)), 'rb').read())\n";
  write_text(work / "make.py", script);
  const std::string command =
      "python3 '" + (work / "make.py").string() + "' '" + work.path().string() + "'";
  // A missing python3 or a failing script both give a nonzero status, which aborts the test
  // instead of serving a missing archive.
  if (std::system(command.c_str()) != 0) throw std::runtime_error("python zipfile failed");
  return read_text(work / "out.zip");
}

std::string outcome(const std::expected<void, std::string>& result) {
  return result ? "<success>" : result.error();
}

std::string unreachable_url(std::string_view path) {
  // gone is destroyed on return, after its URL has been built.
  HttpsServer gone;
  return gone.url(path);
}

void RequestLog::add(const httplib::Request& request) {
  RecordedRequest record{request.method, request.path, {}, request.body};
  // The headers are copied before the lock is taken, so the mutex only guards the push.
  for (const auto& [name, value] : request.headers) record.headers.emplace(name, value);
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(record));
}

std::vector<RecordedRequest> RequestLog::all() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t RequestLog::size() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

InstallTest::InstallTest() {
  use_test_ca();
  ::setenv("XDG_CONFIG_HOME", home_.path().c_str(), 1);
  // Writing the marker leaves each AddOns folder in place before any install; files_below skips
  // it.
  write_text(retail_addons() / ".keep", "");
  write_text(forever_addons() / ".keep", "");
  write_text(games_ / "World of Warcraft/_forever_/.flavor.info", "wowf\n");

  endpoints_.stats_url = stats_server_.url("/rest/v1/download_events");
  endpoints_.stats_key = test_stats_key;
  stats_server_.routes().Post("/rest/v1/download_events",
                              [this](const httplib::Request& request, httplib::Response& response) {
                                // The hook runs before the report is recorded and before 201 is
                                // sent, so a test can act while the reporter still waits for its
                                // answer.
                                if (report_hook_) report_hook_();
                                report_log_.add(request);
                                response.status = 201;
                              });
}

InstallTest::~InstallTest() {
  ::unsetenv("XDG_CONFIG_HOME");
}

void InstallTest::write_settings(const AppConfig& config) const {
  // Turns a failed write into an exception, so a broken setup stops the test.
  if (auto written = write_config(config_path(), config); !written)
    throw std::runtime_error(written.error());
}

AppConfig InstallTest::choosing(const std::filesystem::path& addons) {
  AppConfig config;
  config.addons_path = addons.string();
  return config;
}

void InstallTest::serve_archive(const std::string& path, std::string archive, int status,
                                std::function<void()> during) {
  download_server_.routes().Get(
      path, [this, archive = std::move(archive), status, during = std::move(during)](
                const httplib::Request& request, httplib::Response& response) {
        download_log_.add(request);
        // during runs before the status and body are set, so a test can change state while the
        // download is still open.
        if (during) during();
        response.status = status;
        response.set_content(archive, "application/zip");
      });
}

}  // namespace corvane::testing
