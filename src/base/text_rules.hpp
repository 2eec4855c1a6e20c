#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Removes, at both ends, every character with the Unicode White_Space property.
std::string_view trim_white_space(std::string_view text);

// Lower-cases the ASCII letters A to Z only; every other byte stays as it is.
std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);

// Splits at line feeds, dropping one carriage return before each; a final line feed starts no
// further line, and the empty text has no lines.
std::vector<std::string_view> split_lines(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, char32_t code_point);

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

}  // namespace corvane
