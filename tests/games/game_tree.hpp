#pragma once
// Builds installation folders for tests: a root with ".build.info" and game folders with
// ".flavor.info" files.
#include <string>

#include "support/temp_dir.hpp"

namespace corvane::testing {

class GameTree {
 public:
  const std::filesystem::path& root() const { return temp_.path(); }

  void build_info(std::string_view text) const { write_text(root() / ".build.info", text); }

  // A game folder with its AddOns folder; no ".flavor.info" when `flavor` is empty.
  std::filesystem::path game(std::string_view folder, std::string_view flavor = "") const {
    const auto path = root() / folder;
    std::filesystem::create_directories(path / "Interface" / "AddOns");
    if (!flavor.empty()) write_text(path / ".flavor.info", flavor);
    return path / "Interface" / "AddOns";
  }

 private:
  TempDir temp_;
};

}  // namespace corvane::testing
