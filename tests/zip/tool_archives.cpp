/*
 * Makes test archives with external tools: archive_made_by writes a FileTree into a temporary
 * folder's in subfolder, runs a shell command there and returns the out.zip the command leaves
 * beside in.
 */
#include "tool_archives.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <stdexcept>

#include "support/temp_dir.hpp"

namespace corvane::testing {

std::string archive_made_by(const std::string& command, const FileTree& files) {
  TempDir folder;
  const auto input = folder / "in";
  std::filesystem::create_directories(input);
  for (const auto& [path, content] : files) write_text(input / path, content);
  // The braces group the whole command, heredoc lines included, so the one redirect silences all
  // of its output.
  const std::string line =
      fmt::format("cd '{}' && {{\n{}\n}} >/dev/null 2>&1", input.string(), command);
  if (std::system(line.c_str()) != 0) throw std::runtime_error("tool failed: " + command);
  return read_text(folder / "out.zip");
}

std::string python_zip_command(const std::string& compression, bool force_zip64) {
  // Since os.walk starts at '.', the [2:] drops the leading "./" so entries are named relative to
  // the folder.
  return fmt::format(R"(python3 - <<'PY'
import os, zipfile
with zipfile.ZipFile('../out.zip', 'w', compression=zipfile.{}, allowZip64=True) as archive:
    for root, dirs, files in sorted(os.walk('.')):
        for name in sorted(files):
            path = os.path.join(root, name)[2:]
            with open(path, 'rb') as source, archive.open(path, 'w', force_zip64={}) as target:
                target.write(source.read())
PY)",
                     compression, force_zip64 ? "True" : "False");
}

}  // namespace corvane::testing
