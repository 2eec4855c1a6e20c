/*
 * Tests the framing of window messages. encode_frame writes a four-byte big-endian body length
 * followed by compact JSON. FrameReader accepts bytes in pieces of any size through feed. Each
 * next() gives an error, an empty optional while a frame is still incomplete, or one whole object.
 * After an error the reader keeps failing on later input. id_of and text_of treat members of the
 * wrong JSON type as absent.
 */
#include "shell/window_protocol.hpp"

#include <gtest/gtest.h>

namespace corvane::window_protocol {
namespace {

using nlohmann::json;

TEST(WindowProtocolTest, FrameIsBigEndianLengthThenCompactJson) {
  const std::string frame = encode_frame(json{{"type", "event"}});
  // The body {"type":"event"} is 16 characters, so the header must carry 0x10.
  ASSERT_EQ(frame.size(), 4u + 16u);
  // Big-endian means the most significant byte comes first, so the three leading bytes are zero.
  EXPECT_EQ(frame.substr(0, 4), std::string("\0\0\0\x10", 4));
  EXPECT_EQ(frame.substr(4), R"({"type":"event"})");
}

TEST(WindowProtocolTest, FramesComeOutWholeHoweverTheBytesAreCut) {
  const json first{{"type", "call"}, {"id", 1}, {"op", "invoke"}, {"args", {{"a", "ä|\n"}}}};
  const json second{{"type", "answer"}, {"id", 1}, {"ok", true}, {"value", nullptr}};
  const std::string stream = encode_frame(first) + encode_frame(second);
  // Pieces of 1, 3 and 5 bytes split the header and the two-byte "ä" across feeds. The whole
  // stream in one feed puts two frames in a single buffer.
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{5}, stream.size()}) {
    FrameReader reader;
    std::vector<json> seen;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      reader.feed(std::string_view(stream).substr(at, piece));
      // Drains every whole frame after each feed: an error fails the test, and an empty optional
      // means more bytes are needed.
      while (true) {
        auto next = reader.next();
        ASSERT_TRUE(next.has_value()) << next.error();
        if (!*next) break;
        seen.push_back(**next);
      }
    }
    EXPECT_EQ(seen, (std::vector<json>{first, second})) << "pieces of " << piece;
    // Both frames were consumed exactly, with no bytes left over.
    EXPECT_EQ(reader.buffered(), 0u);
  }
}

TEST(WindowProtocolTest, InvalidUtf8IsReplacedNotThrown) {
  FrameReader reader;
  // 0xff never occurs in UTF-8; the reader must turn it into the replacement character's bytes EF
  // BF BD.
  reader.feed(encode_frame(json{{"text", std::string("a\xff"
                                                     "b")}}));
  auto next = reader.next();
  ASSERT_TRUE(next && *next);
  EXPECT_EQ((**next)["text"],
            "a\xEF\xBF\xBD"
            "b");
}

struct BrokenCase {
  const char* name;
  std::string bytes;
};

class BrokenStreamTest : public ::testing::TestWithParam<BrokenCase> {};

// After a bad frame, even a valid frame fed later is refused. buffered() then equals the good
// frame's size alone, so the later bytes are held but never parsed.
TEST_P(BrokenStreamTest, BreaksTheStreamForGood) {
  FrameReader reader;
  reader.feed(GetParam().bytes);
  EXPECT_FALSE(reader.next().has_value());
  reader.feed(encode_frame(json{{"type", "event"}}));
  EXPECT_FALSE(reader.next().has_value());
  EXPECT_EQ(reader.buffered(), encode_frame(json{{"type", "event"}}).size());
}

// Wraps any body in a header, including bodies encode_frame would never produce.
std::string framed(std::string_view body) {
  const auto size = static_cast<std::uint32_t>(body.size());
  std::string frame{char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
  return frame + std::string(body);
}

// TooLarge has a header and no body, yet next() fails at once, so its length is above
// max_frame_size. EmptyBody announces length zero.
INSTANTIATE_TEST_SUITE_P(Cases, BrokenStreamTest,
                         ::testing::Values(BrokenCase{"TooLarge",
                                                      std::string("\x02\x00\x00\x01", 4)},
                                           BrokenCase{"NotJson", framed("{\"type\":")},
                                           BrokenCase{"NotAnObject", framed("[1,2]")},
                                           BrokenCase{"EmptyBody", framed("")}),
                         [](const auto& info) { return std::string(info.param.name); });

// A header of exactly max_frame_size yields "not yet" rather than an error, so the limit itself is
// allowed.
TEST(WindowProtocolTest, AFrameAtTheLimitIsStillAwaited) {
  FrameReader reader;
  const auto size = static_cast<std::uint32_t>(max_frame_size);
  reader.feed(std::string{char(size >> 24), char(size >> 16), char(size >> 8), char(size)});
  auto next = reader.next();
  ASSERT_TRUE(next.has_value());
  EXPECT_FALSE(next->has_value());
}

TEST(WindowProtocolTest, MembersOfTheWrongTypeReadAsMissing) {
  // The id is a string instead of a number, and op is a number instead of a string, so both read
  // as missing.
  const json message{{"id", "7"}, {"op", 3}};
  EXPECT_FALSE(id_of(message));
  EXPECT_EQ(text_of(message, "op", "none"), "none");
  EXPECT_EQ(id_of(json{{"id", 7}}), 7);
}

}  // namespace
}  // namespace corvane::window_protocol
