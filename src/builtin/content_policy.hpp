#pragma once
// The page's content security policy as configured: four directives, no script directive (the
// shell adds that when it serves the page, see served_policy).
#include <string>
#include <string_view>

namespace corvane {

// Scheme, host and port of `url` ("https://host:8443/a/b" gives "https://host:8443").
std::string url_origin(std::string_view url);

// default-src, connect-src (the catalogue's origin, the GitHub API's origin, the GitHub web and
// asset hosts), style-src and img-src, in this order.
std::string configured_policy(std::string_view catalogue_url, std::string_view github_api_url);

}  // namespace corvane
