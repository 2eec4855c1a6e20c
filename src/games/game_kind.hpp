#pragma once
// The game kinds the program supports, and the readers of the game's own files that name them.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace corvane {

// In index order: lists are sorted by it and the two families are index ranges.
enum class GameKind {
  retail,
  retail_ptr,
  retail_ptr2,
  retail_beta,
  forever,
  forever_beta,
  forever_ptr
};

inline constexpr std::array<GameKind, 7> all_game_kinds = {
    GameKind::retail,  GameKind::retail_ptr,   GameKind::retail_ptr2, GameKind::retail_beta,
    GameKind::forever, GameKind::forever_beta, GameKind::forever_ptr};

inline int kind_index(GameKind kind) {
  return static_cast<int>(kind);
}
std::string_view kind_key(GameKind kind);
std::string_view display_name(GameKind kind);
inline bool is_forever_family(GameKind kind) {
  return kind_index(kind) >= kind_index(GameKind::forever);
}
// Whether a game the settings do not mention counts as switched on.
bool on_by_default(GameKind kind);

// The kind of a game from its product code and version; nothing when the game is unsupported.
std::optional<GameKind> flavour_of(std::string_view product_code, std::string_view version);

// Product code -> version, from the table in an installation's ".build.info".
std::unordered_map<std::string, std::string> parse_build_info(std::string_view text);

// The product code that a game folder's ".flavor.info" names: the "Product Flavor" cell of the
// first row below its header line, trimmed; in a file without that header, its first non-blank
// line, trimmed.
std::optional<std::string> read_flavor_info(std::string_view text);

}  // namespace corvane
