#pragma once
// The store of trusted CA certificates that the HTTP client's TLS connections verify against.
// Every certificate is read when the store is built and nothing is added afterwards: requests on
// many threads verify against one store at once, and OpenSSL's on-demand folder lookup would
// write into it while others read.
#include <openssl/types.h>

#include <memory>
#include <optional>
#include <string>

namespace corvane::http {

struct TrustSources {
  std::string bundle;         // a PEM file of CA certificates; empty for none
  std::string folder;         // a folder of CA certificates under their hash names ("1a2b3c4d.0")
  std::string extra_ca_file;  // a PEM CA trusted besides them; empty for none
};

// What curl trusts by default (its CA bundle and CA folder), plus `extra_ca_file`.
TrustSources default_trust_sources(std::string extra_ca_file);

// The bundle, or the folder's certificates where no bundle can be read, plus the extra CA.
// A null store when neither source can be read and there is no extra CA (curl's own defaults
// then stay in charge); nothing when the extra CA cannot be read, so that a request fails rather
// than trusting less than intended.
std::optional<std::shared_ptr<X509_STORE>> load_trust_store(const TrustSources& sources);

// The store that the requests running now share (net/curl_send.cpp), loaded with the settings of
// now if there is none for them, and kept while the result lives.
std::shared_ptr<const void> keep_shared_trust_store();

}  // namespace corvane::http
