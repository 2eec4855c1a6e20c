/*
 * Implements the text helpers on top of one strict UTF-8 decoder: trimming, validation and lossy
 * repair all step through text with decode_utf8, so they accept and reject the same sequences.
 * Trimming tests decoded code points against a fixed white-space set, and finds the last character
 * by trying suffixes of one to four bytes. The ASCII helpers and split_lines work on bytes alone,
 * and none of the functions keeps state.
 */
#include "base/text_rules.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace corvane {
namespace {

// Decodes one well-formed UTF-8 sequence at the start of `text`; nothing when it is ill-formed.
struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// Lead bytes 0xC0, 0xC1 and above 0xF4 are refused outright. For example, E2 82 AC gives value 2
// and length 3, then (2 << 6) | 0x02 = 0x82, then (0x82 << 6) | 0x2C = 0x20AC, which is at least
// 0x800, so the result is {0x20AC, 3}.
std::optional<Decoded> decode_utf8(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length;
  char32_t value;
  char32_t minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  // A sequence cut off by the end of the text counts as ill-formed, so no byte past the end is
  // read.
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  // This refuses overlong forms, such as E0 80 80, which decodes to 0 and is below 0x800. It also
  // refuses surrogates, such as ED A0 80, which decodes to 0xD800.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return std::nullopt;
  return Decoded{value, length};
}

bool is_white_space(char32_t c) {
  static constexpr std::array<char32_t, 9> singles = {0x20,   0x85,   0xA0,   0x1680, 0x2028,
                                                      0x2029, 0x202F, 0x205F, 0x3000};
  // The range 0x09 to 0x0D runs from tab to carriage return, and 0x2000 to 0x200A are the spaces
  // of assorted widths.
  if (c >= 0x09 && c <= 0x0D) return true;
  if (c >= 0x2000 && c <= 0x200A) return true;
  for (char32_t s : singles) {
    if (c == s) return true;
  }
  return false;
}

// The length of the white-space character that ends `text`, or 0.
std::size_t trailing_white_space_length(std::string_view text) {
  // The shortest suffix that decodes as one whole sequence is the last character, and continuation
  // bytes alone fail to decode, so longer suffixes are tried. For text ending C2 A0, A0 alone
  // fails, C2 A0 gives 0xA0, and 2 is returned. When the end is ill-formed, no suffix decodes and
  // 0 stops the trimming.
  for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length) {
    auto decoded = decode_utf8(text.substr(text.size() - length));
    if (decoded && decoded->length == length)
      return is_white_space(decoded->code_point) ? length : 0;
  }
  return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    auto decoded = decode_utf8(text);
    // The leading side stops at the first ill-formed byte as well as at the first character that
    // is not white space. Text made only of white space leaves an empty view.
    if (!decoded || !is_white_space(decoded->code_point)) break;
    text.remove_prefix(decoded->length);
  }
  while (std::size_t length = trailing_white_space_length(text)) text.remove_suffix(length);
  return text;
}

std::string ascii_lower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

// Only A to Z are folded, so every other byte, including non-ASCII, must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b) {
  return ascii_lower(a) == ascii_lower(b);
}

// The views point into `text`, which must outlive them. For example, "a\r\nb\n" gives "a" and "b",
// and no third empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The carriage return is only dropped before a line feed, so a final "x\r" keeps it.
    if (!line.empty() && line.back() == '\r' && end != std::string_view::npos)
      line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    auto decoded = decode_utf8(text);
    if (!decoded) return false;
    text.remove_prefix(decoded->length);
  }
  return true;
}

std::string utf8_lossy(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  while (!text.empty()) {
    if (auto decoded = decode_utf8(text)) {
      result.append(text.substr(0, decoded->length));
      text.remove_prefix(decoded->length);
      continue;
    }
    // Skip the longest prefix of a valid sequence (at least one byte), as the usual lossy rule
    // does.
    std::size_t skip = 1;
    const unsigned char lead = static_cast<unsigned char>(text[0]);
    // Leads 0x80 to 0xC1 expect one byte and are replaced alone.
    std::size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
    // The skip == 1 tests stop at a second byte that no valid sequence could have after E0, ED, F0
    // or F4, and they stop at every lead above F4. So E0 80 becomes two replacements, while E2 82
    // followed by 'A' becomes one replacement for both bytes.
    while (skip < expected && skip < text.size() &&
           (static_cast<unsigned char>(text[skip]) & 0xC0) == 0x80 &&
           !(skip == 1 &&
             ((lead == 0xE0 && static_cast<unsigned char>(text[1]) < 0xA0) ||
              (lead == 0xED && static_cast<unsigned char>(text[1]) > 0x9F) ||
              (lead == 0xF0 && static_cast<unsigned char>(text[1]) < 0x90) ||
              (lead == 0xF4 && static_cast<unsigned char>(text[1]) > 0x8F) || lead > 0xF4))) {
      ++skip;
    }
    result.append("\xEF\xBF\xBD");
    text.remove_prefix(skip);
  }
  return result;
}

// The length is chosen by range, and every value from 0x10000 up takes four bytes. For example,
// 0x20AC gives 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C, which is E2 82 AC.
void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

}  // namespace corvane
