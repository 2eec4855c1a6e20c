/*
 * Maps each game kind to its key, display name and default switch through kind_table, which is
 * indexed by the enum's value. flavour_of sorts a product code, with its version from .build.info,
 * into a kind. parse_build_info and read_flavor_info read the game's pipe-separated table files: a
 * header row whose column names carry a "!" type suffix, followed by data rows.
 */
#include "games/game_kind.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

#include "base/text_rules.hpp"

namespace corvane {
namespace {

struct KindInfo {
  std::string_view key;
  std::string_view display_name;
  bool on_by_default;
};

// Rows are found by kind_index, so they must stay in GameKind's order. A reordered enum would give
// the wrong names and defaults without any error.
constexpr std::array<KindInfo, 7> kind_table = {{
    {"retail", "Retail", true},
    {"retail_ptr", "Retail PTR", false},
    {"retail_ptr2", "Retail PTR 2", false},
    {"retail_beta", "Retail Beta", false},
    {"forever", "WoW: Forever", true},
    {"forever_beta", "WoW: Forever Beta", true},
    {"forever_ptr", "WoW: Forever PTR", false},
}};

// A version part reads as a number when it is an optional "+" and 1 or more ASCII digits whose
// value fits 32 bits unsigned.
std::optional<std::uint32_t> version_number(std::string_view part) {
  // from_chars does not accept a leading "+", hence it is removed here. The digit loop below
  // rejects "-" and every other character. Example: " +12 " reads as 12.
  part = trim_white_space(part);
  if (part.starts_with('+')) part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  // Values above 4294967295, such as "4294967296", come back out of range and read as no number.
  if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
  return value;
}

// "1.x" with x of at least 60: the versions the WoW: Forever servers report.
bool is_forever_version(std::string_view version) {
  std::size_t first_dot = version.find('.');
  if (first_dot == std::string_view::npos) return false;
  std::string_view rest = version.substr(first_dot + 1);
  std::string_view minor = rest.substr(0, rest.find('.'));
  auto major_number = version_number(version.substr(0, first_dot));
  auto minor_number = version_number(minor);
  return major_number == 1u && minor_number && *minor_number >= 60;
}

std::vector<std::string_view> split_cells(std::string_view line) {
  std::vector<std::string_view> cells;
  for (;;) {
    std::size_t bar = line.find('|');
    // On the last cell find gives npos, and substr takes the rest. "a|b|" gives "a", "b" and "",
    // and an empty line gives one empty cell.
    cells.push_back(line.substr(0, bar));
    if (bar == std::string_view::npos) return cells;
    line.remove_prefix(bar + 1);
  }
}

// A table header's column name: its cell up to the type suffix that starts at "!".
std::string_view column_name(std::string_view cell) {
  // Example: "Version!STRING:0" gives "Version". A cell without "!" is taken whole.
  return trim_white_space(cell.substr(0, cell.find('!')));
}

// The game's table files start with a header whose every cell carries a "!" type suffix.
bool is_table_header(const std::vector<std::string_view>& cells) {
  // split_cells always yields at least one cell, so a plain line such as "wow" has a cell without
  // "!" and fails this check.
  return std::all_of(cells.begin(), cells.end(), [](std::string_view cell) {
    return cell.find('!') != std::string_view::npos;
  });
}

}  // namespace

std::string_view kind_key(GameKind kind) {
  return kind_table[kind_index(kind)].key;
}
std::string_view display_name(GameKind kind) {
  return kind_table[kind_index(kind)].display_name;
}
bool on_by_default(GameKind kind) {
  return kind_table[kind_index(kind)].on_by_default;
}

std::optional<GameKind> flavour_of(std::string_view product_code, std::string_view version) {
  const std::string p = ascii_lower(trim_white_space(product_code));
  // The forever test comes before the retail codes, and a version of 1.x with x of at least 60 is
  // enough on its own. Trace: code "wow" with version "1.61.0" makes forever true; the code is not
  // "wowf" and has no "beta", so the result is forever_ptr, not retail.
  const bool forever = p.starts_with("wowf") || p.find("forever") != std::string::npos ||
                       p.find("camelot") != std::string::npos || is_forever_version(version);
  if (forever) {
    if (p == "wowf") return GameKind::forever;
    // Only the exact code "wowf" is plain forever. Any other forever code containing "beta" is
    // forever_beta, and the rest are forever_ptr.
    if (p.find("beta") != std::string::npos) return GameKind::forever_beta;
    return GameKind::forever_ptr;
  }
  if (p == "wow") return GameKind::retail;
  if (p == "wowt") return GameKind::retail_ptr;
  if (p == "wowxptr") return GameKind::retail_ptr2;
  if (p == "wow_beta") return GameKind::retail_beta;
  return std::nullopt;
}

std::unordered_map<std::string, std::string> parse_build_info(std::string_view text) {
  std::unordered_map<std::string, std::string> versions;
  const std::vector<std::string_view> lines = split_lines(text);
  // With no lines there is no header, and the map stays empty.
  if (lines.empty()) return versions;

  std::optional<std::size_t> version_column;
  std::optional<std::size_t> product_column;
  const std::vector<std::string_view> header = split_cells(lines.front());
  for (std::size_t i = 0; i < header.size(); ++i) {
    std::string_view name = column_name(header[i]);
    // When a header repeats a column name, the first such column wins.
    if (name == "Version" && !version_column) version_column = i;
    if (name == "Product" && !product_column) product_column = i;
  }
  if (!version_column || !product_column) return versions;

  for (std::size_t row = 1; row < lines.size(); ++row) {
    const std::vector<std::string_view> cells = split_cells(lines[row]);
    // A row must hold both columns: with columns 2 and 5 it needs at least 6 cells, otherwise it
    // is skipped.
    if (cells.size() <= std::max(*version_column, *product_column)) continue;
    std::string_view product = trim_white_space(cells[*product_column]);
    std::string_view version = trim_white_space(cells[*version_column]);
    // Rows with an empty product or version are ignored. A later row for the same product replaces
    // the earlier one.
    if (!product.empty() && !version.empty())
      versions.insert_or_assign(std::string(product), std::string(version));
  }
  return versions;
}

std::optional<std::string> read_flavor_info(std::string_view text) {
  std::vector<std::string_view> filled;
  for (std::string_view line : split_lines(text)) {
    // Blank lines are dropped first, so a leading blank line is never taken as the header, and
    // "the row below" is the next non-blank line.
    if (!trim_white_space(line).empty()) filled.push_back(line);
  }
  if (filled.empty()) return std::nullopt;
  const std::vector<std::string_view> header = split_cells(filled.front());
  // Not a table: the whole first non-blank line, trimmed, is the code.
  if (!is_table_header(header)) return std::string(trim_white_space(filled.front()));

  // The game writes the table format of ".build.info": the code is in the row below the header.
  auto column = std::find_if(header.begin(), header.end(), [](std::string_view cell) {
    return column_name(cell) == "Product Flavor";
  });
  // A table without the column or without a data row gives nothing. There is no fallback to the
  // first line.
  if (column == header.end() || filled.size() < 2) return std::nullopt;
  const std::vector<std::string_view> row = split_cells(filled[1]);
  const auto index = static_cast<std::size_t>(column - header.begin());
  // A data row shorter than the header's column index gives nothing.
  if (index >= row.size()) return std::nullopt;
  std::string_view code = trim_white_space(row[index]);
  if (code.empty()) return std::nullopt;
  return std::string(code);
}

}  // namespace corvane
