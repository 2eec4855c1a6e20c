#pragma once
// Fixtures of the self-update tests, made at test time by real tools: minisign keys and
// signatures, Debian packages built by dpkg-deb, zip archives by Info-ZIP zip, and recording
// stand-ins for apt-get, pkexec and the program that starts again.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::testing {

// Runs `command` with bash; throws when it fails.
void run_shell(const std::string& command);

// The lines of `text`, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

std::string base64(std::string_view bytes);
std::string from_base64(std::string_view text);

// A minisign key pair made by `minisign -G -W` in `folder`.
struct SigningKey {
  std::filesystem::path folder;
  std::filesystem::path secret_file;
  std::string public_key;  // Base64 of the public-key file, the form the built-in key has
};
SigningKey make_signing_key(const std::filesystem::path& folder);

// The Base64 of the signature file that `minisign -S` makes for `bytes`: prehashed ("ED") by
// default, the legacy form ("Ed") with `legacy`.
std::string sign(const SigningKey& key, std::string_view bytes, bool legacy = false);

// A small real Debian package named `name` at `version`, built by dpkg-deb in `folder`.
std::string debian_package(const std::filesystem::path& folder,
                           const std::string& name = "corvane-updater",
                           const std::string& version = "1.0.8");

// A zip archive made by Info-ZIP zip of `files` (name to content), in `folder`.
std::string zip_of(const std::filesystem::path& folder,
                   const std::map<std::string, std::string>& files);

// A folder of executable stand-ins that append one line each to `log`: "DEBIAN_FRONTEND=VALUE
// apt-get ARGS…" (with the value it was given), "pkexec ARGS…" (which then runs its command with
// a cleared environment but PATH, or exits with `pkexec_status` when that is not 0, as when the
// password prompt is dismissed), "dpkg-query ARGS…", "restart ARGS…" (the program that ran,
// started again) and "new ARGS…" (the program that the package installed). The stand-in apt-get
// keeps a copy of the package it was given last as `installed` and exits with `apt_status`; when
// that is 0 and `apt_installs`, it records the package's version as installed in `database`. The
// stand-in dpkg-query prints what `database` holds ("${Status} ${Version}"), or fails as for an
// unknown package when there is no such file. Everything is open to every user, for the tests
// that drop root's rights.
struct Recorders {
  std::filesystem::path bin;          // put first on PATH
  std::filesystem::path program;      // the stand-in for the program that ran
  std::filesystem::path new_program;  // the stand-in for the program the package installed
  std::filesystem::path log;
  std::filesystem::path installed;
  std::filesystem::path database;  // corvane-updater in the package database
};
Recorders make_recorders(const std::filesystem::path& folder, int apt_status = 0,
                         int pkexec_status = 0, bool apt_installs = true);

// Makes this process the reaper of its orphaned descendants, so that detached grandchildren
// can be waited for.
void become_subreaper();
// Waits until every child and adopted descendant has ended.
void wait_for_descendants();

// Prepends `folder` to PATH for the life of the object.
class PathPrefix {
 public:
  explicit PathPrefix(const std::filesystem::path& folder);
  ~PathPrefix();
  PathPrefix(const PathPrefix&) = delete;
  PathPrefix& operator=(const PathPrefix&) = delete;

 private:
  std::string saved_;
};

}  // namespace corvane::testing
