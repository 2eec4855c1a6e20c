#include "update_fixture.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "support/temp_dir.hpp"

namespace corvane::testing {
namespace {

// One shell word holding `text` as it is.
std::string shell_word(std::string_view text) {
  // Each single quote closes the quoted run, adds an escaped quote and reopens it, so it's becomes
  // 'it'\''s'.
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}
std::string quoted(const std::filesystem::path& path) {
  return shell_word(path.string());
}

void write_script(const std::filesystem::path& file, const std::string& body) {
  write_text(file, "#!/bin/sh\n" + body);
  std::filesystem::permissions(
      file, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                std::filesystem::perms::others_exec);
}

}  // namespace

void run_shell(const std::string& command) {
  // The whole command is one word for bash -c; output is discarded and stdin is empty, so a tool
  // that prompts cannot wait for input.
  const std::string line = "bash -c " + shell_word(command) + " >/dev/null 2>&1 </dev/null";
  if (std::system(line.c_str()) != 0) throw std::runtime_error("command failed: " + command);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // "a\n\nb" gives {"a", "", "b"}, a final line without '\n' is kept, and empty text gives no
  // lines.
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    // On the last line end is npos, so substr takes the rest and start jumps to the end.
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

std::string base64(std::string_view bytes) {
  // The encoded length counts a terminating NUL: 3 bytes give 4 characters plus 1.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string from_base64(std::string_view text) {
  // Decoded bytes are never more than the encoded characters, so text.size() is room enough.
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  // No set of characters to ignore is passed, so any character outside the standard alphabet makes
  // it throw.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    throw std::runtime_error("not Base64");
  out.resize(length);
  return out;
}

SigningKey make_signing_key(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  SigningKey key{folder, folder / "key.sec", {}};
  // -W makes a key with no password, so later signing needs no prompt.
  run_shell("minisign -G -W -p " + quoted(folder / "key.pub") + " -s " + quoted(key.secret_file));
  // The Base64 covers the entire key.pub file as minisign wrote it.
  key.public_key = base64(read_text(folder / "key.pub"));
  return key;
}

std::string sign(const SigningKey& key, std::string_view bytes, bool legacy) {
  const auto file = key.folder / "signed.bin";
  write_text(file, bytes);
  // Every call signs under the same fixed names, so the signature file is removed first and the
  // one read back was written by this call.
  std::filesystem::remove(key.folder / "signed.bin.minisig");
  run_shell(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " + quoted(key.secret_file) +
            " -m " + quoted(file));
  return base64(read_text(key.folder / "signed.bin.minisig"));
}

std::string debian_package(const std::filesystem::path& folder, const std::string& name,
                           const std::string& version) {
  const std::string stem = name + "_" + version;
  const auto root = folder / (stem + "-root");
  write_text(root / "DEBIAN" / "control", "Package: " + name + "\nVersion: " + version +
                                              "\nArchitecture: all\n"
                                              "Maintainer: Test <test@example.org>\n"
                                              "Description: a test package\n");
  write_text(root / "usr" / "share" / name / "readme", "hello\n");
  const auto out = folder / (stem + ".deb");
  // --root-owner-group makes the packaged files root-owned whatever user runs the test; the .deb's
  // bytes are returned.
  run_shell("dpkg-deb --root-owner-group --build " + quoted(root) + " " + quoted(out));
  return read_text(out);
}

std::string zip_of(const std::filesystem::path& folder,
                   const std::map<std::string, std::string>& files) {
  const auto input = folder / "zip-input";
  for (const auto& [name, content] : files) write_text(input / name, content);
  const auto out = folder / "out.zip";
  // zip adds to an archive that already exists, so the output is removed to keep entries of
  // earlier calls out.
  std::filesystem::remove(out);
  run_shell("cd " + quoted(input) + " && zip -q -r " + quoted(out) + " .");
  return read_text(out);
}

Recorders make_recorders(const std::filesystem::path& folder, int apt_status, int pkexec_status,
                         bool apt_installs) {
  Recorders recorders{folder / "bin", folder / "program",   folder / "new-program",
                      folder / "log", folder / "installed", folder / "database"};
  std::filesystem::create_directories(recorders.bin);
  const std::string log = quoted(recorders.log);
  const std::string database = quoted(recorders.database);
  write_script(
      recorders.bin / "apt-get",
      "echo \"DEBIAN_FRONTEND=$DEBIAN_FRONTEND apt-get $*\" >> " + log +
          "\nfor last; do :; done\ncp \"$last\" " + quoted(recorders.installed) + "\n" +
          (apt_status == 0 && apt_installs
               ? "printf 'install ok installed %s' \"$(dpkg-deb -f \"$last\" Version)\" > " +
                     database + "\n"
               : "") +
          "exit " + std::to_string(apt_status) + "\n");
  // As the real one answers: the package's state and version, or no such package.
  write_script(recorders.bin / "dpkg-query",
               "echo \"dpkg-query $*\" >> " + log + "\nif [ -e " + database + " ]; then cat " +
                   database +
                   "; else echo \"dpkg-query: no packages found matching $4\" >&2; exit 1; fi\n");
  // Like the real one it clears the environment; PATH stays so that the stand-ins are found.
  write_script(recorders.bin / "pkexec",
               "echo \"pkexec $*\" >> " + log + "\n" +
                   (pkexec_status == 0 ? "exec /usr/bin/env -i PATH=\"$PATH\" \"$@\"\n"
                                       : "exit " + std::to_string(pkexec_status) + "\n"));
  write_script(recorders.program, "echo \"restart $*\" >> " + log + "\n");
  write_script(recorders.new_program, "echo \"new $*\" >> " + log + "\n");
  for (const auto& path : {folder, recorders.bin})
    std::filesystem::permissions(path, std::filesystem::perms::all);
  return recorders;
}

void become_subreaper() {
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) throw std::runtime_error("not a subreaper");
}

void wait_for_descendants() {
  while (true) {
    // waitpid(-1) reaps any child, adopted orphans included; the loop ends on the first error
    // other than EINTR, as when no children are left.
    if (::waitpid(-1, nullptr, 0) < 0 && errno != EINTR) return;
  }
}

PathPrefix::PathPrefix(const std::filesystem::path& folder) {
  const char* path = std::getenv("PATH");
  // An unset PATH is saved as empty text.
  saved_ = path != nullptr ? path : "";
  ::setenv("PATH", (folder.string() + ":" + saved_).c_str(), 1);
}

// Copying is deleted, so only one object restores a given saved value.
PathPrefix::~PathPrefix() {
  ::setenv("PATH", saved_.c_str(), 1);
}

}  // namespace corvane::testing
