#pragma once
// The program's own update: the release manifest, the signed installer and its start. The page's
// banner and the automatic pass both go through this one interface.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace corvane {

// A release newer than the running program, as the check found it.
struct UpdateOffer {
  std::string version;               // the release's
  std::string current_version;       // the running program's
  std::optional<std::string> date;   // `pub_date` as the manifest gives it (RFC 3339)
  std::optional<std::string> notes;  // `notes`
  std::string download_url;
  std::string signature;    // Base64 of the minisign signature file
  nlohmann::json manifest;  // as received
};

// Progress of one download; every member may be empty.
struct DownloadProgress {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> chunk;
  std::function<void()> finished;
};

class SelfUpdater {
 public:
  virtual ~SelfUpdater() = default;
  // Nothing when no newer release is offered; an error text when the manifest cannot be had.
  virtual std::expected<std::optional<UpdateOffer>, std::string> check() = 0;
  // Downloads the offer's installer, verifies its signature and starts it. In the program a
  // successful start ends the process with status 0 and this never returns.
  virtual std::expected<void, std::string> download_and_install(
      const UpdateOffer& offer, const DownloadProgress& progress) = 0;
};

// Builds an updater from the built-in settings (or a tool's own), or names why it cannot be.
using UpdaterFactory = std::function<std::expected<std::unique_ptr<SelfUpdater>, std::string>()>;

}  // namespace corvane
