/*
 * Splits a libraryfolders.vdf text into tokens and walks them with a brace depth, keeping the
 * library paths of both file forms. Tokens yields one string or brace at a time, and yields
 * nothing at the end of the text or inside an unclosed quote. steam_library_folders reads the root
 * key and its "{", then pairs each key with the next string, looking only at depths 1 and 2.
 */
#include "platform/linux/steam_library_folders.hpp"

#include <optional>

namespace corvane {
namespace {

// The tokens of a KeyValues text: quoted or bare strings, "{" and "}"; "//" starts a comment.
class Tokens {
 public:
  struct Token {
    bool brace = false;  // "{" or "}", in `text`
    std::string text;
  };

  explicit Tokens(std::string_view text) : text_(text) {}

  // A bare string runs until white space, a brace or a quote, so abc"d" gives abc and then the
  // quoted d.
  std::optional<Token> next() {
    skip_space_and_comments();
    if (at_ >= text_.size()) return std::nullopt;
    const char c = text_[at_];
    if (c == '{' || c == '}') {
      ++at_;
      return Token{.brace = true, .text = std::string(1, c)};
    }
    if (c == '"') return quoted();
    const std::size_t start = at_;
    while (at_ < text_.size() && !is_space(text_[at_]) && text_[at_] != '{' && text_[at_] != '}' &&
           text_[at_] != '"')
      ++at_;
    return Token{.text = std::string(text_.substr(start, at_ - start))};
  }

 private:
  static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

  void skip_space_and_comments() {
    while (at_ < text_.size()) {
      if (is_space(text_[at_])) {
        ++at_;
      } else if (text_.substr(at_, 2) == "//") {
        // find gives npos when the comment is on the last line, and min turns that into the end of
        // the text.
        at_ = std::min(text_.find('\n', at_), text_.size());
      } else {
        return;
      }
    }
  }

  // Nothing for a string that the text ends in.
  std::optional<Token> quoted() {
    std::string out;
    for (++at_; at_ < text_.size(); ++at_) {
      char c = text_[at_];
      if (c == '"') {
        ++at_;
        return Token{.text = std::move(out)};
      }
      if (c == '\\' && at_ + 1 < text_.size()) {
        c = text_[++at_];
        if (c == 'n') c = '\n';
        if (c == 't') c = '\t';
      }
      out += c;
    }
    return std::nullopt;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

bool is_number(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::vector<std::string> steam_library_folders(std::string_view file) {
  std::vector<std::string> folders;
  Tokens tokens(file);
  // The root key and its "{".
  if (auto root = tokens.next(); !root || root->brace) return folders;
  if (auto open = tokens.next(); !open || open->text != "{") return folders;

  // Depth 1 is inside the root's braces. In "libraryfolders" { "0" { "path" "/a" "label" "" } },
  // the inner "{" sets entry to "0", /a is kept and label's value is dropped.
  int depth = 1;
  std::optional<std::string> key;  // a key read at this depth, waiting for its value
  std::string entry;               // the root's entry that depth 2 is in
  while (depth > 0) {
    auto token = tokens.next();
    if (!token) break;
    if (token->brace && token->text == "{") {
      if (depth == 1) entry = key.value_or("");
      ++depth;
      key.reset();
    } else if (token->brace) {
      --depth;
      key.reset();
    } else if (!key) {
      key = std::move(token->text);
    } else {
      // Older form: "1" "/mnt/games" at depth 1 is kept, while a non-numeric key such as "label"
      // is not.
      if (depth == 1 && is_number(*key)) folders.push_back(std::move(token->text));
      if (depth == 2 && is_number(entry) && *key == "path")
        folders.push_back(std::move(token->text));
      key.reset();
    }
  }
  return folders;
}

}  // namespace corvane
