#pragma once
// A private D-Bus session bus for the tray's tests: one dbus-daemon per test process, started at
// first use (DBUS_SESSION_BUS_ADDRESS then points at it) and stopped when the tests end.
#include <string>

namespace corvane::testing {

const std::string& private_session_bus();

}  // namespace corvane::testing
