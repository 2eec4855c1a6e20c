#pragma once
// Builds installation folders for tests: a root with ".build.info" and game folders with
// ".flavor.info" files.
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.hpp"

namespace corvane::testing {

// A game folder's ".flavor.info" as the game writes it: a header line, then the product code.
inline std::string flavor_table(std::string_view code, std::string_view line_end = "\n",
                                bool last_line_end = true) {
  return "Product Flavor!STRING:0" + std::string(line_end) + std::string(code) +
         (last_line_end ? std::string(line_end) : "");
}

// An installation's ".build.info" as the game's launcher writes it: a header line, then one row
// per installed product with its version.
inline std::string build_info_table(
    const std::vector<std::pair<std::string, std::string>>& products) {
  std::string text =
      "Branch!STRING:0|Active!DEC:1|Build Key!HEX:16|CDN Key!HEX:16|Install Key!HEX:16|"
      "IM Size!DEC:4|CDN Path!STRING:0|CDN Hosts!STRING:0|CDN Servers!STRING:0|Tags!STRING:0|"
      "Armadillo!STRING:0|Last Activated!STRING:0|Version!STRING:0|KeyRing!HEX:16|"
      "Product!STRING:0\n";
  for (const auto& [product, version] : products) {
    text +=
        "eu|1|4c2d3b1e5f6a7b8c9d0e1f2a3b4c5d6e|8f7e6d5c4b3a29180716253443526170|||tpr/wow|"
        "eu.cdn.blizzard.com level3.blizzard.com|https://eu.cdn.blizzard.com/?maxhosts=4|"
        "Windows x86_64 EU? acct-DEU? geoip-DE? deDE speech?:Windows x86_64 EU? acct-DEU? "
        "geoip-DE? deDE text?|||" +
        version + "|3ca57fe7319a297346440e4d2a03a0cd|" + product + "\n";
  }
  return text;
}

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
