#pragma once
// The default GLib main context, run by a thread of its own, so that a test can make blocking
// D-Bus calls to objects that live on it.
#include <glib.h>

#include <functional>
#include <future>
#include <thread>

namespace corvane::testing {

class LoopThread {
 public:
  LoopThread()
      : loop_(g_main_loop_new(nullptr, FALSE)), thread_([this] { g_main_loop_run(loop_); }) {}
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;
  ~LoopThread() {
    run([this] { g_main_loop_quit(loop_); });
    thread_.join();
    g_main_loop_unref(loop_);
  }

  // Runs `work` on the loop's thread and waits for it.
  void run(std::function<void()> work) {
    struct Call {
      std::function<void()> work;
      std::promise<void> done;
    } call{std::move(work), {}};
    GSource* idle = g_idle_source_new();
    g_source_set_callback(
        idle,
        [](gpointer data) -> gboolean {
          auto* call = static_cast<Call*>(data);
          call->work();
          call->done.set_value();
          return G_SOURCE_REMOVE;
        },
        &call, nullptr);
    g_source_attach(idle, nullptr);
    g_source_unref(idle);
    call.done.get_future().wait();
  }

 private:
  GMainLoop* loop_;
  std::thread thread_;
};

}  // namespace corvane::testing
