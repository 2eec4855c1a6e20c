/*
 * Answers POST /invoke/NAME by handing the body to handle_invoke and blocking until it replies. A
 * reply becomes 200 with JSON, a rejection or unknown command becomes 422 with text, and a
 * malformed JSON body becomes 400. Both the regular route and the pre-routing handler for bodiless
 * requests share one answer path.
 */
#include <future>
#include <mutex>

#include "commands/invoke.hpp"
#include "testhost/test_host.hpp"

namespace corvane {
namespace {

InvokeArgs args_of(const httplib::Request& request) {
  // An empty body gives default arguments, whatever its Content-Type says.
  if (request.body.empty()) return InvokeArgs{};
  const std::string type = request.get_header_value("Content-Type");
  // A body is read as JSON only for exactly this type or this type with parameters after ';'. Any
  // other type, or none, passes the body through as raw bytes.
  if (type == "application/json" || type.starts_with("application/json;"))
    return InvokeArgs::json(request.body);
  return InvokeArgs::bytes(request.body);
}

void answer(AppContext& app, const std::string& name, const httplib::Request& request,
            httplib::Response& response) {
  InvokeArgs args = args_of(request);
  // Checked before taking the event-loop lock, so malformed JSON never reaches a command.
  if (args.kind == InvokeArgs::Kind::json && !nlohmann::json::accept(args.data)) {
    response.status = 400;
    response.set_content("the body is not a JSON text", "text/plain; charset=utf-8");
    return;
  }

  std::promise<std::expected<std::string, std::string>> answered;
  auto result = answered.get_future();
  // respond may run later on another thread. result.get() below keeps `answered` alive until it is
  // set.
  auto respond = [&answered](std::expected<std::string, std::string> reply) {
    answered.set_value(std::move(reply));
  };
  // The program runs the short commands on its one event-loop thread, never two at once.
  static std::mutex event_loop;
  // The function-local static is shared by every request. It is held only while handle_invoke
  // starts the command and is released before waiting, so a slow reply does not hold up other
  // calls.
  std::unique_lock turn(event_loop);
  const bool handled = handle_invoke(app, name, std::move(args), respond);
  turn.unlock();
  // When the command is unknown, nothing is waited on and the 422 body comes from
  // command_not_found.
  if (!handled) {
    response.status = 422;
    response.set_content(command_not_found(name), "text/plain; charset=utf-8");
    return;
  }
  auto reply = result.get();
  if (reply) {
    response.status = 200;
    response.set_content(*reply, "application/json");
  } else {
    response.status = 422;
    response.set_content(reply.error(), "text/plain; charset=utf-8");
  }
}

}  // namespace

void add_invoke_routes(httplib::Server& server, TestHost& host) {
  AppContext& app = *host.app;
  server.Post(R"(/invoke/(.*))",
              [&app](const httplib::Request& request, httplib::Response& response) {
                answer(app, request.matches[1], request, response);
              });
  // A request without Content-Length or Transfer-Encoding has no body, yet the HTTP library would
  // wait for one until the client closes the connection: such a call is answered before that.
  server.set_pre_routing_handler(
      [&app](const httplib::Request& request, httplib::Response& response) {
        constexpr std::string_view prefix = "/invoke/";
        // Only bodiless POSTs under /invoke/ are taken here; every other request continues to
        // normal routing.
        if (request.method != "POST" || !request.path.starts_with(prefix) ||
            request.has_header("Content-Length") || request.has_header("Transfer-Encoding"))
          return httplib::Server::HandlerResponse::Unhandled;
        answer(app, request.path.substr(prefix.size()), request, response);
        return httplib::Server::HandlerResponse::Handled;
      });
}

}  // namespace corvane
