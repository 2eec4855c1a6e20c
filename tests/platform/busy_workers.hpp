#pragma once
// GLib's shared worker threads kept busy, as a loaded machine keeps them waiting for a CPU: work
// handed to them meanwhile (such as libdbusmenu-glib's bus lookup, which GLib finishes on one of
// them) waits. GLib has ten such threads and adds another only once all of them have been busy
// for a while (100 ms at first), so this holds ten.
#include <gio/gio.h>

#include <latch>
#include <memory>

namespace corvane::testing {

class BusyWorkers {
 public:
  BusyWorkers() : gate_(std::make_shared<Gate>()) {
    for (int i = 0; i < workers; ++i) {
      GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
      g_task_set_task_data(task, new std::shared_ptr<Gate>(gate_),
                           [](gpointer data) { delete static_cast<std::shared_ptr<Gate>*>(data); });
      g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
        Gate& gate = **static_cast<std::shared_ptr<Gate>*>(data);
        gate.started.count_down();
        gate.released.wait();
        g_task_return_boolean(task, TRUE);
      });
      g_object_unref(task);
    }
    gate_->started.wait();
  }
  BusyWorkers(const BusyWorkers&) = delete;
  BusyWorkers& operator=(const BusyWorkers&) = delete;
  ~BusyWorkers() { gate_->released.count_down(); }

 private:
  static constexpr int workers = 10;
  struct Gate {
    std::latch started{workers};
    std::latch released{1};
  };
  std::shared_ptr<Gate> gate_;
};

}  // namespace corvane::testing
