#pragma once
// Tells the statistics service that an add-on was downloaded.
#include "engine/endpoints.hpp"

namespace corvane {

// The body of every report: the same for every add-on, so nothing about the add-on leaves.
inline constexpr const char* download_event_json = R"({"file":"updater-app"})";

// Posts one download event and waits for the answer. Never fails towards its caller: the answer
// and any failure are ignored, and nothing is retried. The key is sent only over HTTPS, and
// only to the report's own host and port.
void report_download(const Endpoints& endpoints);

}  // namespace corvane
