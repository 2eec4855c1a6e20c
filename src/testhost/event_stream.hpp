#pragma once
// The test host's application events: every page listening on GET /events gets each event as
// one server-sent event ("event: NAME", "data: PAYLOAD").
#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace corvane {

class EventStream {
 public:
  void publish(std::string_view name, std::string_view payload_json);
  // Answers GET /events: a stream that stays open until the client goes away or the host stops.
  void serve(httplib::Response& response);
  // Ends every stream once it has sent the events published so far.
  void close_all();

 private:
  struct Listener {
    std::deque<std::string> pending;  // whole event blocks, ready to send
    bool closed = false;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::list<std::shared_ptr<Listener>> listeners_;
};

}  // namespace corvane
