#include "base/os_error.hpp"

#include <fmt/format.h>

#include <cstring>

namespace corvane {

std::string os_error_text(int code) {
  char buffer[256];
  // GNU strerror_r returns the message, which may or may not live in the buffer.
  std::string message = strerror_r(code, buffer, sizeof buffer);
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  if (message.empty()) message = fmt::format("Unknown error {}", code);
  return fmt::format("{} (os error {})", message, code);
}

}  // namespace corvane
