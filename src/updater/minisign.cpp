/*
 * Checks a minisign signature over a byte buffer using libsodium. verify_minisign decodes the
 * Base64 public-key file and the Base64 signature file into fixed-size byte arrays. It then
 * requires matching key ids, verifies the Ed25519 signature over the data or over its BLAKE2b
 * hash, and finally verifies the global signature over the signature bytes plus the trusted
 * comment. Every failure maps to one of four fixed error texts, and the first failing step decides
 * which one is returned.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <array>
#include <optional>
#include <vector>

namespace corvane {
namespace {

// These texts reach callers unchanged through the error of verify_minisign, so callers can match
// on them.
constexpr std::string_view invalid_encoding = "Invalid encoding in minisign data";
constexpr std::string_view unexpected_algorithm = "Unexpected signature algorithm";
constexpr std::string_view other_key =
    "The signature was created with a different key than the one provided";
constexpr std::string_view verification_failed = "The signature verification failed";

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

using KeyId = std::array<unsigned char, 8>;

// The id is compared with the key id inside the signature before any cryptographic check runs.
struct PublicKey {
  KeyId id;
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key;
};

// The four fields besides prehashed come from the second and fourth lines of the signature file
// and from the text after the trusted prefix on its third line.
struct Signature {
  bool prehashed;  // "ED"
  KeyId key_id;
  std::array<unsigned char, crypto_sign_BYTES> signature;
  std::string trusted_comment;
  std::array<unsigned char, crypto_sign_BYTES> global_signature;
};

// The buffer of size/4*3+3 bytes bounds the decoded length, for example 9 bytes for 8 characters
// that decode to at most 6. CR and LF are skipped, and any stop before the end of the input counts
// as failure.
std::optional<std::string> from_base64(std::string_view text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), "\r\n", &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

// The lines of a minisign file, without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // A trailing newline adds no empty last line ("a\nb\n" gives "a", "b"), but blank lines in
  // between are kept ("a\n\nb" gives "a", "", "b").
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

template <std::size_t N>
void copy_bytes(std::array<unsigned char, N>& out, std::string_view from) {
  // The precondition is that `from` holds at least N bytes; each caller checks the decoded length
  // first.
  for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<unsigned char>(from[i]);
}

std::expected<PublicKey, std::string_view> decode_public_key(std::string_view base64_file) {
  const auto file = from_base64(base64_file);
  if (!file) return std::unexpected(invalid_encoding);
  const auto lines = lines_of(*file);
  // Only the first two lines matter; any further lines are ignored.
  if (lines.size() < 2 || !lines[0].starts_with(untrusted_prefix))
    return std::unexpected(invalid_encoding);
  const auto bytes = from_base64(lines[1]);
  // The 42 bytes are a 2-byte algorithm tag, an 8-byte key id and a 32-byte Ed25519 key.
  if (!bytes || bytes->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES)
    return std::unexpected(invalid_encoding);
  // Public keys accept only "Ed"; the "ED" tag is accepted for signatures alone.
  if (bytes->substr(0, 2) != "Ed") return std::unexpected(unexpected_algorithm);
  PublicKey key;
  copy_bytes(key.id, std::string_view(*bytes).substr(2, 8));
  copy_bytes(key.key, std::string_view(*bytes).substr(10));
  return key;
}

std::expected<Signature, std::string_view> decode_signature(std::string_view base64_file) {
  const auto file = from_base64(base64_file);
  if (!file) return std::unexpected(invalid_encoding);
  const auto lines = lines_of(*file);
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature.
  if (lines.size() < 4 || !lines[0].starts_with(untrusted_prefix) ||
      !lines[2].starts_with(trusted_prefix))
    return std::unexpected(invalid_encoding);
  const auto bytes = from_base64(lines[1]);
  const auto global = from_base64(lines[3]);
  // The signature line must decode to 2 + 8 + 64 = 74 bytes, and the global line to exactly 64.
  if (!bytes || bytes->size() != 2 + 8 + crypto_sign_BYTES || !global ||
      global->size() != crypto_sign_BYTES)
    return std::unexpected(invalid_encoding);
  const std::string_view algorithm = std::string_view(*bytes).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return std::unexpected(unexpected_algorithm);
  Signature signature;
  signature.prehashed = algorithm == "ED";
  copy_bytes(signature.key_id, std::string_view(*bytes).substr(2, 8));
  copy_bytes(signature.signature, std::string_view(*bytes).substr(10));
  // The trailing CR is already dropped by lines_of, so the comment holds exactly the bytes the
  // global signature covers.
  signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  copy_bytes(signature.global_signature, *global);
  return signature;
}

// The result is true only when libsodium returns 0 for this detached signature under key.key.
bool signs(const std::array<unsigned char, crypto_sign_BYTES>& signature, std::string_view message,
           const PublicKey& key) {
  return crypto_sign_verify_detached(signature.data(),
                                     reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), key.key.data()) == 0;
}

}  // namespace

std::expected<void, std::string> verify_minisign(std::string_view data, std::string_view public_key,
                                                 std::string_view signature) {
  // sodium_init returns 1 when libsodium is already initialised, so only a negative result aborts.
  if (sodium_init() < 0) return std::unexpected(std::string(verification_failed));
  const auto key = decode_public_key(public_key);
  if (!key) return std::unexpected(std::string(key.error()));
  const auto decoded = decode_signature(signature);
  if (!decoded) return std::unexpected(std::string(decoded.error()));
  // A different key id fails here with its own text instead of as a generic verification failure.
  if (decoded->key_id != key->id) return std::unexpected(std::string(other_key));

  std::string_view signed_bytes = data;
  // crypto_generichash_BYTES_MAX is 64, so the hash is BLAKE2b-512, computed without a key.
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
  if (decoded->prehashed) {
    crypto_generichash(hash.data(), hash.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    // signed_bytes now points into `hash`, which stays alive until the function returns.
    signed_bytes = std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size());
  }
  if (!signs(decoded->signature, signed_bytes, *key))
    return std::unexpected(std::string(verification_failed));

  // The global message is the 64 raw signature bytes followed directly by the trusted comment
  // text, with no separator.
  std::string global_message(reinterpret_cast<const char*>(decoded->signature.data()),
                             decoded->signature.size());
  global_message += decoded->trusted_comment;
  if (!signs(decoded->global_signature, global_message, *key))
    return std::unexpected(std::string(verification_failed));
  return {};
}

}  // namespace corvane
