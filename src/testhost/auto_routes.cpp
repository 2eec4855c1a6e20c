/*
 * Exposes one test-host endpoint that runs a single automatic-update pass against the live
 * application, taking the forced flag from the JSON body.
 */
#include <mutex>

#include "auto/auto_cycle.hpp"
#include "testhost/test_host.hpp"

namespace corvane {

void add_auto_routes(httplib::Server& server, TestHost& host) {
  server.Post("/test/auto-cycle",
              [&host](const httplib::Request& request, httplib::Response& response) {
                const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
                // A body that is not an object with a boolean "forced" gets 400 and a sketch of
                // the expected shape.
                if (!body.is_object() || !body.contains("forced") || !body["forced"].is_boolean()) {
                  response.status = 400;
                  response.set_content("{\"forced\": true|false}", "text/plain; charset=utf-8");
                  return;
                }
                // The program's background task runs one pass at a time; so does the host.
                static std::mutex one_pass;
                std::lock_guard turn(one_pass);
                auto_cycle(*host.app, system_clock(), body["forced"].get<bool>());
                response.set_content("null", "application/json");
              });
}

}  // namespace corvane
