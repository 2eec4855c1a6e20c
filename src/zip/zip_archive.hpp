#pragma once
// A zip archive read where it lies in memory. Opening checks the end records, every central
// header and the local header each one points to, and refuses entries whose bytes overlap and
// archives that pass the limits of archive_limits.hpp on entries and on their sizes together;
// opening an entry refuses what cannot be read; reading refuses an entry larger than 1 GiB,
// decodes the whole content and checks its CRC-32. The bytes are borrowed, never copied: they
// must outlive the archive and its entries.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zip/entry_record.hpp"

namespace corvane::zip {

class Entry {
 public:
  // UTF-8: as stored when the UTF-8 flag is set, from code page 437 otherwise, or the text of an
  // Info-ZIP Unicode path field.
  const std::string& name() const { return record_->name; }
  // The name when it stays below any folder it is joined to, otherwise nothing.
  std::optional<std::string_view> enclosed_path() const;
  bool is_directory() const;
  std::uint16_t method() const { return record_->method; }
  std::uint64_t size() const { return record_->uncompressed_size; }

  std::expected<std::string, std::string> read() const;

 private:
  friend class Archive;
  Entry(std::string_view bytes, const EntryRecord& record) : bytes_(bytes), record_(&record) {}

  std::string_view bytes_;
  const EntryRecord* record_;
};

class Archive {
 public:
  static std::expected<Archive, std::string> open(std::string_view bytes);

  std::size_t entry_count() const { return records_.size(); }
  // Refuses encrypted entries and methods without a decoder. `index` < entry_count().
  std::expected<Entry, std::string> entry(std::size_t index) const;

 private:
  Archive(std::string_view bytes, std::uint64_t data_end, std::vector<EntryRecord> records)
      : bytes_(bytes), data_end_(data_end), records_(std::move(records)) {}

  std::string_view bytes_;
  std::uint64_t data_end_;  // where the central directory begins
  std::vector<EntryRecord> records_;
};

}  // namespace corvane::zip
