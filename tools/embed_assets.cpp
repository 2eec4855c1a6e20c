// Build tool: turns the three page files into a C++ source that defines `embedded_assets()`.
// Each file is stored as one Brotli stream of the highest quality; app.js is stored with LF line
// ends, and its SHA-256 hash source is computed from exactly those bytes, so the served script
// always matches the hash the policy names.
//
//   corvane-embed-assets OUTPUT.cpp INDEX.html STYLE.css APP.js
#include <brotli/encode.h>
#include <fmt/format.h>
#include <sodium.h>

#include <array>
#include <cstdio>
#include <expected>
#include <string>
#include <vector>

#include "byte_array_source.hpp"
#include "tool_files.hpp"

namespace {

using corvane::tools::byte_array_source;
using corvane::tools::read_file;
using corvane::tools::write_file;

struct Asset {
  const char* key;
  const char* media_type;
  const char* array_name;
  std::string text;
};

std::string with_lf_line_ends(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> brotli_stream(const std::string& text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_TEXT,
                             text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                             out.data()))
    return std::unexpected(std::string("Brotli compression failed"));
  out.resize(size);
  return out;
}

// 'sha256-…' with the Base64 (standard alphabet, padded) of the text's SHA-256 digest.
std::string script_hash_source(const std::string& text) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(text.data()),
                     text.size());
  std::array<char,
             sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)>
      base64{};
  sodium_bin2base64(base64.data(), base64.size(), digest.data(), digest.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  return fmt::format("'sha256-{}'", base64.data());
}

std::expected<std::string, std::string> generated_source(const std::vector<Asset>& assets,
                                                         const std::string& script_hash) {
  std::string out =
      "// Generated at build time by corvane-embed-assets from ui/; do not edit.\n"
      "#include <cstdint>\n\n"
      "#include \"builtin/builtin_config.hpp\"\n\n"
      "namespace corvane {\nnamespace {\n\n";
  std::string rows;
  for (const Asset& asset : assets) {
    auto stream = brotli_stream(asset.text);
    if (!stream) return std::unexpected(stream.error());
    out += byte_array_source(asset.array_name, *stream) + "\n";
    rows += fmt::format("      {{\"{}\", \"{}\", std::span<const std::uint8_t>({}, {})}},\n",
                        asset.key, asset.media_type, asset.array_name, stream->size());
  }
  out += "}  // namespace\n\n";
  out += "const AssetTable& embedded_assets() {\n";
  out += "  static const AssetTable table{\n    {\n" + rows + "    },\n";
  out += fmt::format("    \"{}\"}};\n", script_hash);
  out += "  return table;\n}\n\n}  // namespace corvane\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: corvane-embed-assets OUTPUT.cpp INDEX.html STYLE.css APP.js\n", stderr);
    return 2;
  }
  if (sodium_init() < 0) {
    std::fputs("corvane-embed-assets: libsodium did not start\n", stderr);
    return 1;
  }
  std::vector<Asset> assets{{"/index.html", "text/html", "index_html", {}},
                            {"/style.css", "text/css", "style_css", {}},
                            {"/app.js", "text/javascript", "app_js", {}}};
  for (std::size_t i = 0; i < assets.size(); ++i) {
    auto text = read_file(argv[2 + i]);
    if (!text) {
      std::fprintf(stderr, "corvane-embed-assets: %s\n", text.error().c_str());
      return 1;
    }
    assets[i].text = std::move(*text);
  }
  assets[2].text = with_lf_line_ends(std::move(assets[2].text));

  auto source = generated_source(assets, script_hash_source(assets[2].text));
  auto written = source ? write_file(argv[1], *source)
                        : std::expected<void, std::string>(std::unexpected(source.error()));
  if (!written) {
    std::fprintf(stderr, "corvane-embed-assets: %s\n", written.error().c_str());
    return 1;
  }
  return 0;
}
