/*
 * Turns an update endpoint's JSON body into a ReleaseManifest and picks the download for this
 * platform. read_release_manifest parses the body, fills the record through the read_value
 * overloads, then checks the version as a semantic version and the date as RFC 3339. pick_download
 * takes the result together with the candidate platform keys from update_target and returns a URL
 * and signature pair.
 */
#include "updater/release_manifest.hpp"

#include <fmt/format.h>

#include "base/http_client.hpp"
#include "base/json_reader.hpp"
#include "updater/rfc3339.hpp"

namespace corvane {

json::Status read_value(const json::Value& value, PlatformEntry& out) {
  using json::WhenMissing;
  return json::read_record(
      value, {
                 json::field("url", out.url, WhenMissing::absent_in_object),
                 json::field("signature", out.signature, WhenMissing::absent_in_object),
             });
}

// Only `version` uses WhenMissing::error; every other field is optional, and pick_download checks
// later whether a usable download exists.
json::Status read_value(const json::Value& value, ReleaseManifest& out) {
  using json::WhenMissing;
  return json::read_record(
      value, {
                 json::field("version", out.version_text, WhenMissing::error),
                 json::field("notes", out.notes, WhenMissing::absent_in_object),
                 json::field("pub_date", out.pub_date, WhenMissing::absent_in_object),
                 json::field("platforms", out.platforms, WhenMissing::absent_in_object),
                 json::field("url", out.url, WhenMissing::absent_in_object),
                 json::field("signature", out.signature, WhenMissing::absent_in_object),
             });
}

std::expected<ReleaseManifest, std::string> read_release_manifest(std::string_view body) {
  auto parsed = json::parse(body);
  // The body must parse as JSON and its top level must be an object; otherwise the HTTP layer's
  // decode error text is returned.
  if (!parsed || parsed->kind != json::Value::Kind::object)
    return std::unexpected(std::string(http::decode_error_text));
  ReleaseManifest manifest;
  if (!read_value(*parsed, manifest)) return std::unexpected(std::string(http::decode_error_text));
  // version_text is kept alongside the parsed version because the offer reports the text as given.
  auto version = parse_semantic_version(manifest.version_text);
  if (!version)
    return std::unexpected(fmt::format("invalid value for `version`: {}", manifest.version_text));
  manifest.version = std::move(*version);
  // The date is validated only when it is present.
  if (manifest.pub_date && !is_rfc3339_date_time(*manifest.pub_date))
    return std::unexpected(fmt::format("invalid value for `pub_date`: {}", *manifest.pub_date));
  return manifest;
}

std::expected<ReleaseDownload, std::string> pick_download(const ReleaseManifest& manifest,
                                                          const std::vector<std::string>& keys) {
  // The top-level url and signature are consulted only when `platforms` is absent; if `platforms`
  // is present they are ignored.
  if (!manifest.platforms) {
    if (!manifest.url)
      return std::unexpected(std::string("the `url` field was not set on the updater response"));
    if (!manifest.signature) {
      return std::unexpected(
          std::string("the `signature` field was not set on the updater response"));
    }
    return ReleaseDownload{*manifest.url, *manifest.signature};
  }
  for (const std::string& key : keys) {
    auto entry = manifest.platforms->find(key);
    // An entry that lacks either its url or its signature is skipped, and the next key is tried.
    if (entry != manifest.platforms->end() && entry->second.url && entry->second.signature)
      return ReleaseDownload{*entry->second.url, *entry->second.signature};
  }
  // For keys "linux-x86_64-deb" and "linux-x86_64" the message lists "linux-x86_64-deb",
  // "linux-x86_64".
  std::string tried;
  for (const std::string& key : keys)
    tried += fmt::format("{}\"{}\"", tried.empty() ? "" : ", ", key);
  return std::unexpected(fmt::format(
      "None of the fallback platforms `[{}]` were found in the response `platforms` object",
      tried));
}

}  // namespace corvane
