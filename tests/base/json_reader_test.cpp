/*
 * Tests json::parse and the record readers built on it. parse accepts only standard JSON: no byte
 * order mark, comments, trailing text or second value, with nesting up to 128 levels. It keeps
 * repeated object members in order and tells integers from other numbers. read_document binds a
 * document to a type either from an object keyed by field name or from an array read by position.
 * Maps keep the last value of a repeated key, while records reject the repeat.
 */
#include "base/json_reader.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane::json {
namespace {

// A small record with one field of each rule, to exercise read_record on its own.
struct Sample {
  // Required: a missing or null name rejects the record.
  std::string name;
  // May be missing from an object, but in the array form it must be present, even if null.
  std::optional<std::string> note;
  // Keeps 7 when missing in either form, which RecordCase's default mirrors.
  std::int64_t count = 7;
};

// RecordForm's read_document<Sample> relies on this overload. The field order also sets the
// positions for the array form, where ["x","n",4] gives name, note and count.
Status read_value(const Value& value, Sample& out) {
  return read_record(value, {
                                field("name", out.name, WhenMissing::error),
                                field("note", out.note, WhenMissing::absent_in_object),
                                field("count", out.count, WhenMissing::keep_default),
                            });
}

struct DocumentCase {
  const char* label;
  std::string document;
  bool accepted;
};

// Lets gtest print a case by its label instead of dumping the document's bytes.
void PrintTo(const DocumentCase& c, std::ostream* os) {
  *os << c.label;
}

class DocumentForm : public ::testing::TestWithParam<DocumentCase> {};

// has_value() alone decides the outcome, so only acceptance is tested here, not the parsed
// contents.
TEST_P(DocumentForm, AcceptsOnlyStandardJson) {
  EXPECT_EQ(parse(GetParam().document).has_value(), GetParam().accepted) << GetParam().document;
}

// Depth 3, for example, gives "[[[]]]".
std::string nested(int depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// The name generator uses each label as the test's name, so labels must be unique and valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentForm,
    ::testing::Values(
        DocumentCase{"object", R"({"a":[1,2,{"b":null}]})", true},
        DocumentCase{"four_whitespace_characters", " \t\r\n[] \t\r\n", true},
        DocumentCase{"empty", "", false}, DocumentCase{"only_whitespace", "  \n", false},
        DocumentCase{"byte_order_mark", "\xEF\xBB\xBF[]", false},
        DocumentCase{"form_feed", "\f[]", false}, DocumentCase{"trailing_text", "[] x", false},
        DocumentCase{"second_value", "{} {}", false}, DocumentCase{"comment", "[] // c", false},
        DocumentCase{"trailing_comma", "[1,]", false},
        DocumentCase{"single_quotes", "['a']", false},
        DocumentCase{"invalid_utf8_in_string", "[\"\xC3\x28\"]", false},
        DocumentCase{"lone_surrogate", R"(["\ud800"])", false},
        DocumentCase{"depth_128", nested(128), true},
        DocumentCase{"depth_129", nested(129), false}),
    [](const auto& info) { return std::string(info.param.label); });

// The repeated "b" stays as a third member instead of replacing the first, so members[2] holds 3.
TEST(JsonParse, KeepsMembersInOrderWithRepeats) {
  auto value = parse(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(value);
  ASSERT_EQ(value->members.size(), 3u);
  EXPECT_EQ(value->members[0].first, "b");
  EXPECT_EQ(value->members[2].second.integer, 3);
}

// One past INT64_MAX falls back to a plain number. 1.0 and 1e2 are numbers even though their
// values are whole. -0 is an integer.
TEST(JsonParse, TellsIntegersFromOtherNumbers) {
  auto value =
      parse("[-9223372036854775808, 9223372036854775807, 9223372036854775808, 1.0, 1e2, -0]");
  ASSERT_TRUE(value);
  const auto& items = value->items;
  EXPECT_EQ(items[0].kind, Value::Kind::integer);
  EXPECT_EQ(items[0].integer, INT64_MIN);
  EXPECT_EQ(items[1].integer, INT64_MAX);
  EXPECT_EQ(items[2].kind, Value::Kind::number);
  EXPECT_EQ(items[3].kind, Value::Kind::number);
  EXPECT_EQ(items[4].kind, Value::Kind::number);
  EXPECT_EQ(items[5].kind, Value::Kind::integer);
}

struct RecordCase {
  const char* label;
  std::string document;
  // An empty name marks a case whose document must be rejected.
  std::optional<std::string> name;  // nothing: rejected
  std::optional<std::string> note = std::nullopt;
  std::int64_t count = 7;
};

void PrintTo(const RecordCase& c, std::ostream* os) {
  *os << c.label;
}

class RecordForm : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordForm, ReadsObjectAndArrayForms) {
  const RecordCase& c = GetParam();
  auto sample = read_document<Sample>(c.document);
  ASSERT_EQ(sample.has_value(), c.name.has_value()) << c.document;
  // The assertion above has already checked that a rejection was expected.
  if (!sample) return;
  EXPECT_EQ(sample->name, *c.name);
  EXPECT_EQ(sample->note, c.note);
  EXPECT_EQ(sample->count, c.count);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordForm,
    ::testing::Values(
        RecordCase{"object_all_fields", R"({"name":"x","note":"n","count":-3})", "x", "n", -3},
        RecordCase{"object_defaults", R"({"name":"x"})", "x"},
        RecordCase{"unknown_keys_skipped",
                   R"({"Name":1,"name":"x","extra":{"deep":[1,{"a":null}]}})", "x"},
        RecordCase{"key_compared_exactly", R"({"Name":"x"})", std::nullopt},
        RecordCase{"duplicate_field", R"({"name":"x","name":"y"})", std::nullopt},
        RecordCase{"null_optional", R"({"name":"x","note":null})", "x"},
        RecordCase{"null_text", R"({"name":null})", std::nullopt},
        RecordCase{"number_as_text", R"({"name":5})", std::nullopt},
        RecordCase{"fraction_as_integer", R"({"name":"x","count":1.5})", std::nullopt},
        RecordCase{"exponent_as_integer", R"({"name":"x","count":1e2})", std::nullopt},
        RecordCase{"integer_too_large", R"({"name":"x","count":9223372036854775808})",
                   std::nullopt},
        RecordCase{"array_full", R"(["x","n",4])", "x", "n", 4},
        RecordCase{"array_default_left_off", R"(["x",null])", "x"},
        RecordCase{"array_optional_required", R"(["x"])", std::nullopt},
        RecordCase{"array_too_long", R"(["x",null,1,2])", std::nullopt},
        RecordCase{"array_empty", "[]", std::nullopt},
        RecordCase{"not_a_record", R"("x")", std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

// Unlike a record's field, a map accepts a repeated key, and the later false wins over the earlier
// true.
TEST(JsonRecord, MapKeepsLastValueOfRepeatedKey) {
  auto map =
      read_document<std::unordered_map<std::string, bool>>(R"({"a":true,"b":false,"a":false})");
  ASSERT_TRUE(map);
  EXPECT_EQ(map->size(), 2u);
  EXPECT_FALSE(map->at("a"));
}

// A non-string element, or null in place of the list, rejects the whole document.
TEST(JsonRecord, ListAcceptsOnlyStrings) {
  EXPECT_TRUE(read_document<std::vector<std::string>>(R"(["a","b"])"));
  EXPECT_FALSE(read_document<std::vector<std::string>>(R"(["a",1])"));
  EXPECT_FALSE(read_document<std::vector<std::string>>("null"));
}

}  // namespace
}  // namespace corvane::json
