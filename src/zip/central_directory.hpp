#pragma once
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "zip/end_records.hpp"
#include "zip/entry_record.hpp"

namespace corvane::zip {

// Reads every central header, its extra fields and the local header it points to. Entries whose
// bytes overlap are refused.
std::expected<std::vector<EntryRecord>, std::string> read_central_directory(
    std::string_view bytes, const DirectoryLocation& where);

}  // namespace corvane::zip
