#pragma once
// The test host's transport of window.corvane: a script that turns each bridge call into an HTTP
// request to this host and its application events into an EventSource on /events.
#include <string_view>

namespace corvane {

// The script's text, inserted into the served index.html before the page's own script.
std::string_view page_bridge_script();

}  // namespace corvane
