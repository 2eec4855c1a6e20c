/*
 * Walks an entry's extra-field area as id, length and data, and checks the fields it knows. ZIP64
 * values replace saturated sizes in the caller's HeaderSizes, and the AES field sets a flag. A
 * Unicode path field whose CRC-32 matches the stored name supplies a UTF-8 name. NTFS and extended
 * timestamp fields are only checked for shape, unknown ids are skipped, and the first malformed
 * known field fails the whole read.
 */
#include "zip/extra_fields.hpp"

#include <libdeflate.h>

#include <bit>

#include "base/text_rules.hpp"
#include "zip/little_endian.hpp"
#include "zip/reader_messages.hpp"

namespace corvane::zip {
namespace {

using Status = std::expected<void, std::string>;

constexpr std::uint16_t zip64_id = 0x0001;
constexpr std::uint16_t ntfs_id = 0x000a;
constexpr std::uint16_t extended_timestamp_id = 0x5455;
constexpr std::uint16_t unicode_path_id = 0x7075;
constexpr std::uint16_t aes_id = 0x9901;

Status fail(std::string_view reason) {
  return std::unexpected(invalid_archive(reason));
}

// The field holds, in this order, only the values whose header field is saturated.
Status read_zip64(std::string_view data, HeaderSizes& sizes) {
  std::size_t at = 0;
  // Only a value equal to its saturated header value consumes bytes, so the calls below must run
  // in the field's order. For example, with only the compressed size at 0xFFFFFFFF, the first 8
  // bytes go to it.
  auto take = [&](auto& value, std::uint64_t saturated, std::size_t width) -> Status {
    if (value != saturated) return {};
    if (data.size() - at < width) return fail("ZIP64 extra-data field is the wrong length");
    value = width == 8 ? load_u64(data, at) : load_u32(data, at);
    at += width;
    return {};
  };
  Status status = take(sizes.uncompressed, 0xFFFFFFFF, 8);
  if (status) status = take(sizes.compressed, 0xFFFFFFFF, 8);
  if (status) status = take(sizes.local_header_offset, 0xFFFFFFFF, 8);
  // The start disk is saturated at 0xFFFF but is stored in 4 bytes here.
  if (status) status = take(sizes.start_disk, 0xFFFF, 4);
  return status;
}

Status read_aes(std::string_view data) {
  // The seven bytes are the vendor version (1 or 2), the letters AE, a strength byte of 1-3, and
  // two more bytes that are not examined here.
  if (data.size() != 7) return fail("AES extra data field has an unsupported length");
  const std::uint16_t vendor_version = load_u16(data, 0);
  if (vendor_version != 1 && vendor_version != 2) return fail("Invalid AES vendor version");
  if (data.substr(2, 2) != "AE") return fail("Invalid AES vendor");
  const auto strength = static_cast<unsigned char>(data[4]);
  if (strength < 1 || strength > 3) return fail("Invalid AES encryption strength");
  return {};
}

// Reserved word, then attributes; only tag 1 (three file times) is defined.
Status read_ntfs(std::string_view data) {
  if (data.size() < 4) return fail("NTFS extra field has an unsupported length");
  data.remove_prefix(4);
  while (!data.empty()) {
    if (data.size() < 4) return fail("NTFS extra field has an unsupported length");
    const std::uint16_t tag = load_u16(data, 0);
    const std::uint16_t size = load_u16(data, 2);
    if (tag != 0x0001) return fail("NTFS extra field has an unsupported attribute tag");
    if (size != 24) return fail("NTFS extra field has an unsupported attribute size");
    // Each attribute is a 4-byte tag and size followed by that many bytes; for example, one
    // three-time attribute makes the field 4 + 4 + 24 = 32 bytes.
    if (data.size() < 4u + size) return fail("NTFS extra field has an unsupported length");
    data.remove_prefix(4u + size);
  }
  return {};
}

// A flags byte, then four bytes per time. The central copy may drop the times after the first.
Status read_extended_timestamp(std::string_view data) {
  if (data.empty()) return fail("flags and len don't match in extended timestamp field");
  const auto flags = static_cast<unsigned char>(data[0]);
  if ((flags & ~0x07u) != 0)
    return fail("found unsupported timestamps in the extended timestamp header");
  // Each set flag bit allows at most one time. Flags 0x07 with 5 bytes of data is accepted as one
  // time, but 0x01 with 9 bytes is refused.
  const std::size_t times = (data.size() - 1) / 4;
  if ((data.size() - 1) % 4 != 0 || times > static_cast<std::size_t>(std::popcount(flags))) {
    return fail("flags and len don't match in extended timestamp field");
  }
  return {};
}

// Version byte, CRC-32 of the stored name it replaces, then the name in UTF-8.
Status read_unicode_path(std::string_view data, std::string_view raw_name, ExtraFields& fields) {
  if (data.size() < 5) return fail("Unicode extra field is too small");
  const std::uint32_t name_crc = load_u32(data, 1);
  // The CRC-32 ties the field to the name it was written for. A mismatch fails the entry instead
  // of falling back to the stored name.
  if (libdeflate_crc32(0, raw_name.data(), raw_name.size()) != name_crc) {
    return fail("CRC32 checksum failed on Unicode extra field");
  }
  std::string_view text = data.substr(5);
  if (!is_valid_utf8(text)) return fail("Invalid UTF-8");
  fields.unicode_name = std::string(text);
  return {};
}

}  // namespace

std::expected<ExtraFields, std::string> read_extra_fields(std::string_view extra,
                                                          std::string_view raw_name,
                                                          HeaderSizes& sizes) {
  ExtraFields fields;
  // Fewer than four bytes left cannot start a field; some writers pad with them.
  while (extra.size() >= 4) {
    const std::uint16_t id = load_u16(extra, 0);
    const std::uint16_t length = load_u16(extra, 2);
    // A declared length past the end of the area fails as a truncated record.
    if (extra.size() - 4 < length) return std::unexpected(truncated_record());
    const std::string_view data = extra.substr(4, length);
    extra.remove_prefix(4u + length);

    Status status;
    switch (id) {
      case zip64_id:
        status = read_zip64(data, sizes);
        break;
      case aes_id:
        status = read_aes(data);
        // The flag reaches the caller only if every field checks out, since any failure returns
        // without the fields.
        fields.aes = true;
        break;
      case ntfs_id:
        status = read_ntfs(data);
        break;
      case extended_timestamp_id:
        status = read_extended_timestamp(data);
        break;
      case unicode_path_id:
        status = read_unicode_path(data, raw_name, fields);
        break;
      default:
        break;
    }
    if (!status) return std::unexpected(status.error());
  }
  return fields;
}

}  // namespace corvane::zip
