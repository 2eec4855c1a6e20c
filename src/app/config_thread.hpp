#pragma once
// The built-in configuration, assembled on a thread of its own with an 8 MiB stack while the
// main thread waits.
#include "builtin/builtin_config.hpp"

namespace corvane {

// Ends the process with status 101 when the thread cannot be started or the assembly fails,
// with the diagnostics on the error stream.
BuiltinConfig assemble_on_own_thread(const AssetTable& assets);

}  // namespace corvane
