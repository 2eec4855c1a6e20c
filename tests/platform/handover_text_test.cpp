/*
 * Tests the hand-over format that a later copy sends to the running one. handover_text joins the
 * working directory and the arguments with "|" and ends them with one NUL. split_handover parses
 * bytes back into a HandOver, decoding UTF-8 lossily. handover_data appends the launcher's
 * activation tokens as NAME=value entries after the text's NUL. The parametrized SplitHandover
 * cases cover the edge cases of splitting; the other tests check the entries after the text and
 * that only a span's given length is read.
 */
#include <gtest/gtest.h>

#include "platform/linux/single_instance.hpp"

namespace corvane {
namespace {

// Views the string's characters as bytes without copying, so the span is valid only as long as the
// string it views.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(HandoverText, JoinsTheDirectoryAndTheArgumentsAndEndsInOneNul) {
  using namespace std::string_literals;
  // "a|b" is joined as it is, so the text no longer shows where that argument began; the s suffix
  // keeps the trailing NUL inside the expected string.
  EXPECT_EQ(handover_text("/home/ann", {"/usr/bin/corvane-updater", "a|b", "c"}),
            "/home/ann|/usr/bin/corvane-updater|a|b|c\0"s);
  EXPECT_EQ(handover_text("", {"/p"}), "|/p\0"s);
  // With no arguments the bar after the directory is still written, so splitting it back gives one
  // empty argument, as the no_arguments_sent case shows.
  EXPECT_EQ(handover_text("/w", {}), "/w|\0"s);
  EXPECT_EQ(handover_text("/w", {"/p", ""}), "/w|/p|\0"s);
}

// One row of the table: a name used as the test's suffix, the raw bytes to split, and the
// directory and arguments expected from them.
struct SplitCase {
  const char* name;
  std::string bytes;
  std::string working_directory;
  std::vector<std::string> args;
};

class SplitHandover : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitHandover, GivesTheDirectoryAndTheArguments) {
  const HandOver handover = split_handover(bytes_of(GetParam().bytes));
  EXPECT_EQ(handover.working_directory, GetParam().working_directory);
  EXPECT_EQ(handover.args, GetParam().args);
}

using namespace std::string_literals;
// The UTF-8 encoding of U+FFFD, which the decoder puts in place of an invalid sequence.
const std::string fffd = "\xEF\xBF\xBD";

// Worked cases: C0 is never a valid lead, so C0 AF gives two replacements. ED accepts only 80 to
// 9F next, so ED A0 80 gives three. E2 82 is a valid prefix cut by "|", so it gives one. Splitting
// stops at the first NUL ("hidden" is lost), and without any NUL the whole input is taken.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitHandover,
    ::testing::Values(
        SplitCase{"plain", "/w|/p|x\0"s, "/w", {"/p", "x"}},
        // Nothing is escaped: an argument holding "|" arrives as two.
        SplitCase{"bar_in_argument",
                  handover_text("/w", {"/p", "one|two", "three"}),
                  "/w",
                  {"/p", "one", "two", "three"}},
        SplitCase{"no_arguments_sent", handover_text("/w", {}), "/w", {""}},
        SplitCase{"empty_arguments", "/w|/p||\0"s, "/w", {"/p", "", ""}},
        SplitCase{"empty_directory", "|/p\0"s, "", {"/p"}}, SplitCase{"nothing_at_all", "", "", {}},
        SplitCase{"only_the_nul", "\0"s, "", {}}, SplitCase{"no_nul", "/w|/p", "/w", {"/p"}},
        SplitCase{"nul_in_the_middle", "/w|/p\0|hidden\0"s, "/w", {"/p"}},
        SplitCase{"valid_multibyte",
                  "/h\xC3\xA9|/p|\xF0\x9F\x98\x80\0"s,
                  "/h\xC3\xA9",
                  {"/p", "\xF0\x9F\x98\x80"}},
        // Each maximal invalid sequence becomes one U+FFFD, as the usual lossy rule has it.
        SplitCase{"stray_byte",
                  "/w|a\xFF"
                  "b\0"s,
                  "/w",
                  {"a" + fffd + "b"}},
        SplitCase{"two_continuation_bytes", "/w|\x80\x80\0"s, "/w", {fffd + fffd}},
        SplitCase{"truncated_sequence_then_bar", "/w|\xE2\x82|x\0"s, "/w", {fffd, "x"}},
        SplitCase{"truncated_four_byte_at_the_end", "/w|\xF0\x9F\x98"s, "/w", {fffd}},
        SplitCase{"overlong_slash", "/w|\xC0\xAF\0"s, "/w", {fffd + fffd}},
        SplitCase{"surrogate", "/w|\xED\xA0\x80\0"s, "/w", {fffd + fffd + fffd}},
        SplitCase{"beyond_unicode", "/w|\xF4\x90\x80\x80\0"s, "/w", {fffd + fffd + fffd + fffd}},
        SplitCase{"invalid_directory", "\xFE|/p\0"s, fffd, {"/p"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The tokens travel after the text's NUL: a running copy that reads only the text hears the same
// directory and arguments, and one that reads on finds the tokens.
TEST(HandoverData, CarriesTheTokensAfterTheText) {
  const std::string text = handover_text("/w", {"/p", "x"});
  const WindowActivation both{
      .activation_token = "tok=en", .startup_id = "id_TIME7", .user_time = {}};
  // Each non-empty token becomes NAME=value plus its own NUL, placed after the NUL that ends the
  // text.
  const std::string data = handover_data(text, both);
  EXPECT_EQ(data, text + "XDG_ACTIVATION_TOKEN=tok=en\0DESKTOP_STARTUP_ID=id_TIME7\0"s);
  const HandOver handover = split_handover(bytes_of(data));
  EXPECT_EQ(handover.working_directory, "/w");
  EXPECT_EQ(handover.args, (std::vector<std::string>{"/p", "x"}));
  EXPECT_EQ(handover.activation, both);

  // An empty WindowActivation adds no entry, and splitting that text alone gives an empty
  // activation.
  EXPECT_EQ(handover_data(text, {}), text) << "no token, no entry: the text alone";
  EXPECT_EQ(split_handover(bytes_of(text)).activation, WindowActivation{});
}

// Entries with unknown names are skipped, and "|hidden" after a NUL never turns into an argument.
// An empty value leaves its field empty, the later of two equal names wins, a last entry without a
// NUL still counts, and values are decoded lossily.
TEST(HandoverData, ReadsOnlyTheEntriesItKnows) {
  const struct {
    const char* name;
    std::string after_text;
    WindowActivation activation;
  } cases[] = {
      {"unknown_entries", "OTHER=1\0|hidden\0"s, {}},
      {"last_entry_without_nul",
       "DESKTOP_STARTUP_ID=cut"s,
       {.activation_token = {}, .startup_id = "cut", .user_time = {}}},
      {"empty_value", "XDG_ACTIVATION_TOKEN=\0"s, {}},
      {"later_entry_wins",
       "DESKTOP_STARTUP_ID=a\0DESKTOP_STARTUP_ID=b\0"s,
       {.activation_token = {}, .startup_id = "b", .user_time = {}}},
      {"invalid_utf8",
       "XDG_ACTIVATION_TOKEN=t\xFF\0"s,
       {.activation_token = "t" + fffd, .startup_id = {}, .user_time = {}}},
  };
  for (const auto& [name, after_text, activation] : cases) {
    SCOPED_TRACE(name);
    // The NUL after "/p" ends the text, so every case's entries are read as entries and never as
    // arguments.
    const HandOver handover = split_handover(bytes_of("/w|/p\0"s + after_text));
    EXPECT_EQ(handover.args, std::vector<std::string>{"/p"});
    EXPECT_EQ(handover.activation, activation);
  }
}

TEST(SplitHandoverLength, ReadsNoMoreThanTheStatedLength) {
  const std::string text = "/w|/p|extra\0"s;
  // The first 5 bytes are "/w|/p", so "|extra" lies beyond the stated length although the string
  // goes on.
  const auto shorter = bytes_of(text).first(5);
  const HandOver handover = split_handover(shorter);
  EXPECT_EQ(handover.working_directory, "/w");
  EXPECT_EQ(handover.args, std::vector<std::string>{"/p"});
}

TEST(SplitHandoverLength, ACutInsideASequenceIsOneReplacement) {
  const std::string text = "/w|\xC3\xA9\0"s;
  // Four bytes are "/w|" plus a lone C3 lead byte with no continuation, which gives one
  // replacement.
  const HandOver handover = split_handover(bytes_of(text).first(4));
  EXPECT_EQ(handover.args, std::vector<std::string>{fffd});
}

}  // namespace
}  // namespace corvane
