/*
 * Reads every central directory record of an archive into EntryRecords, checking each one against
 * the bytes it points to. For each header it reads the fixed fields, lets read_extra_fields adjust
 * the sizes and perhaps supply a Unicode name, and decodes the name otherwise. It then follows the
 * offset to the entry's local header to find where its data starts. After the last header it
 * checks an optional digital signature record, and it rejects the archive if any two entries share
 * bytes. DirectoryLocation's prefix is the count of bytes before the archive proper, which is
 * added to every stored offset.
 */
#include "zip/central_directory.hpp"

#include <algorithm>
#include <utility>

#include "base/text_rules.hpp"
#include "zip/code_page_437.hpp"
#include "zip/extra_fields.hpp"
#include "zip/little_endian.hpp"
#include "zip/reader_messages.hpp"

namespace corvane::zip {
namespace {

// The two record signatures of the zip format, and the fixed part of a local header.
constexpr std::uint32_t local_header_signature = 0x04034b50;
constexpr std::uint32_t digital_signature_signature = 0x05054b50;
constexpr std::size_t local_header_size = 30;

// Where the entry's data begins, from its local header.
std::expected<std::uint64_t, std::string> locate_data(std::string_view bytes,
                                                      const DirectoryLocation& where,
                                                      std::uint64_t stored_offset) {
  const std::uint64_t directory_start = where.offset;
  // Stored offsets count from the archive's own start. Example: with a prefix of 100 and the
  // directory at 1100, stored offsets up to 1000 pass.
  if (stored_offset > directory_start - where.prefix) {
    return std::unexpected(
        invalid_archive("A local file entry can't start after the central directory"));
  }
  const std::uint64_t at = stored_offset + where.prefix;
  // The 30-byte fixed header must lie wholly within the bytes before any field of it is read.
  if (!fits(at, local_header_size, bytes.size())) return std::unexpected(truncated_record());
  if (load_u32(bytes, at) != local_header_signature) {
    return std::unexpected(invalid_archive("Invalid local file header"));
  }
  // The local name and extra lengths (offsets 26 and 28) can differ from the central ones, so the
  // data start is taken from the local header.
  const std::uint64_t data_start =
      at + local_header_size + load_u16(bytes, at + 26) + load_u16(bytes, at + 28);
  // Data may start right at the directory, as an empty entry's does.
  if (data_start > directory_start) {
    return std::unexpected(invalid_archive("File data can't start after the central directory"));
  }
  return data_start;
}

std::expected<std::string, std::string> decode_name(std::string_view raw, std::uint16_t flags) {
  // Without the UTF-8 flag, the name is read as code page 437.
  if ((flags & flag::utf8_name) == 0) return decode_code_page_437(raw);
  if (!is_valid_utf8(raw)) return std::unexpected(invalid_archive("Invalid UTF-8"));
  return std::string(raw);
}

// A digital signature record may follow the last header; it must fit the directory.
std::expected<void, std::string> check_digital_signature(std::string_view bytes, std::uint64_t at,
                                                         std::uint64_t directory_end) {
  // A missing signature record is fine; one that is present must fit before the directory's end,
  // together with the data length it declares.
  if (!fits(at, 4, directory_end) || load_u32(bytes, at) != digital_signature_signature) return {};
  if (!fits(at, 6, directory_end) || !fits(at + 6, load_u16(bytes, at + 4), directory_end)) {
    return std::unexpected(invalid_archive("Invalid digital signature header"));
  }
  return {};
}

// Entries that share bytes are how a zip bomb makes a small archive hold many large entries; no
// writer makes them. An entry spans its local header and its data, the data cut at the central
// directory, where reading it would fail anyway.
bool entries_overlap(const std::vector<EntryRecord>& records, std::uint64_t directory_start) {
  // Each span runs from the local header to the end of the data, with the end excluded. Once the
  // spans are sorted by start, any overlap shows between neighbours. Example: [0,150) and
  // [100,200) overlap, but [0,100) and [100,200) do not.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  spans.reserve(records.size());
  for (const EntryRecord& record : records) {
    // locate_data has already kept data_start at or before directory_start, so this subtraction
    // cannot wrap.
    const std::uint64_t data =
        std::min(record.compressed_size, directory_start - record.data_start);
    spans.emplace_back(record.header_start, record.data_start + data);
  }
  std::ranges::sort(spans);
  return std::ranges::adjacent_find(spans, [](const auto& earlier, const auto& later) {
           return later.first < earlier.second;
         }) != spans.end();
}

}  // namespace

std::expected<std::vector<EntryRecord>, std::string> read_central_directory(
    std::string_view bytes, const DirectoryLocation& where) {
  std::vector<EntryRecord> records;
  records.reserve(where.entry_count);  // bounded by the directory's size
  std::uint64_t at = where.offset;
  for (std::uint64_t i = 0; i < where.entry_count; ++i) {
    // Each fixed header must fit before records_end.
    if (!fits(at, central_header_size, where.records_end))
      return std::unexpected(truncated_record());
    if (load_u32(bytes, at) != central_header_signature) {
      return std::unexpected(invalid_archive("Invalid Central Directory header"));
    }
    EntryRecord record;
    record.flags = load_u16(bytes, at + 8);
    record.method = load_u16(bytes, at + 10);
    record.crc32 = load_u32(bytes, at + 16);
    // read_extra_fields may replace these values before they are used below.
    HeaderSizes sizes{load_u32(bytes, at + 20), load_u32(bytes, at + 24), load_u32(bytes, at + 42),
                      load_u16(bytes, at + 34)};
    const std::size_t name_length = load_u16(bytes, at + 28);
    const std::size_t extra_length = load_u16(bytes, at + 30);
    const std::size_t comment_length = load_u16(bytes, at + 32);
    const std::uint64_t variable_start = at + central_header_size;
    // The name, extra field and comment must all fit before the next header is read.
    if (!fits(variable_start, name_length + extra_length + comment_length, where.records_end)) {
      return std::unexpected(truncated_record());
    }
    const std::string_view raw_name = bytes.substr(variable_start, name_length);
    const std::string_view extra = bytes.substr(variable_start + name_length, extra_length);

    auto fields = read_extra_fields(extra, raw_name, sizes);
    if (!fields) return std::unexpected(fields.error());
    // A Unicode name from the extra field wins over the raw name and its flag.
    if (fields->unicode_name) {
      record.name = std::move(*fields->unicode_name);
    } else {
      auto name = decode_name(raw_name, record.flags);
      if (!name) return std::unexpected(name.error());
      record.name = std::move(*name);
    }
    record.has_aes_field = fields->aes;
    // An entry marked with the AES method must carry the AES field.
    if (record.method == method::aes && !record.has_aes_field) {
      return std::unexpected(invalid_archive("AES encryption without AES extra data field"));
    }
    record.compressed_size = sizes.compressed;
    record.uncompressed_size = sizes.uncompressed;

    auto data_start = locate_data(bytes, where, sizes.local_header_offset);
    if (!data_start) return std::unexpected(data_start.error());
    // Kept as an absolute position, like data_start, for the overlap check.
    record.header_start = sizes.local_header_offset + where.prefix;
    record.data_start = *data_start;

    records.push_back(std::move(record));
    at = variable_start + name_length + extra_length + comment_length;
  }
  // By now, at points just past the last header, where a signature record may stand.
  if (auto signature = check_digital_signature(bytes, at, where.offset + where.size); !signature) {
    return std::unexpected(signature.error());
  }
  if (entries_overlap(records, where.offset)) {
    return std::unexpected(invalid_archive("Entries overlap each other"));
  }
  return records;
}

}  // namespace corvane::zip
