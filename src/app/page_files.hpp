#pragma once
// The page files as the window process serves them: each decompressed, with its media type and,
// for index.html, the content security policy.
#include <nlohmann/json.hpp>

#include "builtin/builtin_config.hpp"

namespace corvane {

// A JSON array of {path, media_type, policy, body (Base64)}; a file whose stream is damaged is
// left out (the page then fails to load it).
nlohmann::json page_files(const BuiltinConfig& config);

}  // namespace corvane
