#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "builtin/builtin_config.hpp"
#include "support/temp_dir.hpp"

namespace corvane {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

std::string ui_file(std::string_view name) {
  return read_text(std::filesystem::path(CORVANE_UI_DIR) / name);
}

std::string crlf_to_lf(std::string text) {
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

// Computed with OpenSSL, independently of the embedding tool's own hashing.
std::string expected_hash_source(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  unsigned char base64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
  return fmt::format("'sha256-{}'", reinterpret_cast<const char*>(base64));
}

TEST(PageAssets, TableHoldsTheThreePageFilesWithTheirMediaTypes) {
  const AssetTable& table = embedded_assets();
  ASSERT_EQ(table.files.size(), 3u);
  const std::pair<std::string_view, std::string_view> expected[] = {
      {"/index.html", "text/html"}, {"/style.css", "text/css"}, {"/app.js", "text/javascript"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(table.files[i].key, expected[i].first);
    EXPECT_EQ(table.files[i].media_type, expected[i].second);
  }
}

TEST(PageAssets, EachAssetDecompressesToItsSourceFile) {
  const std::pair<std::string_view, std::string> cases[] = {
      {"/index.html", ui_file("index.html")},
      {"/style.css", ui_file("style.css")},
      {"/app.js", crlf_to_lf(ui_file("app.js"))}};
  const BuiltinConfig config = assemble_builtins(embedded_assets());
  for (const auto& [key, source] : cases) {
    SCOPED_TRACE(key);
    const PageAsset* asset = config.asset(key);
    ASSERT_NE(asset, nullptr);
    EXPECT_LT(asset->brotli.size(), source.size() + 16) << "stored compressed";
    EXPECT_EQ(decompress_asset(*asset), source);
  }
}

TEST(PageAssets, ScriptHashIsThatOfTheBuiltScriptWithLfLineEnds) {
  const std::string hash = embedded_assets().script_hash;
  EXPECT_EQ(hash, expected_hash_source(crlf_to_lf(ui_file("app.js"))));
  EXPECT_EQ(hash.size(), std::string("'sha256-'").size() + 44);
}

TEST(PageAssets, DamagedStreamsAreRefused) {
  // The asset points into the configuration, which must outlive it.
  const BuiltinConfig config = assemble_builtins(embedded_assets());
  const PageAsset* script = config.asset("/app.js");
  ASSERT_NE(script, nullptr);
  const std::vector<std::uint8_t> whole(script->brotli.begin(), script->brotli.end());
  std::vector<std::uint8_t> trailing = whole;
  trailing.push_back(0);
  const std::vector<std::uint8_t> cases[] = {
      {whole.begin(), whole.end() - 1}, trailing, {}, {0xff, 0xff, 0xff, 0xff}};
  for (const auto& bytes : cases) {
    SCOPED_TRACE(bytes.size());
    EXPECT_EQ(decompress_asset(PageAsset{"/app.js", "text/javascript", bytes}), std::nullopt);
  }
}

// Runs the embedding tool on a page of its own and reads the hash from the generated source.
class EmbeddingTool : public ::testing::Test {
 protected:
  std::string hash_of_built_script(std::string_view script) {
    write_text(folder_ / "index.html", "<!doctype html>");
    write_text(folder_ / "style.css", "body{}");
    write_text(folder_ / "app.js", script);
    const auto output = folder_ / "assets.cpp";
    const std::string command =
        fmt::format("'{}' '{}' '{}' '{}' '{}'", CORVANE_EMBED_ASSETS, output.string(),
                    (folder_ / "index.html").string(), (folder_ / "style.css").string(),
                    (folder_ / "app.js").string());
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::smatch match;
    const std::string source = read_text(output);
    if (!std::regex_search(source, match, std::regex("'sha256-[A-Za-z0-9+/=]{44}'"))) return {};
    return match.str();
  }

  TempDir folder_;
};

TEST_F(EmbeddingTool, ChangedScriptChangesTheHash) {
  const std::string first = hash_of_built_script("console.log(1);\n");
  const std::string second = hash_of_built_script("console.log(2);\n");
  EXPECT_EQ(first, expected_hash_source("console.log(1);\n"));
  EXPECT_EQ(second, expected_hash_source("console.log(2);\n"));
  EXPECT_NE(first, second);
}

TEST_F(EmbeddingTool, HashIsTakenAfterCrlfBecomesLf) {
  EXPECT_EQ(hash_of_built_script("a();\r\nb();\r\n"), expected_hash_source("a();\nb();\n"));
  // A carriage return on its own is no line end of that kind and stays.
  EXPECT_EQ(hash_of_built_script("a();\rb();"), expected_hash_source("a();\rb();"));
}

}  // namespace
}  // namespace corvane
