#pragma once
// The reader's failure texts, in the three families callers see.
#include <string>
#include <string_view>

namespace corvane::zip {

inline std::string invalid_archive(std::string_view reason) {
  return std::string("invalid Zip archive: ").append(reason);
}

inline std::string unsupported_archive(std::string_view reason) {
  return std::string("unsupported Zip archive: ").append(reason);
}

// The bytes end inside a record.
inline std::string truncated_record() {
  return "i/o error: failed to fill whole buffer";
}

}  // namespace corvane::zip
