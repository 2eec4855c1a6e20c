/*
 * Builds the built-in configuration on a thread with an 8 MiB stack while the caller waits; the
 * result comes back through an Assembly record on the caller's stack, and any failure ends the
 * process with status 101.
 */
#include "app/config_thread.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <cstdio>
#include <exception>
#include <optional>

#include "app/program_shell.hpp"
#include "base/os_error.hpp"

namespace corvane {
namespace {

// 8 << 20 is 8,388,608 bytes.
constexpr std::size_t config_stack_size = 8u << 20;

struct Assembly {
  const AssetTable* assets;
  std::optional<BuiltinConfig> config;
};

// An exception is reported here and leaves config empty, which the caller treats as failure.
void* assemble(void* data) {
  auto* assembly = static_cast<Assembly*>(data);
  try {
    assembly->config = assemble_builtins(*assembly->assets);
  } catch (const std::exception& failure) {
    std::fputs(fmt::format("the configuration thread failed: {}\n", failure.what()).c_str(),
               stderr);
  }
  return nullptr;
}

[[noreturn]] void fail(const std::string& text) {
  std::fputs((text + "\n").c_str(), stderr);
  ProgramShell::end_now(101);
}

}  // namespace

BuiltinConfig assemble_on_own_thread(const AssetTable& assets) {
  Assembly assembly{&assets, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int started = pthread_attr_setstacksize(&attributes, config_stack_size);
  pthread_t thread;
  // The thread is created only if the stack size was accepted, so started holds the first error.
  if (started == 0) started = pthread_create(&thread, &attributes, &assemble, &assembly);
  pthread_attr_destroy(&attributes);
  if (started != 0)
    fail(fmt::format("unable to create thread with 8MiB stack: {}", os_error_text(started)));
  // Until this join, the thread may still be writing assembly.
  pthread_join(thread, nullptr);
  if (!assembly.config) fail("building the built-in configuration failed");
  return std::move(*assembly.config);
}

}  // namespace corvane
