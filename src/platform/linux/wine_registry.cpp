/*
 * Finds one value in the text of a Wine .reg file and returns its data as UTF-8 text.
 * wine_registry_text walks the lines and tracks whether the last section header names the wanted
 * key. read_escaped decodes Wine's escaped names and strings into UTF-16 units. text_of picks the
 * data form: quoted strings go through read_escaped, and hex(1), hex(2) and hex(7) bytes go
 * through read_hex_units, which may consume continuation lines. The units return to UTF-8 through
 * utf16_lossy.
 */
#include "platform/linux/wine_registry.hpp"

#include <cctype>
#include <cstdint>
#include <vector>

#include "base/text_rules.hpp"

namespace corvane {
namespace {

enum class TextType { sz, expand_sz, multi_sz };

// Valid UTF-8 (from utf8_lossy) to UTF-16 units.
void append_utf16(std::u16string& out, std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The length comes from the lead byte, and 0x7F >> length keeps its payload bits. Example: C3
    // A9 has length 2, 0xC3 & 0x1F = 3, and (3 << 6) | 0x29 = 0xE9.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (utf8[i + k] & 0x3F);
    if (value < 0x10000) {
      out += static_cast<char16_t>(value);
    } else {
      // Above U+FFFF a surrogate pair is written: U+1F600 - 0x10000 = 0xF600 gives 0xD800 + 0x3D =
      // 0xD83D and 0xDC00 + 0x200 = 0xDE00.
      value -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (value >> 10));
      out += static_cast<char16_t>(0xDC00 + (value & 0x3FF));
    }
    i += length;
  }
}

std::string utf16_lossy(std::u16string_view units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads an escaped string up to the unescaped `end` character and moves `text` past it. The
// escapes are Wine's: \a \b \e \f \n \r \t \v, \x and up to 4 hex digits, up to 3 octal digits,
// and a backslash before any other character for that character.
std::optional<std::u16string> read_escaped(std::string_view& text, char end) {
  std::u16string units;
  std::string plain;
  // Plain bytes wait in `plain` and are converted together, so a multi-byte character is never cut
  // apart; escapes add their unit directly.
  auto flush = [&] {
    append_utf16(units, plain);
    plain.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == end) {
      flush();
      text.remove_prefix(i + 1);
      return units;
    }
    if (c != '\\' || i + 1 == text.size()) {
      plain += c;
      continue;
    }
    flush();
    const char e = text[++i];
    switch (e) {
      case 'a':
        units += u'\a';
        break;
      case 'b':
        units += u'\b';
        break;
      case 'e':
        units += u'\x1b';
        break;
      case 'f':
        units += u'\f';
        break;
      case 'n':
        units += u'\n';
        break;
      case 'r':
        units += u'\r';
        break;
      case 't':
        units += u'\t';
        break;
      case 'v':
        units += u'\v';
        break;
      case 'x': {
        char16_t value = 0;
        int digits = 0;
        while (digits < 4 && i + 1 < text.size() && hex_digit(text[i + 1]) >= 0) {
          value = static_cast<char16_t>(value * 16 + hex_digit(text[++i]));
          ++digits;
        }
        // \x with no hex digit after it gives a plain x; \x41 gives U+0041 and \x263a gives
        // U+263A.
        if (digits == 0)
          units += u'x';
        else
          units += value;
        break;
      }
      default:
        // Up to three octal digits are read: \101 gives U+0041 and \0 gives a NUL unit.
        if (e >= '0' && e <= '7') {
          char16_t value = static_cast<char16_t>(e - '0');
          for (int digits = 1;
               digits < 3 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7';
               ++digits)
            value = static_cast<char16_t>(value * 8 + (text[++i] - '0'));
          units += value;
        } else {
          plain += e;
        }
    }
  }
  // text is left where it was.
  return std::nullopt;  // no closing character
}

// Lower-cases ASCII letters only, after decoding, for the name comparisons.
std::string folded(std::u16string_view units) {
  return ascii_lower(utf16_lossy(units));
}

// "hex(N):" data: comma-separated bytes, continued on the next line after a trailing backslash.
std::u16string read_hex_units(std::string_view data, const std::vector<std::string_view>& lines,
                              std::size_t& line) {
  std::vector<std::uint8_t> bytes;
  for (;;) {
    data = trim_white_space(data);
    // A trailing backslash continues the bytes on the next line; `line` is moved forward so the
    // caller's loop skips that line.
    const bool continued = data.ends_with('\\');
    if (continued) data.remove_suffix(1);
    int value = 0;
    int digits = 0;
    for (char c : data) {
      if (hex_digit(c) >= 0) {
        value = value * 16 + hex_digit(c);
        ++digits;
      } else if (c == ',' && digits > 0) {
        bytes.push_back(static_cast<std::uint8_t>(value));
        value = digits = 0;
      }
    }
    if (digits > 0) bytes.push_back(static_cast<std::uint8_t>(value));
    if (!continued || line + 1 >= lines.size()) break;
    data = lines[++line];
  }
  std::u16string units;
  // Bytes pair up little-endian: 41,00,42,00 gives U+0041 U+0042; an odd last byte is dropped.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    units += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
  return units;
}

// The text of a value's data, or nothing when it is not of a text type.
std::optional<std::string> text_of(std::string_view data,
                                   const std::vector<std::string_view>& lines, std::size_t& line) {
  TextType type = TextType::sz;
  std::optional<std::u16string> units;
  auto after = [&](std::string_view prefix) {
    if (!data.starts_with(prefix)) return false;
    data.remove_prefix(prefix.size());
    return true;
  };
  // after consumes its prefix only on a match, so each failed test leaves data untouched. Forms
  // not listed here, such as dword: or hex:, leave units empty and give nothing.
  if (after("\"") || after("str:\"")) {
    units = read_escaped(data, '"');
  } else if (after("str(2):\"")) {
    type = TextType::expand_sz;
    units = read_escaped(data, '"');
  } else if (after("str(7):\"")) {
    type = TextType::multi_sz;
    units = read_escaped(data, '"');
  } else if (after("hex(1):")) {
    units = read_hex_units(data, lines, line);
  } else if (after("hex(2):")) {
    type = TextType::expand_sz;
    units = read_hex_units(data, lines, line);
  } else if (after("hex(7):")) {
    type = TextType::multi_sz;
    units = read_hex_units(data, lines, line);
  }
  if (!units) return std::nullopt;
  std::string text = utf16_lossy(*units);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  if (type == TextType::multi_sz) {
    for (char& c : text) {
      if (c == '\0') c = '\n';
    }
  }
  return text;
}

}  // namespace

std::optional<std::string> wine_registry_text(std::string_view file, std::string_view key,
                                              std::string_view name) {
  // utf8_lossy makes the whole file valid UTF-8, which append_utf16 relies on.
  const std::string file_text = utf8_lossy(file);
  std::vector<std::string_view> lines = split_lines(file_text);
  const std::string wanted_key = ascii_lower(key);
  const std::string wanted_name = ascii_lower(name);

  std::optional<std::string> found;
  bool in_key = false;
  for (std::size_t line = 0; line < lines.size(); ++line) {
    std::string_view text = lines[line];
    if (text.starts_with('[')) {
      text.remove_prefix(1);
      auto section = read_escaped(text, ']');
      // A header that never closes with ']' leaves the key unmatched; anything after the ']' is
      // not read.
      in_key = section && folded(*section) == wanted_key;
      continue;
    }
    // Only quoted names count, so a default value written @= is passed over.
    if (!in_key || !text.starts_with('"')) continue;
    text.remove_prefix(1);
    auto value_name = read_escaped(text, '"');
    if (!value_name || folded(*value_name) != wanted_name || !text.starts_with('=')) continue;
    text.remove_prefix(1);
    // This does not return: a later line for the same name replaces this result, even with nothing
    // when its data is not text.
    found = text_of(text, lines, line);
  }
  return found;
}

}  // namespace corvane
