#include "testhost/event_stream.hpp"

#include <fmt/format.h>

#include <chrono>

namespace corvane {

void EventStream::publish(std::string_view name, std::string_view payload_json) {
  // A payload is compact JSON, one line; a stray line end would still be split into data lines.
  std::string block = fmt::format("event: {}\n", name);
  std::size_t start = 0;
  while (true) {
    const std::size_t end = payload_json.find('\n', start);
    block += fmt::format("data: {}\n", payload_json.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  block += '\n';
  std::lock_guard lock(mutex_);
  for (auto& listener : listeners_) listener->pending.push_back(block);
  changed_.notify_all();
}

void EventStream::close_all() {
  std::lock_guard lock(mutex_);
  for (auto& listener : listeners_) listener->closed = true;
  changed_.notify_all();
}

void EventStream::serve(httplib::Response& response) {
  auto listener = std::make_shared<Listener>();
  {
    std::lock_guard lock(mutex_);
    listeners_.push_back(listener);
  }
  response.set_header("Cache-Control", "no-store");
  response.set_chunked_content_provider(
      "text/event-stream",
      [this, listener](std::size_t, httplib::DataSink& sink) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(15),
                          [&] { return listener->closed || !listener->pending.empty(); });
        // A closed stream still sends what was published before, as the program's window gets
        // the events sent before the program ends.
        if (listener->pending.empty()) {
          if (listener->closed) return false;
          lock.unlock();
          return sink.write(": keep-alive\n\n", 14);
        }
        std::string block = std::move(listener->pending.front());
        listener->pending.pop_front();
        lock.unlock();
        return sink.write(block.data(), block.size());
      },
      [this, listener](bool) {
        std::lock_guard lock(mutex_);
        listeners_.remove(listener);
      });
}

}  // namespace corvane
