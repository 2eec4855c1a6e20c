/*
 * Finds the central directory from the end of an archive. locate_central_directory takes the
 * classic end record from find_end_record, and when a ZIP64 locator sits just before that record
 * it swaps in the values of read_zip64_end. It then checks the directory's offset, size and entry
 * count against where the end records begin. When no header starts at the stated offset, it
 * retries shifted by the bytes found in front of the archive. It also steps past an archive extra
 * data record, and it refuses multi-disk archives.
 */
#include "zip/end_records.hpp"

#include "zip/entry_record.hpp"
#include "zip/little_endian.hpp"
#include "zip/reader_messages.hpp"

namespace corvane::zip {
namespace {

constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t archive_extra_data_signature = 0x08064b50;

constexpr std::size_t end_size = 22;
constexpr std::size_t max_comment = 0xFFFF;
constexpr std::size_t locator_size = 20;
constexpr std::size_t zip64_end_size = 56;
constexpr std::uint64_t zip64_end_fixed_tail = 44;  // bytes after the record's own size field

// What the end records say, before any of it is trusted.
struct EndRecord {
  std::uint64_t position = 0;
  std::uint64_t entry_count = 0;
  std::uint64_t directory_size = 0;
  std::uint64_t directory_offset = 0;
};

// The last end record whose comment reaches exactly to the end of the bytes. A signature can also
// turn up inside a comment, so a candidate that does not fit only reports when no other does.
std::expected<EndRecord, std::string> find_end_record(std::string_view bytes) {
  if (bytes.size() < end_size) return std::unexpected(invalid_archive("Could not find EOCD"));
  const std::size_t last = bytes.size() - end_size;
  // A comment holds at most 65535 bytes, so the record cannot start further back than that from
  // the last possible position.
  const std::size_t lowest = last > max_comment ? last - max_comment : 0;
  const char* first_problem = nullptr;
  // The scan runs backwards from the end, so the latest candidate that fits is returned.
  for (std::size_t at = last + 1; at-- > lowest;) {
    if (load_u32(bytes, at) != end_signature) continue;
    const std::size_t comment_end = at + end_size + load_u16(bytes, at + 20);
    if (comment_end == bytes.size()) {
      const std::uint16_t disk = load_u16(bytes, at + 4);
      const std::uint16_t directory_disk = load_u16(bytes, at + 6);
      const std::uint16_t entries_here = load_u16(bytes, at + 8);
      const std::uint16_t entries = load_u16(bytes, at + 10);
      // With a ZIP64 locator the 16-bit disk and count fields may be saturated, so any
      // disagreement between them is left to read_zip64_end.
      const bool zip64 =
          at >= locator_size && load_u32(bytes, at - locator_size) == zip64_locator_signature;
      if (!zip64 && (disk != 0 || directory_disk != 0 || entries_here != entries)) {
        return std::unexpected(invalid_archive("Multi-disk ZIP files are not supported"));
      }
      return EndRecord{at, entries, load_u32(bytes, at + 12), load_u32(bytes, at + 16)};
    }
    if (first_problem == nullptr) {
      first_problem = comment_end > bytes.size() ? "EOCD comment exceeds file boundary"
                                                 : "Invalid EOCD comment length";
    }
  }
  return std::unexpected(invalid_archive(first_problem ? first_problem : "Could not find EOCD"));
}

// Replaces the 16- and 32-bit values of the end record with those of the ZIP64 end record.
std::expected<EndRecord, std::string> read_zip64_end(std::string_view bytes,
                                                     std::uint64_t locator) {
  const std::uint32_t locator_disk = load_u32(bytes, locator + 4);
  const std::uint64_t stated_offset = load_u64(bytes, locator + 8);
  const std::uint32_t disk_count = load_u32(bytes, locator + 16);
  if (disk_count > 1) {
    return std::unexpected(unsupported_archive("Support for multi-disk files is not implemented"));
  }
  // The 56-byte fixed record must fit before the locator; this also keeps locator - zip64_end_size
  // from wrapping below zero.
  if (locator < zip64_end_size || stated_offset > locator - zip64_end_size) {
    return std::unexpected(invalid_archive("Invalid EOCD64 Locator CD offset"));
  }
  // With bytes in front of the archive the record lies later than stated.
  std::uint64_t at = locator - zip64_end_size + 1;
  bool found = load_u32(bytes, stated_offset) == zip64_end_signature;
  if (found) at = stated_offset;
  while (!found && at-- > stated_offset) found = load_u32(bytes, at) == zip64_end_signature;
  if (!found) return std::unexpected(invalid_archive("Could not find EOCD64"));

  // record_size counts the bytes after its own 12 bytes of signature and size, which must include
  // at least the 44 fixed ones, and the record must end exactly at the locator.
  const std::uint64_t record_size = load_u64(bytes, at + 4);
  if (record_size < zip64_end_fixed_tail)
    return std::unexpected(invalid_archive("Low EOCD64 record size"));
  if (!fits(at + 12, record_size, locator)) {
    return std::unexpected(invalid_archive("EOCD64 extends beyond EOCD64 locator"));
  }
  if (at + 12 + record_size != locator) {
    return std::unexpected(invalid_archive("Invalid EOCD64: inconsistent length"));
  }
  const std::uint32_t disk = load_u32(bytes, at + 16);
  const std::uint32_t directory_disk = load_u32(bytes, at + 20);
  const std::uint64_t entries_here = load_u64(bytes, at + 24);
  const std::uint64_t entries = load_u64(bytes, at + 32);
  if (disk != locator_disk) {
    return std::unexpected(invalid_archive("Invalid EOCD64: inconsistency with Locator data"));
  }
  if (disk != 0 || directory_disk != 0) {
    return std::unexpected(unsupported_archive("Support for multi-disk files is not implemented"));
  }
  if (entries_here != entries) {
    return std::unexpected(invalid_archive("Invalid EOCD64: inconsistent number of files"));
  }
  return EndRecord{at, entries, load_u64(bytes, at + 40), load_u64(bytes, at + 48)};
}

// True when a central header or an archive extra data record starts at `at` with all four
// signature bytes before `end`.
bool starts_directory(std::string_view bytes, std::uint64_t at, std::uint64_t end) {
  if (!fits(at, 4, end)) return false;
  const std::uint32_t signature = load_u32(bytes, at);
  return signature == central_header_signature || signature == archive_extra_data_signature;
}

}  // namespace

std::expected<DirectoryLocation, std::string> locate_central_directory(std::string_view bytes) {
  auto end = find_end_record(bytes);
  if (!end) return std::unexpected(end.error());
  if (end->position >= locator_size &&
      load_u32(bytes, end->position - locator_size) == zip64_locator_signature) {
    end = read_zip64_end(bytes, end->position - locator_size);
    if (!end) return std::unexpected(end.error());
  }

  // The directory must lie wholly before the end record, or before the ZIP64 end record when one
  // was read.
  const std::uint64_t records_end = end->position;
  if (end->directory_offset > records_end) {
    return std::unexpected(invalid_archive("Invalid CDFH offset in EOCD"));
  }
  if (!fits(end->directory_offset, end->directory_size, records_end)) {
    return std::unexpected(invalid_archive("Invalid central directory size or offset"));
  }
  // Every entry takes at least a fixed-size header, so a count the directory cannot hold is a lie.
  if (end->entry_count > end->directory_size / central_header_size) {
    return std::unexpected(invalid_archive("Oversized central directory"));
  }

  DirectoryLocation where{end->directory_offset, end->directory_size, end->entry_count, records_end,
                          0};
  if (where.entry_count > 0 && !starts_directory(bytes, where.offset, records_end)) {
    // Stored offsets ignore any stub, so the stub's length is the gap between where the directory
    // should end and where the end records start. For example, a directory stated at 1000 with
    // size 200 and records at 1300 gives a prefix of 100.
    const std::uint64_t prefix = records_end - end->directory_offset - end->directory_size;
    if (prefix == 0 || !starts_directory(bytes, where.offset + prefix, records_end)) {
      return std::unexpected(invalid_archive("No CDFH found"));
    }
    where.offset += prefix;
    where.prefix = prefix;
  }

  // An archive extra data record may stand in front of the headers.
  if (fits(where.offset, 8, records_end) &&
      load_u32(bytes, where.offset) == archive_extra_data_signature) {
    // The record's 8 bytes of signature and length come before its data, and all of it must fit
    // inside the directory size, which is then reduced by it.
    const std::uint64_t length = 8 + static_cast<std::uint64_t>(load_u32(bytes, where.offset + 4));
    if (length > where.size) return std::unexpected(invalid_archive("Archive header is too large"));
    where.offset += length;
    where.size -= length;
  }
  return where;
}

}  // namespace corvane::zip
