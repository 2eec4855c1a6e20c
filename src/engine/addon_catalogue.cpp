/*
 * Fetches the add-on catalogue and turns it into AddonManifestEntry records. fetch_catalogue sends
 * one request to the catalogue URL and hands the body to the JSON reader, which calls read_value
 * for each entry; transport failures and unreadable bodies become two distinct messages.
 */
#include "engine/addon_catalogue.hpp"

#include <fmt/format.h>

#include "base/http_client.hpp"

namespace corvane {

json::Status read_value(const json::Value& value, AddonManifestEntry& out) {
  using json::WhenMissing;
  // id, name, author, source and toc_folder are required; the three source-specific fields use
  // WhenMissing::absent_in_object, while sub_folders, standalone and forever keep their defaults
  // when missing.
  return json::read_record(
      value, {
                 json::field("id", out.id, WhenMissing::error),
                 json::field("name", out.name, WhenMissing::error),
                 json::field("author", out.author, WhenMissing::error),
                 json::field("source", out.source, WhenMissing::error),
                 json::field("version_url", out.version_url, WhenMissing::absent_in_object),
                 json::field("github_repo", out.github_repo, WhenMissing::absent_in_object),
                 json::field("zip_name", out.zip_name, WhenMissing::absent_in_object),
                 json::field("toc_folder", out.toc_folder, WhenMissing::error),
                 json::field("sub_folders", out.sub_folders, WhenMissing::keep_default),
                 json::field("standalone", out.standalone, WhenMissing::keep_default),
                 json::field("forever", out.forever, WhenMissing::keep_default),
             });
}

std::expected<std::vector<AddonManifestEntry>, std::string> fetch_catalogue(
    const Endpoints& endpoints) {
  http::Request request;
  request.url = endpoints.catalogue_url;
  auto response = http::send(request);
  if (!response) {
    const http::Failure& failure = response.error();
    // A body that broke off counts as an invalid list rather than a failed fetch; the status code
    // is never checked, so any status whose body reads as a catalogue is accepted.
    if (failure.step == http::FailedStep::body)
      return std::unexpected(fmt::format("Invalid addon list: {}", failure.text));
    return std::unexpected(fmt::format("Failed to fetch addon list: {}", failure.text));
  }
  // The reader's own diagnosis stays out of the message.
  auto catalogue = json::read_document<std::vector<AddonManifestEntry>>(response->body);
  if (!catalogue)
    return std::unexpected(fmt::format("Invalid addon list: {}", http::decode_error_text));
  return std::move(*catalogue);
}

}  // namespace corvane
