#include "app/page_files.hpp"

#include <glib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace corvane {
namespace {

using nlohmann::json;

// WebKit runs the shell's injected bridge script and its event deliveries outside the page's
// policy (they are not page content), so the policy needs no source for them.
constexpr std::string_view shell_script_sources = "";

std::string base64(std::string_view bytes) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string result(text);
  g_free(text);
  return result;
}

json file_entry(std::string_view path, std::string_view media_type, const std::string& body,
                const std::string& policy) {
  return json{
      {"path", path}, {"media_type", media_type}, {"policy", policy}, {"body", base64(body)}};
}

#ifdef CORVANE_TEST_HOOKS
// Test builds only: CORVANE_TEST_PAGE names a folder whose index.html, style.css and app.js
// replace the built-in page, served with the built-in policy.
std::optional<json> test_page(const BuiltinConfig& config) {
  const char* folder = std::getenv("CORVANE_TEST_PAGE");
  if (folder == nullptr || *folder == '\0') return std::nullopt;
  json files = json::array();
  const std::pair<const char*, const char*> names[] = {
      {"/index.html", "text/html"}, {"/style.css", "text/css"}, {"/app.js", "text/javascript"}};
  for (const auto& [path, media_type] : names) {
    std::ifstream in(std::string(folder) + path, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    const bool index = std::string_view(path) == "/index.html";
    files.push_back(file_entry(path, media_type, body.str(),
                               index ? served_policy(config, shell_script_sources) : ""));
  }
  return files;
}
#endif

}  // namespace

json page_files(const BuiltinConfig& config) {
#ifdef CORVANE_TEST_HOOKS
  if (auto files = test_page(config)) return *files;
#endif
  json files = json::array();
  for (const PageAsset& asset : config.assets.files) {
    auto body = decompress_asset(asset);
    if (!body) continue;
    const bool index = asset.key == "/index.html";
    files.push_back(file_entry(asset.key, asset.media_type, *body,
                               index ? served_policy(config, shell_script_sources) : ""));
  }
  return files;
}

}  // namespace corvane
