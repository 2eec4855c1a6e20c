#pragma once
#include <sys/types.h>

namespace corvane::testing {

// The id of a child that has just ended and been reaped: no process has it now, and the system
// hands it out again only after it has gone through the others.
pid_t ended_process_id();

}  // namespace corvane::testing
