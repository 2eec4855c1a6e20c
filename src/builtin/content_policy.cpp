/*
 * Builds the content security policy text, both the configured policy and the one served with the
 * page.
 */
#include "builtin/content_policy.hpp"

#include <fmt/format.h>

#include "builtin/builtin_config.hpp"

namespace corvane {

std::string url_origin(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const std::string_view scheme = url.substr(0, scheme_end);
  std::string_view authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // The last '@' counts, so user information that itself contains '@' is dropped whole.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  return fmt::format("{}://{}", scheme, authority);
}

std::string configured_policy(std::string_view catalogue_url, std::string_view github_api_url) {
  return fmt::format(
      "default-src 'self'; connect-src {} {} https://github.com "
      "https://objects.githubusercontent.com; "
      "style-src 'self' 'unsafe-inline'; img-src 'self' data:",
      url_origin(catalogue_url), url_origin(github_api_url));
}

// The script directive goes last, so that the four configured directives keep their order and
// their text.
std::string served_policy(const BuiltinConfig& config, std::string_view extra_script_sources) {
  // Empty sources are skipped, so no stray space is added. With only a script hash the result ends
  // "script-src 'self' 'sha256-…'".
  std::string policy = fmt::format("{}; script-src 'self'", config.content_security_policy);
  for (std::string_view source :
       {std::string_view(config.assets.script_hash), extra_script_sources})
    if (!source.empty()) fmt::format_to(std::back_inserter(policy), " {}", source);
  return policy;
}

}  // namespace corvane
