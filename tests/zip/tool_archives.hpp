#pragma once
// Archives made at test time by real tools: Info-ZIP zip, 7-Zip and Python's zipfile.
#include <map>
#include <string>

namespace corvane::testing {

// Relative path ("/"-separated) to content.
using FileTree = std::map<std::string, std::string>;

// Writes `files` into a fresh folder, runs `command` with bash inside it, and returns the bytes
// of the archive the command wrote to ../out.zip. Throws when the command fails.
std::string archive_made_by(const std::string& command, const FileTree& files);

// A Python program that stores every file below the working folder with the given
// compression (a zipfile constant) into ../out.zip; force_zip64 adds ZIP64 records.
std::string python_zip_command(const std::string& compression, bool force_zip64 = false);

}  // namespace corvane::testing
