#pragma once
// Reading one value from a Wine registry file (system.reg, user.reg).
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The value `name` of the key `key` (backslash-separated, as Windows writes it; key and value
// names compared without regard to ASCII letter case) read as text the way the Windows program
// reads it: REG_SZ, REG_EXPAND_SZ (not expanded) or REG_MULTI_SZ (strings joined by line feeds),
// decoded from UTF-16 with invalid parts replaced by U+FFFD and trailing NULs removed. Nothing
// when the key or the value is missing or the value has another type.
std::optional<std::string> wine_registry_text(std::string_view file, std::string_view key,
                                              std::string_view name);

}  // namespace corvane
