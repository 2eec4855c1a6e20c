/*
 * Routes the test host's HTTP requests onto the program's operations and shell. /bridge/NAME
 * forwards a JSON body as one operation call on the "main" window and blocks until its callback
 * answers; /events streams published events; the /test routes queue folder picks, emit events and
 * report the restart count.
 */
#include <future>

#include "testhost/test_host.hpp"

namespace corvane {
namespace {

using nlohmann::json;

// Success maps to 200 with the JSON answer; failure maps to 422 with the error as plain text.
void reply_with(httplib::Response& response, const OpAnswer& answer) {
  if (answer) {
    response.status = 200;
    response.set_content(answer->dump(), "application/json");
  } else {
    response.status = 422;
    response.set_content(answer.error(), "text/plain; charset=utf-8");
  }
}

}  // namespace

void add_bridge_routes(httplib::Server& server, TestHost& host) {
  server.Post(R"(/bridge/(.*))",
              [&host](const httplib::Request& request, httplib::Response& response) {
                json args = json::object();
                // An empty body means an empty argument object, so commands without arguments need
                // no body.
                if (!request.body.empty()) {
                  args = json::parse(request.body, nullptr, false);
                  if (args.is_discarded()) {
                    response.status = 400;
                    response.set_content("the body is not a JSON text", "text/plain; charset=utf-8");
                    return;
                  }
                }
                // The operation answers through a callback; the future lets the handler wait on
                // that answer before replying.
                std::promise<OpAnswer> answered;
                auto result = answered.get_future();
                host.operations->call("main", request.matches[1].str(), args,
                                      [&answered](OpAnswer answer) {
                                        answered.set_value(std::move(answer));
                                      });
                OpAnswer answer = result.get();
                // A call that the page marked waits for this event, so that every event the call
                // caused has reached the page before its promise settles.
                if (request.has_header("X-Bridge-Call"))
                  host.events.publish(
                      "bridge-answered",
                      json{{"call", request.get_header_value("X-Bridge-Call")}}.dump());
                reply_with(response, answer);
              });
  server.Get("/events", [&host](const httplib::Request&, httplib::Response& response) {
    host.events.serve(response);
  });

  server.Post("/test/folder-picks", [&host](const httplib::Request& request,
                                            httplib::Response& response) {
    json picks = json::parse(request.body, nullptr, false);
    if (!picks.is_array()) {
      response.status = 400;
      response.set_content("a JSON array of paths or nulls", "text/plain; charset=utf-8");
      return;
    }
    // Each entry queues one pick in array order: a string becomes that path, and anything else,
    // null included, queues an empty pick.
    for (const json& pick : picks)
      host.shell.queue_folder_pick(pick.is_string() ? std::optional(pick.get<std::string>())
                                                    : std::nullopt);
    response.set_content("null", "application/json");
  });
  server.Post("/test/emit", [&host](const httplib::Request& request, httplib::Response& response) {
    json event = json::parse(request.body, nullptr, false);
    if (!event.is_object() || !event.contains("event") || !event["event"].is_string()) {
      response.status = 400;
      response.set_content("{\"event\": NAME, \"payload\": VALUE}", "text/plain; charset=utf-8");
      return;
    }
    // A missing payload is sent as JSON null; the payload travels as its serialised text.
    host.shell.emit_event(event["event"].get<std::string>(),
                          event.value("payload", json(nullptr)).dump());
    response.set_content("null", "application/json");
  });
  server.Get("/test/restarts", [&host](const httplib::Request&, httplib::Response& response) {
    // Answers {"count": N} with the shell's restart count.
    response.set_content(json{{"count", host.shell.restarts()}}.dump(), "application/json");
  });
}

}  // namespace corvane
