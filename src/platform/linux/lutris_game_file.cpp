#include "platform/linux/lutris_game_file.hpp"

#include <cstdint>
#include <vector>

#include "base/text_rules.hpp"

namespace corvane {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

std::size_t indent_of(std::string_view line) {
  std::size_t indent = 0;
  while (indent < line.size() && line[indent] == ' ') ++indent;
  return indent;
}

// A line that holds nothing but white space or a comment.
bool is_empty(std::string_view line) {
  const std::size_t start = indent_of(line);
  return start == line.size() || line[start] == '#';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    lines.push_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

std::optional<std::uint32_t> hex_value(std::string_view digits) {
  std::uint32_t value = 0;
  for (char c : digits) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

// The character that a double-quoted scalar's escape letter stands for.
std::optional<std::uint32_t> simple_escape(char letter) {
  switch (letter) {
    case '0':
      return 0x00;
    case 'a':
      return 0x07;
    case 'b':
      return 0x08;
    case 't':
    case '\t':
      return 0x09;
    case 'n':
      return 0x0A;
    case 'v':
      return 0x0B;
    case 'f':
      return 0x0C;
    case 'r':
      return 0x0D;
    case 'e':
      return 0x1B;
    case ' ':
      return 0x20;
    case '"':
      return 0x22;
    case '/':
      return 0x2F;
    case '\\':
      return 0x5C;
    case 'N':
      return 0x85;
    case '_':
      return 0xA0;
    case 'L':
      return 0x2028;
    case 'P':
      return 0x2029;
    default:
      return std::nullopt;
  }
}

// A quoted scalar that starts at text[0] (its quote) and may run over several lines joined by
// "\n". A line break inside it folds to one space, or to one "\n" per empty line that follows;
// the white space around the break goes, but not an escaped one. Nothing when it is not closed.
std::optional<std::string> quoted_scalar(std::string_view text) {
  const char quote = text.front();
  std::string out;
  std::size_t kept = 0;  // out's length that trimming before a break must not touch
  for (std::size_t i = 1; i < text.size();) {
    const char c = text[i];
    if (c == quote) {
      if (quote == '\'' && i + 1 < text.size() && text[i + 1] == '\'') {
        out += '\'';
        kept = out.size();
        i += 2;
        continue;
      }
      return out;
    }
    if (c == '\n') {
      while (out.size() > kept && is_blank(out.back())) out.pop_back();
      bool empty_lines = false;
      for (++i; i < text.size() && (is_blank(text[i]) || text[i] == '\n'); ++i) {
        if (text[i] == '\n') {
          out += '\n';
          empty_lines = true;
        }
      }
      if (!empty_lines) out += ' ';
      continue;
    }
    if (quote == '"' && c == '\\' && i + 1 < text.size()) {
      const char letter = text[i + 1];
      i += 2;
      if (letter == '\n') {  // an escaped line break joins the lines as they are
        while (i < text.size() && is_blank(text[i])) ++i;
        continue;
      }
      const std::size_t digits = letter == 'x' ? 2 : letter == 'u' ? 4 : letter == 'U' ? 8 : 0;
      std::optional<std::uint32_t> value = digits == 0 ? simple_escape(letter)
                                           : i + digits <= text.size()
                                               ? hex_value(text.substr(i, digits))
                                               : std::nullopt;
      if (!value) return std::nullopt;
      i += digits;
      append_utf8(out, *value);
      kept = out.size();
      continue;
    }
    out += c;
    ++i;
  }
  return std::nullopt;
}

// A plain scalar over its lines: each line trimmed, joined by one space (an empty line gives a
// "\n"); " #" starts a comment that ends it.
std::string plain_scalar(const std::vector<std::string_view>& lines) {
  std::string out;
  bool pending_space = false;
  for (std::string_view line : lines) {
    line = trimmed(line);
    if (const std::size_t comment = line.find(" #"); comment != std::string_view::npos) {
      out += std::string(pending_space ? " " : "") + std::string(trimmed(line.substr(0, comment)));
      return out;
    }
    if (line.empty()) {
      if (!out.empty()) {
        out += '\n';
        pending_space = false;
      }
      continue;
    }
    if (pending_space) out += ' ';
    out += line;
    pending_space = true;
  }
  return out;
}

}  // namespace

std::optional<std::string> lutris_game_prefix(std::string_view file) {
  const std::vector<std::string_view> lines = lines_of(file);
  std::size_t at = 0;
  while (at < lines.size() && trimmed(lines[at]) != "game:") ++at;
  if (at == lines.size() || indent_of(lines[at]) != 0) return std::nullopt;

  // The section's own keys stand at the indent of its first line; it ends at the next
  // top-level key.
  std::size_t key_indent = 0;
  for (++at; at < lines.size(); ++at) {
    if (is_empty(lines[at])) continue;
    const std::size_t indent = indent_of(lines[at]);
    if (indent == 0) return std::nullopt;
    if (key_indent == 0) key_indent = indent;
    if (indent != key_indent) continue;
    const std::string_view line = lines[at].substr(key_indent);
    if (!line.starts_with("prefix:") || (line.size() > 7 && !is_blank(line[7]))) continue;
    // The value: the rest of the line and every more indented line after it.
    std::vector<std::string_view> value{line.substr(7)};
    for (std::size_t next = at + 1; next < lines.size() && (trimmed(lines[next]).empty() ||
                                                            indent_of(lines[next]) > key_indent);
         ++next)
      value.push_back(lines[next]);
    while (value.size() > 1 && trimmed(value.back()).empty()) value.pop_back();
    value.front() = trimmed(value.front());

    std::optional<std::string> text;
    if (!value.front().empty() && (value.front().front() == '"' || value.front().front() == '\'')) {
      std::string joined;
      for (std::string_view part : value) joined += std::string(part) + "\n";
      text = quoted_scalar(joined);
    } else {
      std::string plain = plain_scalar(value);
      if (plain == "~" || plain == "null" || plain == "Null" || plain == "NULL")
        return std::nullopt;
      text = std::move(plain);
    }
    if (!text || text->empty()) return std::nullopt;
    return text;
  }
  return std::nullopt;
}

}  // namespace corvane
