/*
 * Parses JSON text into the Value tree through nlohmann's SAX interface and reads records out of
 * that tree. TreeBuilder takes each event, places finished values in the innermost open container
 * and keeps the first error; parse drives it and returns the root or that error. read_record takes
 * an object by field name or an array by position, calling each Field's read on its element, and
 * read_value converts the scalar kinds, wording mismatches through type_error.
 */
#include "base/json_reader.hpp"

#include <fmt/format.h>

#include <limits>
#include <nlohmann/json.hpp>

namespace corvane::json {
namespace {

// Builds a Value tree from nlohmann's SAX events, keeping member order and repeated keys.
class TreeBuilder {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  bool null() { return add(Value{}); }
  bool boolean(bool b) {
    Value v;
    v.kind = Value::Kind::boolean;
    v.boolean = b;
    return add(std::move(v));
  }
  bool number_integer(number_integer_t n) {
    Value v;
    v.kind = Value::Kind::integer;
    v.integer = n;
    return add(std::move(v));
  }
  bool number_unsigned(number_unsigned_t n) {
    Value v;
    // An unsigned value that fits in int64 becomes an integer; a larger one is kept as decimal
    // text, e.g. 18446744073709551615 as a number.
    if (n <= static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      v.kind = Value::Kind::integer;
      v.integer = static_cast<std::int64_t>(n);
    } else {
      v.kind = Value::Kind::number;
      v.text = std::to_string(n);
    }
    return add(std::move(v));
  }
  // The source text is kept instead of the double, so no digits are lost to rounding.
  bool number_float(number_float_t, const string_t& source) {
    Value v;
    v.kind = Value::Kind::number;
    v.text = source;
    return add(std::move(v));
  }
  bool string(string_t& s) {
    Value v;
    v.kind = Value::Kind::string;
    v.text = std::move(s);
    return add(std::move(v));
  }
  bool binary(binary_t&) { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) { return open(Value::Kind::object); }
  bool key(string_t& k) {
    // The key waits here until add places its value.
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value::Kind::array); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    return fail(e.what());
  }

  std::expected<Value, std::string> result() && {
    if (!error_.empty()) return std::unexpected(std::move(error_));
    // Reached when neither a value nor an error ever arrived.
    if (!root_) return std::unexpected(std::string("EOF while parsing a value"));
    return std::move(*root_);
  }

 private:
  bool fail(std::string message) {
    // Only the first failure is kept.
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  // Places a finished value in its container, or makes it the document's root.
  bool add(Value v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return true;
    }
    // Only arrays and objects are ever pushed onto open_.
    Value& container = *open_.back();
    if (container.kind == Value::Kind::array) {
      container.items.push_back(std::move(v));
    } else {
      // A repeated key is appended again, not merged, so read_object can refuse it.
      container.members.emplace_back(std::move(pending_key_), std::move(v));
    }
    return true;
  }

  bool open(Value::Kind kind) {
    // open_ holds the containers open right now; once max_nesting are open, the next opening
    // fails.
    if (open_.size() >= static_cast<std::size_t>(max_nesting))
      return fail("recursion limit exceeded");
    Value v;
    v.kind = kind;
    // Containers are added first and filled in place; a pointer to an element of a parent's
    // vector stays valid because only the innermost open container ever grows.
    if (!add(std::move(v))) return false;
    // The address of the value add has just placed.
    Value* placed = open_.empty() ? &*root_
                    : open_.back()->kind == Value::Kind::array
                        ? &open_.back()->items.back()
                        : &open_.back()->members.back().second;
    open_.push_back(placed);
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  std::optional<Value> root_;
  std::vector<Value*> open_;
  std::string pending_key_;
  std::string error_;
};

std::string_view kind_name(Value::Kind kind) {
  switch (kind) {
    case Value::Kind::null:
      return "null";
    case Value::Kind::boolean:
      return "a boolean";
    case Value::Kind::integer:
      return "an integer";
    case Value::Kind::number:
      return "a number";
    case Value::Kind::string:
      return "a string";
    case Value::Kind::array:
      return "a sequence";
    case Value::Kind::object:
      return "a map";
  }
  return "a value";
}

Status type_error(const Value& found, std::string_view expected) {
  return std::unexpected(
      fmt::format("invalid type: {}, expected {}", kind_name(found.kind), expected));
}

Status read_object(const Value& value, std::initializer_list<Field> fields) {
  // One flag per field, by its position in `fields`.
  std::vector<bool> seen(fields.size(), false);
  for (const auto& [key, member] : value.members) {
    std::size_t index = 0;
    for (const Field& f : fields) {
      if (f.name == key) break;
      ++index;
    }
    // Keys that name no field are skipped.
    if (index == fields.size()) continue;  // not a field of this record
    // A repeated key is refused only when it names a field.
    if (seen[index]) return std::unexpected(fmt::format("duplicate field `{}`", key));
    seen[index] = true;
    // The first field that fails to read ends the whole read.
    if (auto read = std::data(fields)[index].read(member); !read) return read;
  }
  std::size_t index = 0;
  for (const Field& f : fields) {
    // Fields missing with any other setting keep whatever they hold.
    if (!seen[index++] && f.when_missing == WhenMissing::error) {
      return std::unexpected(fmt::format("missing field `{}`", f.name));
    }
  }
  return {};
}

Status read_array(const Value& value, std::initializer_list<Field> fields) {
  // Surplus items fail: 3 items for 2 fields give "invalid length 3, expected 2 elements".
  if (value.items.size() > fields.size()) {
    return std::unexpected(
        fmt::format("invalid length {}, expected {} elements", value.items.size(), fields.size()));
  }
  std::size_t index = 0;
  for (const Field& f : fields) {
    if (index < value.items.size()) {
      if (auto read = f.read(value.items[index]); !read) return read;
    } else if (f.when_missing != WhenMissing::keep_default) {
      return std::unexpected(
          fmt::format("invalid length {}, missing field `{}`", value.items.size(), f.name));
    }
    ++index;
  }
  return {};
}

}  // namespace

std::expected<Value, std::string> parse(std::string_view document) {
  // nlohmann skips a leading UTF-8 byte-order mark; standard JSON does not allow one.
  if (document.starts_with("\xEF\xBB\xBF"))
    return std::unexpected(std::string("expected value at line 1 column 1"));
  TreeBuilder builder;
  nlohmann::json::sax_parse(document.begin(), document.end(), &builder,
                            nlohmann::json::input_format_t::json,
                            /*strict=*/true, /*ignore_comments=*/false);
  return std::move(builder).result();
}

Status read_value(const Value& value, std::string& out) {
  if (value.kind != Value::Kind::string) return type_error(value, "a string");
  out = value.text;
  return {};
}

Status read_value(const Value& value, bool& out) {
  if (value.kind != Value::Kind::boolean) return type_error(value, "a boolean");
  out = value.boolean;
  return {};
}

Status read_value(const Value& value, std::int64_t& out) {
  // A number too large for int64, or one with a fraction or exponent, has another kind and fails
  // here.
  if (value.kind != Value::Kind::integer) return type_error(value, "i64");
  out = value.integer;
  return {};
}

Status read_record(const Value& value, std::initializer_list<Field> fields) {
  switch (value.kind) {
    case Value::Kind::object:
      return read_object(value, fields);
    case Value::Kind::array:
      return read_array(value, fields);
    // A scalar or null cannot be read as a record.
    default:
      return type_error(value, "a record");
  }
}

}  // namespace corvane::json
