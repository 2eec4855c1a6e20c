#pragma once
#include <string>
#include <system_error>

namespace corvane {

// The text users see for a failed system call: the system's message, then " (os error N)".
std::string os_error_text(int code);
inline std::string os_error_text(const std::error_code& error) {
  return os_error_text(error.value());
}

// The self-update's text for a failed system call: "I/O error: " and the text above.
inline std::string io_error_text(int code) {
  return "I/O error: " + os_error_text(code);
}

}  // namespace corvane
