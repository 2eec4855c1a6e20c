#pragma once
#include <functional>

namespace corvane::testing {

// Runs `body` in a forked child that has dropped root's rights (to the user "nobody") when the
// tests run as root, so that permission checks apply there as they do for a user. Returns the
// child's exit status (the value `body` returned), or -1 when it did not exit normally.
int run_without_privileges(const std::function<int()>& body);

}  // namespace corvane::testing
