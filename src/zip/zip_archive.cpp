#include "zip/zip_archive.hpp"

#include <libdeflate.h>

#include "zip/central_directory.hpp"
#include "zip/decoders.hpp"
#include "zip/enclosed_path.hpp"
#include "zip/end_records.hpp"
#include "zip/little_endian.hpp"
#include "zip/reader_messages.hpp"

namespace corvane::zip {
namespace {

// Each entry is held whole in memory while it is written. No add-on file comes near this, and it
// keeps an archive of a few megabytes from taking gigabytes; every decoder stops at the declared
// size, so the decoded content never passes it either.
constexpr std::uint64_t largest_entry = std::uint64_t{1} << 30;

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
  auto records = read_central_directory(bytes, *where);
  if (!records) return std::unexpected(records.error());
  return Archive(bytes, where->offset, std::move(*records));
}

std::expected<Entry, std::string> Archive::entry(std::size_t index) const {
  const EntryRecord& record = records_.at(index);
  if (record.flags & flag::encrypted)
    return std::unexpected(unsupported_archive("Password required to decrypt file"));
  // AES information on an entry that is not flagged as encrypted.
  if (record.has_aes_field)
    return std::unexpected(std::string("The password provided is incorrect"));
  if (!has_decoder(record.method))
    return std::unexpected(unsupported_archive("Compression method not supported"));
  return Entry(bytes_.substr(0, data_end_), record);
}

std::optional<std::string_view> Entry::enclosed_path() const {
  return zip::enclosed_path(record_->name);
}

bool Entry::is_directory() const {
  const std::string& name = record_->name;
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

std::expected<std::string, std::string> Entry::read() const {
  if (record_->uncompressed_size > largest_entry) {
    return std::unexpected(invalid_archive("Entry is larger than the 1 GiB limit"));
  }
  // The entries' bytes end where the central directory begins.
  if (!fits(record_->data_start, record_->compressed_size, bytes_.size())) {
    return std::unexpected(std::string("failed to fill whole buffer"));
  }
  const std::string_view compressed = bytes_.substr(record_->data_start, record_->compressed_size);
  auto content = decode(record_->method, compressed, record_->uncompressed_size);
  if (!content) return content;
  if (libdeflate_crc32(0, content->data(), content->size()) != record_->crc32) {
    return std::unexpected(std::string("Invalid checksum"));
  }
  return content;
}

}  // namespace corvane::zip
