#pragma once
// Test builds only: with CORVANE_TEST_TRACE naming a file, one line per page call is appended
// to it ("call OP COMMAND ARGS"), so that tests see what reached the program. Elsewhere a no-op.
#include <string_view>

namespace corvane {

void trace_for_tests(std::string_view line);

}  // namespace corvane
