/*
 * Opens an archive held in memory and hands out entries whose content is decoded on demand. open
 * finds the central directory, refuses too many entries before any header is read, reads every
 * record and refuses a declared total above largest_total. entry refuses encryption, AES fields
 * and methods without a decoder, and gives the Entry only the bytes before the central directory.
 * read bounds the size, decodes by method number and checks the CRC-32 of the result.
 */
#include "zip/zip_archive.hpp"

#include <fmt/format.h>
#include <libdeflate.h>

#include "zip/archive_limits.hpp"
#include "zip/central_directory.hpp"
#include "zip/decoders.hpp"
#include "zip/enclosed_path.hpp"
#include "zip/end_records.hpp"
#include "zip/little_endian.hpp"
#include "zip/reader_messages.hpp"

namespace corvane::zip {
namespace {

bool names_directory(const std::string& name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// Every file that extraction could write counts with its declared size, which no decoder passes;
// a folder or a name that leaves the AddOns folder writes no content.
bool declares_too_much(const std::vector<EntryRecord>& records) {
  // total never exceeds largest_total, so largest_total - total cannot wrap, and the check stops
  // before the sum itself could overflow.
  std::uint64_t total = 0;
  for (const EntryRecord& record : records) {
    // Skipped by the same tests that Entry::is_directory and Entry::enclosed_path apply to the
    // name.
    if (names_directory(record.name) || !zip::enclosed_path(record.name)) continue;
    if (record.uncompressed_size > largest_total - total) return true;
    total += record.uncompressed_size;
  }
  return false;
}

bool has_decoder(std::uint16_t number) {
  switch (number) {
    case method::stored:
    case method::deflate:
    case method::deflate64:
    case method::bzip2:
    case method::lzma:
    case method::zstd:
    case method::xz:
      return true;
    default:
      return false;
  }
}

Decoded decode(std::uint16_t number, std::string_view compressed, std::uint64_t size) {
  switch (number) {
    case method::stored:
      // Stored data is copied as is: bytes past the declared size are left out, and too few bytes
      // is an error.
      if (compressed.size() < size)
        return std::unexpected(std::string("failed to fill whole buffer"));
      return std::string(compressed.substr(0, size));
    case method::deflate:
      return decode_deflate(compressed, size);
    case method::deflate64:
      return decode_deflate64(compressed, size);
    case method::bzip2:
      return decode_bzip2(compressed, size);
    case method::lzma:
      return decode_lzma(compressed, size);
    case method::zstd:
      return decode_zstd(compressed, size);
    case method::xz:
      return decode_xz(compressed, size);
    default:
      return std::unexpected(unsupported_archive("Compression method not supported"));
  }
}

}  // namespace

std::expected<Archive, std::string> Archive::open(std::string_view bytes) {
  auto where = locate_central_directory(bytes);
  if (!where) return std::unexpected(where.error());
  // Counted before any central header is read.
  if (where->entry_count > most_entries) {
    return std::unexpected(
        invalid_archive(fmt::format("More entries than the limit of {}", most_entries)));
  }
  auto records = read_central_directory(bytes, *where);
  if (!records) return std::unexpected(records.error());
  if (declares_too_much(*records)) {
    return std::unexpected(invalid_archive(
        fmt::format("Entries add up to more than the {} GiB limit", largest_total >> 30)));
  }
  // where->offset becomes data_end_, the end of the bytes that any entry may read.
  return Archive(bytes, where->offset, std::move(*records));
}

std::expected<Entry, std::string> Archive::entry(std::size_t index) const {
  // at throws std::out_of_range for an index at or past entry_count().
  const EntryRecord& record = records_.at(index);
  // Checked before the AES field, so an entry flagged as encrypted gets this message.
  if (record.flags & flag::encrypted)
    return std::unexpected(unsupported_archive("Password required to decrypt file"));
  // AES information on an entry that is not flagged as encrypted.
  if (record.has_aes_field)
    return std::unexpected(std::string("The password provided is incorrect"));
  if (!has_decoder(record.method))
    return std::unexpected(unsupported_archive("Compression method not supported"));
  // Cut at data_end_, so an entry whose data would run into the central directory fails the bounds
  // check in read.
  return Entry(bytes_.substr(0, data_end_), record);
}

std::optional<std::string_view> Entry::enclosed_path() const {
  return zip::enclosed_path(record_->name);
}

bool Entry::is_directory() const {
  return names_directory(record_->name);
}

std::expected<std::string, std::string> Entry::read() const {
  // Checked on the declared size alone, before any byte is decoded.
  if (record_->uncompressed_size > largest_entry) {
    return std::unexpected(
        invalid_archive(fmt::format("Entry is larger than the {} GiB limit", largest_entry >> 30)));
  }
  // The entries' bytes end where the central directory begins.
  if (!fits(record_->data_start, record_->compressed_size, bytes_.size())) {
    return std::unexpected(std::string("failed to fill whole buffer"));
  }
  const std::string_view compressed = bytes_.substr(record_->data_start, record_->compressed_size);
  auto content = decode(record_->method, compressed, record_->uncompressed_size);
  if (!content) return content;
  // Computed from a zero seed over the decoded content, since the stored CRC-32 covers the
  // uncompressed data.
  if (libdeflate_crc32(0, content->data(), content->size()) != record_->crc32) {
    return std::unexpected(std::string("Invalid checksum"));
  }
  return content;
}

}  // namespace corvane::zip
