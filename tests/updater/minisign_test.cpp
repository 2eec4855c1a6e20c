// minisign signatures made at test time by Debian's minisign tool, and damaged ones.
#include "updater/minisign.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "base/build_settings.hpp"
#include "support/temp_dir.hpp"
#include "update_fixture.hpp"

namespace corvane::testing {
namespace {

// Tests verify_minisign against signatures made at test time with the fixture's key, in both
// prehashed and legacy form, and against copies damaged in one place. The helpers decode a
// Base64-wrapped minisign file into its lines, change one line or the bytes under one Base64 line,
// and encode the result again. Each damaged case therefore differs from a good file by a single
// edit. The expected texts show which check caught it: a key id mismatch, a bad signature, an
// unknown algorithm, or unreadable encoding.
constexpr std::string_view failed = "The signature verification failed";
constexpr std::string_view invalid = "Invalid encoding in minisign data";

// Decodes a Base64 minisign file, lets `change` edit its lines, and encodes it again.
std::string edited(const std::string& file_base64,
                   const std::function<void(std::vector<std::string>&)>& change) {
  std::vector<std::string> lines = lines_of(from_base64(file_base64));
  change(lines);
  // Every line, the last one included, gets a trailing newline.
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return base64(out);
}

// Edits the decoded bytes of one Base64 line of a minisign file.
std::string edited_line_bytes(const std::string& file_base64, std::size_t line,
                              const std::function<void(std::string&)>& change) {
  return edited(file_base64, [&](std::vector<std::string>& lines) {
    // lines.at throws on a missing line instead of reading past the end.
    std::string bytes = from_base64(lines.at(line));
    change(bytes);
    lines[line] = base64(bytes);
  });
}

// The two bytes that name the signature's algorithm.
std::string algorithm_of(const std::string& signature_base64) {
  std::string algorithm;
  // The edit only reads the first two bytes; the re-encoded file it returns is thrown away.
  edited_line_bytes(signature_base64, 1,
                    [&](std::string& bytes) { algorithm = bytes.substr(0, 2); });
  return algorithm;
}

std::string result_text(const std::expected<void, std::string>& result) {
  return result ? std::string("ok") : result.error();
}

class MinisignTest : public ::testing::Test {
 protected:
  TempDir dir_;
  SigningKey key_ = make_signing_key(dir_ / "key");
  // The explicit length keeps the zero and high bytes, so the data is binary and not cut at its
  // first NUL.
  const std::string data_ = std::string("corvane-updater_1.0.8_amd64.deb\0\x01\xff", 35);
};

TEST_F(MinisignTest, GoodSignaturesInBothFormsVerify) {
  for (bool legacy : {false, true}) {
    const std::string signature = sign(key_, data_, legacy);
    // Prehashed signatures name their algorithm "ED" and legacy ones "Ed", and both must verify.
    EXPECT_EQ(algorithm_of(signature), legacy ? "Ed" : "ED");
    EXPECT_EQ(result_text(verify_minisign(data_, key_.public_key, signature)), "ok")
        << (legacy ? "legacy" : "prehashed");
  }
}

TEST_F(MinisignTest, ASignatureOfAnotherKeyIsNamedSo) {
  const SigningKey other = make_signing_key(dir_ / "other");
  EXPECT_EQ(result_text(verify_minisign(data_, key_.public_key, sign(other, data_))),
            "The signature was created with a different key than the one provided");
}

TEST_F(MinisignTest, ATamperedFileFailsInBothForms) {
  std::string tampered = data_;
  tampered[3] ^= 1;
  for (bool legacy : {false, true}) {
    // Changing one bit, or appending one byte, changes what was signed, and both forms reject it.
    EXPECT_EQ(result_text(verify_minisign(tampered, key_.public_key, sign(key_, data_, legacy))),
              failed);
    EXPECT_EQ(result_text(verify_minisign(data_ + "x", key_.public_key, sign(key_, data_, legacy))),
              failed);
  }
}

TEST_F(MinisignTest, DamagedSignatureOrTrustedCommentFails) {
  const std::string signature = sign(key_, data_);
  const std::string flipped_signature =
      edited_line_bytes(signature, 1, [](std::string& bytes) { bytes[20] ^= 0x40; });
  const std::string changed_comment = edited(signature, [](std::vector<std::string>& lines) {
    lines[2] = "trusted comment: timestamp:0\tfile:other";
  });
  const std::string flipped_global =
      edited_line_bytes(signature, 3, [](std::string& bytes) { bytes[0] ^= 1; });
  for (const auto& damaged : {flipped_signature, changed_comment, flipped_global})
    EXPECT_EQ(result_text(verify_minisign(data_, key_.public_key, damaged)), failed);
}

TEST_F(MinisignTest, AKeyWithTheSameIdButOtherBytesFails) {
  // Byte 15 of the public key line lies past its algorithm and key id. The ids still match, so
  // only the signature check can fail.
  const std::string forged =
      edited_line_bytes(key_.public_key, 1, [](std::string& bytes) { bytes[15] ^= 1; });
  EXPECT_EQ(result_text(verify_minisign(data_, forged, sign(key_, data_))), failed);
}

TEST_F(MinisignTest, AnUnknownAlgorithmIsRefused) {
  const std::string signature =
      edited_line_bytes(sign(key_, data_), 1, [](std::string& bytes) { bytes[1] = 'x'; });
  EXPECT_EQ(result_text(verify_minisign(data_, key_.public_key, signature)),
            "Unexpected signature algorithm");
}

TEST_F(MinisignTest, BrokenEncodingsAreNamedSo) {
  const std::string signature = sign(key_, data_);
  // Each of these counts as bad encoding, not as a failed signature: unreadable Base64, a one-line
  // file, a file cut to three lines, or a signature line with one extra Base64 character. The same
  // goes for comment lines without their prefixes and for signature parts one byte short or long.
  const std::string cases[] = {
      "not base64!",
      base64("untrusted comment: x\n"),
      edited(signature, [](std::vector<std::string>& lines) { lines.resize(3); }),
      edited(signature, [](std::vector<std::string>& lines) { lines[1] += "A"; }),
      edited(signature, [](std::vector<std::string>& lines) { lines[0] = "comment: x"; }),
      edited(signature, [](std::vector<std::string>& lines) { lines[2] = "comment: x"; }),
      edited_line_bytes(signature, 1, [](std::string& bytes) { bytes.pop_back(); }),
      edited_line_bytes(signature, 3, [](std::string& bytes) { bytes += "x"; }),
  };
  for (const auto& broken : cases)
    EXPECT_EQ(result_text(verify_minisign(data_, key_.public_key, broken)), invalid) << broken;
  // Malformed keys give the same text even though the signature is good: too short, missing the
  // key line, or one byte short.
  for (const std::string& key :
       {std::string(""), std::string("AAAA"),
        edited(key_.public_key, [](std::vector<std::string>& lines) { lines.resize(1); }),
        edited_line_bytes(key_.public_key, 1, [](std::string& bytes) { bytes.pop_back(); })})
    EXPECT_EQ(result_text(verify_minisign(data_, key, signature)), invalid) << key;
}

TEST_F(MinisignTest, TheBuiltInKeyHasTheFormOfAKeyFile) {
  // The key built into the program parses as a key file. Verifying with it reaches the key id
  // comparison and names a different key, not bad encoding.
  const std::string built_in = build_settings::updater_pubkey;
  EXPECT_EQ(built_in.size(), 152u);
  EXPECT_EQ(result_text(verify_minisign(data_, built_in, sign(key_, data_))),
            "The signature was created with a different key than the one provided");
}

}  // namespace
}  // namespace corvane::testing
