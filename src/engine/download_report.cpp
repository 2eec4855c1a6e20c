#include "engine/download_report.hpp"

#include <fmt/format.h>

#include "base/http_client.hpp"

namespace corvane {

void report_download(const Endpoints& endpoints) {
  // The key rides in the headers, so it goes only where the report was sent: a plain http URL,
  // or a redirect to plain http or to another host or port, fails the report.
  http::Request request{
      .method = "POST",
      .url = endpoints.stats_url,
      .headers = {{"apikey", endpoints.stats_key},
                  {"Authorization", fmt::format("Bearer {}", endpoints.stats_key)},
                  {"Content-Type", "application/json"}},
      .body = download_event_json,
      .https_only = true,
      .same_origin_only = true,
      .body_limit = 0,  // nothing of the answer is kept
      .kind = http::RequestKind::report,
  };
  (void)http::send(request);
}

}  // namespace corvane
