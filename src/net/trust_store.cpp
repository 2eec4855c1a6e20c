#include "net/trust_store.hpp"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <filesystem>
#include <string_view>

namespace corvane::http {
namespace {

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// "1a2b3c4d.0": the names under which a hashed folder holds its certificates (its CRLs are
// named ".r0" and are not used for verification here).
bool is_certificate_hash_name(std::string_view name) {
  if (name.size() < 10 || name[8] != '.') return false;
  const std::string_view hash = name.substr(0, 8);
  const std::string_view number = name.substr(9);
  return std::all_of(hash.begin(), hash.end(), is_hex_digit) &&
         std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reads each certificate of the folder now, where OpenSSL's folder lookup would read them one at
// a time into the store while connections verify against it.
bool load_folder(X509_STORE* store, const std::string& folder) {
  std::error_code error;
  bool loaded = false;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (is_certificate_hash_name(entry.path().filename().string()))
      loaded |= X509_STORE_load_file(store, entry.path().c_str()) == 1;
  }
  return loaded;
}

}  // namespace

TrustSources default_trust_sources(std::string extra_ca_file) {
  TrustSources sources{.bundle = {}, .folder = {}, .extra_ca_file = std::move(extra_ca_file)};
  CURL* probe = curl_easy_init();
  if (probe == nullptr) return sources;
  const char* bundle = nullptr;
  const char* folder = nullptr;
  curl_easy_getinfo(probe, CURLINFO_CAINFO, &bundle);
  curl_easy_getinfo(probe, CURLINFO_CAPATH, &folder);
  if (bundle != nullptr) sources.bundle = bundle;
  if (folder != nullptr) sources.folder = folder;
  curl_easy_cleanup(probe);
  return sources;
}

std::optional<std::shared_ptr<X509_STORE>> load_trust_store(const TrustSources& sources) {
  std::shared_ptr<X509_STORE> store(X509_STORE_new(), X509_STORE_free);
  if (!store) return std::nullopt;
  // The file lookup reads the whole file when it is added and looks nothing up later.
  bool loaded =
      !sources.bundle.empty() && X509_STORE_load_file(store.get(), sources.bundle.c_str()) == 1;
  if (!loaded && !sources.folder.empty()) loaded = load_folder(store.get(), sources.folder);
  if (!sources.extra_ca_file.empty() &&
      X509_STORE_load_file(store.get(), sources.extra_ca_file.c_str()) != 1)
    return std::nullopt;
  if (!loaded && sources.extra_ca_file.empty()) return std::shared_ptr<X509_STORE>();
  return store;
}

}  // namespace corvane::http
