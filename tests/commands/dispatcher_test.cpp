#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "commands/invoke_args.hpp"

namespace corvane::testing {
namespace {

using DispatcherTest = CommandTest;

TEST_F(DispatcherTest, NamesMatchByLengthAndBytesOnly) {
  for (std::string_view name : {"Set_auto", "set_auto ", "check_for_upd", "", "set_autos",
                                "LIST_GAMES", "detect_wow_pat", "perform_updatE"}) {
    EXPECT_FALSE(call(name)) << name;
  }
  EXPECT_EQ(command_not_found("Set_auto"), "Command Set_auto not found");
}

struct Rejection {
  std::string command;
  InvokeArgs args;
  std::string text;
};

void PrintTo(const Rejection& r, std::ostream* os) {
  *os << r.command << " " << r.args.data;
}

class ArgumentRejection : public CommandTest, public ::testing::WithParamInterface<Rejection> {};

TEST_P(ArgumentRejection, NamesKeyCommandAndCause) {
  const Rejection& r = GetParam();
  EXPECT_EQ(call(r.command, r.args), Answer(std::unexpected(r.text)));
  EXPECT_FALSE(std::filesystem::exists(config_file()));
  EXPECT_FALSE(std::filesystem::exists(autostart_file()));
}

INSTANTIATE_TEST_SUITE_P(
    Dispatcher, ArgumentRejection,
    ::testing::Values(
        Rejection{"set_auto", InvokeArgs::json("{}"),
                  "invalid args `kind` for command `set_auto`: command set_auto missing required "
                  "key kind"},
        Rejection{"set_auto", InvokeArgs::json(R"({"kind":"data"})"),
                  "invalid args `enabled` for command `set_auto`: command set_auto missing "
                  "required key enabled"},
        Rejection{"set_auto", InvokeArgs::json(R"({"kind":"data","enabled":"yes"})"),
                  "invalid args `enabled` for command `set_auto`: invalid type: string \"yes\", "
                  "expected a boolean"},
        Rejection{"set_auto", InvokeArgs::json(R"({"enabled":true,"kind":false})"),
                  "invalid args `kind` for command `set_auto`: invalid type: boolean `false`, "
                  "expected a string"},
        Rejection{"confirm_path", InvokeArgs::json(R"({"path":5})"),
                  "invalid args `path` for command `confirm_path`: invalid type: integer `5`, "
                  "expected a string"},
        Rejection{"confirm_path", InvokeArgs::json(R"({"path":null})"),
                  "invalid args `path` for command `confirm_path`: invalid type: null, expected a "
                  "string"},
        Rejection{"confirm_path", InvokeArgs::json(R"({"path":["a"]})"),
                  "invalid args `path` for command `confirm_path`: invalid type: sequence, "
                  "expected a string"},
        Rejection{"confirm_path", InvokeArgs::json(R"({"path":{"a":1}})"),
                  "invalid args `path` for command `confirm_path`: invalid type: map, expected a "
                  "string"},
        Rejection{"confirm_path", InvokeArgs::json(R"(["path"])"),
                  "invalid args `path` for command `confirm_path`: command confirm_path missing "
                  "required key path"},
        Rejection{"confirm_path", InvokeArgs::bytes("/some/folder"),
                  "invalid args `path` for command `confirm_path`: command confirm_path expected a "
                  "value for key path but the IPC call used a bytes payload"},
        Rejection{"set_game_enabled", InvokeArgs::json(R"({"Key":"wow","enabled":true})"),
                  "invalid args `key` for command `set_game_enabled`: command set_game_enabled "
                  "missing required key key"},
        Rejection{"perform_update", InvokeArgs::json(R"({"addonId":"a","version":"1"})"),
                  "invalid args `downloadUrl` for command `perform_update`: command "
                  "perform_update missing required key downloadUrl"},
        Rejection{"perform_update", InvokeArgs::bytes("x"),
                  "invalid args `addonId` for command `perform_update`: command perform_update "
                  "expected a value for key addonId but the IPC call used a bytes payload"}));

TEST(DescribeFound, NumbersAsTheJsonReaderPrintsThem) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"5", "integer `5`"},
      {"-5", "integer `-5`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      {"18446744073709551616", "floating point `1.8446744073709552e19`"},
      {"1.0", "floating point `1.0`"},
      {"1.5", "floating point `1.5`"},
      {"-0.0", "floating point `-0.0`"},
      {"1e100", "floating point `1e100`"},
      {"1.5e300", "floating point `1.5e300`"},
      {"2.5e-7", "floating point `2.5e-7`"},
      {"0.0001", "floating point `0.0001`"},
      {"123456.789", "floating point `123456.789`"},
      {"1e15", "floating point `1000000000000000.0`"},
      {"1e16", "floating point `1e16`"},
      {"0.1", "floating point `0.1`"},
  };
  for (auto [json, text] : cases)
    EXPECT_EQ(describe_found(nlohmann::json::parse(json)), text) << json;
}

TEST(DescribeFound, StringsQuotedAndEscaped) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"("yes")", R"(string "yes")"},
      {R"("a\"b\\c")", R"(string "a\"b\\c")"},
      {R"("\t\n\r\u0000")", R"(string "\t\n\r\0")"},
      {R"("\u0001\u007f\u00a0")", R"(string "\u{1}\u{7f}\u{a0}")"},
      {R"("it's é ✓")", R"(string "it's é ✓")"},
      {R"("\u200b\ufeff")", R"(string "\u{200b}\u{feff}")"},
  };
  for (auto [json, text] : cases)
    EXPECT_EQ(describe_found(nlohmann::json::parse(json)), text) << json;
}

TEST_F(DispatcherTest, CommandsWithoutArgumentsIgnoreWhatWasSent) {
  const std::string defaults =
      R"({"data":false,"addons":false,"self_update":false,"last_check":null,"last_update":null})";
  for (const InvokeArgs& args : {InvokeArgs{}, InvokeArgs::json("[1,2]"), InvokeArgs::json("null"),
                                 InvokeArgs::bytes("\x01\x02"), InvokeArgs::json("not json")}) {
    EXPECT_EQ(call("auto_info", args), Answer(defaults)) << args.data;
  }
}

TEST_F(DispatcherTest, AnswersAreCompactWithStandardEscaping) {
  AppConfig config;
  config.addons_path = "a\"b\\c/\x01\x1f\b\f\n\r\t\x7f é";
  config.auto_last_check = -9223372036854775807 - 1;
  config.auto_last_update = AutoUpdate{1700000000, {}};
  save(config);
  EXPECT_EQ(
      call("load_config"),
      Answer(R"({"addons_path":"a\"b\\c/\u0001\u001f\b\f\n\r\t)"
             "\x7f"
             R"( é","installed_versions":{},"games":{},"auto_data":false,"auto_addons":false,)"
             R"("auto_self":false,"auto_last_check":-9223372036854775808,)"
             R"("auto_last_update":{"at":1700000000,"items":[]}})"));
}

TEST_F(DispatcherTest, AsynchronousCommandsAnswerEachCallOnce) {
  // No catalogue server listens here: each check fails on its own with the fetch error.
  app_.endpoints.catalogue_url = "https://127.0.0.1:1/addons.json";
  auto first = call("check_for_updates");
  auto second = call("check_for_updates");
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(first->has_value());
  EXPECT_EQ(*first, *second);
}

}  // namespace
}  // namespace corvane::testing
