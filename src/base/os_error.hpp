#pragma once
#include <string>
#include <system_error>

namespace corvane {

// The text users see for a failed system call: the system's message, then " (os error N)".
std::string os_error_text(int code);
inline std::string os_error_text(const std::error_code& error) {
  return os_error_text(error.value());
}

}  // namespace corvane
