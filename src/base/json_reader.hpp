#pragma once
// Strict reading of JSON documents into typed records.
//
// parse() accepts standard JSON only: no byte-order mark, no comments, whitespace limited to space,
// tab, carriage return and line feed, at most 128 levels of nesting, nothing but whitespace after
// the value. The result keeps object members in document order, repeated keys included, so that
// the record reader can refuse a field given twice.
//
// A record is read with read_record() from a list of fields, either from an object (keys compared
// exactly, unknown keys skipped) or from an array of its fields in declaration order. Types are
// exact: a text is only a string, an integer only a whole signed 64-bit number, an optional value
// also accepts null. Any failure rejects the whole document.
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvane::json {

struct Value {
  enum class Kind { null, boolean, integer, number, string, array, object };

  Kind kind = Kind::null;
  bool boolean = false;
  std::int64_t integer = 0;  // a whole number that fits a signed 64-bit integer
  std::string text;          // a string; for any other number, its source text
  std::vector<Value> items;
  std::vector<std::pair<std::string, Value>> members;
};

using Status = std::expected<void, std::string>;

inline constexpr int max_nesting = 128;

std::expected<Value, std::string> parse(std::string_view document);

// Readers for the value types records are made of. A record type adds its own overload
// `Status read_value(const json::Value&, Record&)` in its namespace, usually through read_record().
Status read_value(const Value& value, std::string& out);
Status read_value(const Value& value, bool& out);
Status read_value(const Value& value, std::int64_t& out);

template <class T>
Status read_value(const Value& value, std::optional<T>& out) {
  if (value.kind == Value::Kind::null) {
    out.reset();
    return {};
  }
  T inner{};
  if (auto read = read_value(value, inner); !read) return read;
  out = std::move(inner);
  return {};
}

template <class T>
Status read_value(const Value& value, std::vector<T>& out) {
  if (value.kind != Value::Kind::array)
    return std::unexpected(std::string("invalid type: expected a sequence"));
  std::vector<T> items;
  items.reserve(value.items.size());
  for (const Value& item : value.items) {
    T element{};
    if (auto read = read_value(item, element); !read) return read;
    items.push_back(std::move(element));
  }
  out = std::move(items);
  return {};
}

// A map is an object; a key given twice keeps its last value.
template <class T>
Status read_value(const Value& value, std::unordered_map<std::string, T>& out) {
  if (value.kind != Value::Kind::object)
    return std::unexpected(std::string("invalid type: expected a map"));
  std::unordered_map<std::string, T> map;
  for (const auto& [key, member] : value.members) {
    T element{};
    if (auto read = read_value(member, element); !read) return read;
    map.insert_or_assign(key, std::move(element));
  }
  out = std::move(map);
  return {};
}

// What a record does when one of its fields is not given.
enum class WhenMissing {
  error,             // the field must be given in both forms
  absent_in_object,  // an optional value: may be left out of an object, not of an array
  keep_default,      // may be left out of both forms (at the end of an array)
};

struct Field {
  std::string_view name;
  WhenMissing when_missing;
  std::function<Status(const Value&)> read;
};

template <class T>
Field field(std::string_view name, T& target, WhenMissing when_missing) {
  return Field{name, when_missing,
               [&target](const Value& value) { return read_value(value, target); }};
}

// Reads a record from an object or from an array of its fields in declaration order.
Status read_record(const Value& value, std::initializer_list<Field> fields);

// Parses a document and reads its top-level value as T.
template <class T>
std::expected<T, std::string> read_document(std::string_view document) {
  auto parsed = parse(document);
  if (!parsed) return std::unexpected(parsed.error());
  T result{};
  if (auto read = read_value(*parsed, result); !read) return std::unexpected(read.error());
  return result;
}

}  // namespace corvane::json
