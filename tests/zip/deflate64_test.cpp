// The hand-written Deflate64 decoder against 7-Zip's encoder.
#include <gtest/gtest.h>

#include <random>

#include "tool_archives.hpp"
#include "zip/decoders.hpp"
#include "zip/little_endian.hpp"
#include "zip_builder.hpp"

namespace corvane::testing {
namespace {

// The compressed bytes of the archive's first entry, found through its local header.
std::string first_entry_data(const std::string& archive) {
  const std::size_t start = 30 + zip::load_u16(archive, 26) + zip::load_u16(archive, 28);
  return archive.substr(start, zip::load_u32(archive, 18));
}

struct Deflate64Stream {
  std::string content;
  std::string compressed;
};

// Random bytes met again 40,000 bytes later (distance codes 30 and 31), a run far longer than
// 258 bytes (length code 285 with its 16 extra bits), text, and a stretch stored as it is.
const Deflate64Stream& sample_stream() {
  static const Deflate64Stream stream = [] {
    std::mt19937 random(11);
    std::string noise(40000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    Deflate64Stream made;
    made.content = noise + noise + std::string(70000, 'a') + sample_text(200000) + noise;
    made.compressed = first_entry_data(archive_made_by(
        "7z a -tzip -bd ../out.zip data.bin -mm=Deflate64 -mx=9", {{"data.bin", made.content}}));
    return made;
  }();
  return stream;
}

TEST(Deflate64, DecodesWhat7ZipEncodes) {
  const Deflate64Stream& stream = sample_stream();
  auto decoded = zip::decode_deflate64(stream.compressed, stream.content.size());
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_TRUE(*decoded == stream.content);
}

TEST(Deflate64, RefusesAStreamCutAnywhere) {
  const Deflate64Stream& stream = sample_stream();
  for (std::size_t keep : {std::size_t{0}, std::size_t{1}, std::size_t{100},
                           stream.compressed.size() / 2, stream.compressed.size() - 1}) {
    auto decoded = zip::decode_deflate64(stream.compressed.substr(0, keep), stream.content.size());
    ASSERT_FALSE(decoded) << "kept " << keep;
    EXPECT_EQ(decoded.error(), "invalid deflate64");
  }
}

TEST(Deflate64, HoldsToTheDeclaredSize) {
  const Deflate64Stream& stream = sample_stream();
  auto longer = zip::decode_deflate64(stream.compressed, stream.content.size() + 1);
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error(), "invalid deflate64");
  // Cut at the declared size; the reader's CRC-32 check judges the rest.
  auto shorter = zip::decode_deflate64(stream.compressed, 1000);
  ASSERT_TRUE(shorter) << shorter.error();
  EXPECT_EQ(*shorter, stream.content.substr(0, 1000));
}

// Flipped bits must end in the decoder's text or in content that differs, never in a crash.
TEST(Deflate64, SurvivesFlippedBits) {
  const Deflate64Stream& stream = sample_stream();
  std::mt19937 random(5);
  for (int round = 0; round < 50; ++round) {
    std::string damaged = stream.compressed;
    damaged[random() % damaged.size()] ^= static_cast<char>(1 << (random() % 8));
    auto decoded = zip::decode_deflate64(damaged, stream.content.size());
    if (!decoded) {
      EXPECT_EQ(decoded.error(), "invalid deflate64");
    }
  }
}

}  // namespace
}  // namespace corvane::testing
