#pragma once
// The settings the program carries inside itself: identity, the window description, the page's
// content security policy, the self-update settings, the shell operations the page may call,
// the default icon and the page files. Built once at start-up, read-only afterwards.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct WindowDescription {
  std::string label = "main";
  std::string page = "index.html";
  bool create_at_start = false;
  std::string title = "Corvane Updater";
  int width = 500;  // logical pixels, inner size
  int height = 500;
  bool centred = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool decorations = true;
  bool focus = true;
};

// One page file: its key ("/index.html"), its media type and its bytes as one Brotli stream.
struct PageAsset {
  std::string_view key;
  std::string_view media_type;
  std::span<const std::uint8_t> brotli;
};

struct AssetTable {
  std::vector<PageAsset> files;
  // 'sha256-…' (quotes included): the hash source of app.js with LF line ends, for index.html.
  std::string script_hash;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of a two-line minisign public-key file
  std::string windows_install_mode = "quiet";
};

// One area of shell operations and the operations granted in it, each by its permission name
// ("dialog:open", "event:listen", …).
struct PermissionArea {
  std::string_view area;
  std::vector<std::string_view> operations;
};

struct Icon {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;  // width × height × 4 bytes, rows top to bottom
};

struct BuiltinConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::vector<WindowDescription> windows;
  std::string content_security_policy;  // as configured, without the script hash
  UpdaterSettings updater;
  std::vector<PermissionArea> permissions;  // granted to the window labelled "main" only
  Icon default_icon;
  AssetTable assets;

  // Whether a page in the window `window_label` may call the shell operation `operation`.
  bool permits(std::string_view window_label, std::string_view operation) const;
  const PageAsset* asset(std::string_view key) const;
};

// The page files and their hash as this build embedded them.
const AssetTable& embedded_assets();

// The one built-in configuration; `assets` is what start-up hands over (embedded_assets()).
BuiltinConfig assemble_builtins(const AssetTable& assets);

// The asset's bytes as served; nothing when the stream is damaged.
std::optional<std::string> decompress_asset(const PageAsset& asset);

// The policy sent with index.html: the configured one with `script-src 'self'`, the page
// script's hash and `extra_script_sources` (the hashes or nonces of the shell's own scripts).
std::string served_policy(const BuiltinConfig& config, std::string_view extra_script_sources);

}  // namespace corvane
