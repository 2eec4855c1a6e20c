#pragma once
// minisign signatures, checked with libsodium: "Ed" signs the file itself, "ED" its BLAKE2b-512
// hash; the trusted comment is covered by the global signature.
#include <expected>
#include <string>
#include <string_view>

namespace corvane {

// `public_key` is the Base64 of a minisign public-key file (a comment line and the key line),
// `signature` the Base64 of a minisign signature file. Fails with "Invalid encoding in minisign
// data", "Unexpected signature algorithm", "The signature was created with a different key than
// the one provided" or "The signature verification failed".
std::expected<void, std::string> verify_minisign(std::string_view data, std::string_view public_key,
                                                 std::string_view signature);

}  // namespace corvane
