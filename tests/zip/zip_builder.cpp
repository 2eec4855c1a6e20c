/*
 * Builds zip archives field by field from an ArchiveSpec. Each entry's data comes from compress
 * unless the spec supplies it; the entry is appended as a local header plus data, while its
 * central header goes into a separate buffer. After all entries that buffer is appended as the
 * central directory, then optionally a ZIP64 end record and locator, then the end record. Offsets
 * written inside records count from the end of the prefix, but the positions returned in
 * BuiltArchive are absolute indices into bytes, so tests can overwrite fields with the put_
 * helpers.
 */
#include "zip_builder.hpp"

#include <bzlib.h>
#include <libdeflate.h>
#include <lzma.h>
#include <zstd.h>

#include <random>
#include <stdexcept>

namespace corvane::testing {

// Low byte first, as in every zip field: 0x0403 becomes bytes 03 04; le32 and le64 join two halves
// the same way.
std::string le16(std::uint16_t value) {
  return {static_cast<char>(value), static_cast<char>(value >> 8)};
}
std::string le32(std::uint32_t value) {
  return le16(value & 0xFFFF) + le16(value >> 16);
}
std::string le64(std::uint64_t value) {
  return le32(value & 0xFFFFFFFF) + le32(value >> 32);
}

// Overwrites the field at at in place, leaving the length unchanged when the field lies inside
// bytes.
void put_u16(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes.replace(at, 2, le16(value));
}
void put_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
  bytes.replace(at, 4, le32(value));
}
void put_u64(std::string& bytes, std::size_t at, std::uint64_t value) {
  bytes.replace(at, 8, le64(value));
}

std::string extra_field(std::uint16_t id, std::string_view data) {
  return le16(id) + le16(static_cast<std::uint16_t>(data.size())) + std::string(data);
}

// Starting from 0 gives a fresh CRC-32, the checksum every zip header holds.
std::uint32_t crc32_of(std::string_view bytes) {
  return libdeflate_crc32(0, bytes.data(), bytes.size());
}

std::string sample_text(std::size_t size, unsigned seed) {
  static constexpr std::string_view words[] = {
      "local ", "function ", "end\n",   "frame", ":SetPoint(", "\"TOPLEFT\"", ", 0, 0)\n",
      "if ",    "then ",     "return ", "nil",   "self.",      "db",          "<Frame name=\"",
      "\"/>\n", "-- ",       "Options", "Core"};
  std::mt19937 random(seed);
  std::string text;
  // The last piece usually overshoots, so the text is cut back to size; a given seed always yields
  // the same text.
  while (text.size() < size) {
    text += words[random() % std::size(words)];
    // Roughly one piece in seven gets a number after it, so repeats are broken up and the text
    // does not shrink to almost nothing.
    if (random() % 7 == 0) text += std::to_string(random() % 100000);
  }
  text.resize(size);
  return text;
}

namespace {

std::string deflate(std::string_view content) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
  // The bound is the most libdeflate can emit for this length, so the result always fits the
  // buffer.
  std::string out(libdeflate_deflate_compress_bound(compressor, content.size()), '\0');
  out.resize(libdeflate_deflate_compress(compressor, content.data(), content.size(), out.data(),
                                         out.size()));
  libdeflate_free_compressor(compressor);
  return out;
}

std::string bzip2(std::string_view content) {
  // 1% over the input plus 600 bytes is bzip2's worst-case growth; size is in and out, becoming
  // the bytes actually written.
  unsigned int size = static_cast<unsigned int>(content.size() + content.size() / 100 + 600);
  std::string out(size, '\0');
  if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(content.data()),
                               static_cast<unsigned int>(content.size()), 9, 0, 0) != BZ_OK) {
    throw std::runtime_error("bzip2 failed");
  }
  out.resize(size);
  return out;
}

// Version 9.20 of the LZMA SDK, five properties, then a raw LZMA1 stream with its end marker.
std::string lzma1(std::string_view content) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 6);
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::uint32_t properties_size = 0;
  lzma_properties_size(&properties_size, &filters[0]);
  std::string properties(properties_size, '\0');
  lzma_properties_encode(&filters[0], reinterpret_cast<std::uint8_t*>(properties.data()));
  // Half again the input plus 1024 bytes leaves room for incompressible content; an output too
  // small makes the encode fail and throw.
  std::string out(content.size() + content.size() / 2 + 1024, '\0');
  std::size_t written = 0;
  if (lzma_raw_buffer_encode(
          filters, nullptr, reinterpret_cast<const std::uint8_t*>(content.data()), content.size(),
          reinterpret_cast<std::uint8_t*>(out.data()), &written, out.size()) != LZMA_OK) {
    throw std::runtime_error("lzma failed");
  }
  out.resize(written);
  return std::string("\x09\x14", 2) + le16(static_cast<std::uint16_t>(properties_size)) +
         properties + out;
}

std::string zstd(std::string_view content) {
  std::string out(ZSTD_compressBound(content.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), content.data(), content.size(), 3));
  return out;
}

std::string xz(std::string_view content) {
  // A complete .xz stream with a CRC64 check, at preset 6.
  std::string out(lzma_stream_buffer_bound(content.size()), '\0');
  std::size_t written = 0;
  if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                              reinterpret_cast<const std::uint8_t*>(content.data()), content.size(),
                              reinterpret_cast<std::uint8_t*>(out.data()), &written,
                              out.size()) != LZMA_OK) {
    throw std::runtime_error("xz failed");
  }
  out.resize(written);
  return out;
}

}  // namespace

// Methods without a case here, deflate64 and aes among them, throw invalid_argument.
std::string compress(std::uint16_t method, std::string_view content) {
  switch (method) {
    case method::stored:
      return std::string(content);
    case method::deflate:
      return deflate(content);
    case method::bzip2:
      return bzip2(content);
    case method::lzma:
      return lzma1(content);
    case method::zstd:
      return zstd(content);
    case method::xz:
      return xz(content);
    default:
      throw std::invalid_argument("no compressor for this method");
  }
}

BuiltArchive build_archive(const ArchiveSpec& layout) {
  BuiltArchive built;
  std::string& out = built.bytes;
  out = layout.prefix;
  std::string central;
  for (const EntrySpec& entry : layout.entries) {
    // An override always wins; an aes entry's content is written as its data unchanged, with no
    // compression.
    const std::string data = entry.compressed              ? *entry.compressed
                             : entry.method == method::aes ? entry.content
                                                           : compress(entry.method, entry.content);
    // The CRC covers the uncompressed content, never the data as written.
    const std::uint32_t crc = entry.crc32.value_or(crc32_of(entry.content));
    // Counted from the end of the prefix, so behind the 17-byte shell stub the first entry still
    // records offset 0.
    const std::uint64_t offset = out.size() - layout.prefix.size();
    // Bit 1 on an LZMA entry marks a stream ending with an end marker, which lzma1 writes.
    const std::uint16_t flags = entry.method == method::lzma ? entry.flags | 0x0002 : entry.flags;
    const std::uint16_t version = entry.zip64 ? 45 : 20;
    // For ZIP64 entries both 32-bit sizes are saturated to 0xFFFFFFFF, leaving the true values to
    // the extra field; declared_size changes only the uncompressed size.
    const std::uint32_t compressed_field =
        entry.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(data.size());
    const std::uint32_t size_field =
        entry.zip64
            ? 0xFFFFFFFF
            : entry.declared_size.value_or(static_cast<std::uint32_t>(entry.content.size()));
    // The local ZIP64 field holds the uncompressed size, then the compressed size; the central one
    // adds the local header offset after them.
    const std::string local_extra =
        entry.zip64 ? extra_field(0x0001, le64(entry.content.size()) + le64(data.size())) : "";

    built.local_headers.push_back(out.size());
    out += le32(0x04034b50) + le16(version) + le16(flags) + le16(entry.method) + le16(0) +
           le16(0x21) + le32(crc) + le32(compressed_field) + le32(size_field) +
           le16(static_cast<std::uint16_t>(entry.name.size())) +
           le16(static_cast<std::uint16_t>(local_extra.size())) + entry.name + local_extra + data;

    const std::string central_extra =
        (entry.zip64
             ? extra_field(0x0001, le64(entry.content.size()) + le64(data.size()) + le64(offset))
             : "") +
        entry.central_extra;
    // Recorded relative to the central buffer because its start in bytes is not known until every
    // entry is written.
    built.central_headers.push_back(central.size());
    central += le32(0x02014b50) + le16(0x031E) + le16(version) + le16(flags) + le16(entry.method) +
               le16(0) + le16(0x21) + le32(crc) + le32(compressed_field) + le32(size_field) +
               le16(static_cast<std::uint16_t>(entry.name.size())) +
               le16(static_cast<std::uint16_t>(central_extra.size())) + le16(0) + le16(0) +
               le16(0) + le32(0) +
               le32(entry.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(offset)) + entry.name +
               central_extra;
  }
  built.central_start = out.size();
  built.central_size = central.size();
  // With the directory's start now known, the recorded positions become absolute indices into
  // bytes.
  for (std::size_t& at : built.central_headers) at += built.central_start;
  out += central;

  const std::uint64_t count = layout.entries.size();
  const std::uint64_t central_offset = built.central_start - layout.prefix.size();
  if (layout.zip64_end) {
    built.zip64_end = out.size();
    // The size field excludes the signature and itself: 44 fixed bytes plus the extensible data.
    out += le32(0x06064b50) + le64(44 + layout.zip64_extensible_data.size()) + le16(45) + le16(45) +
           le32(0) + le32(0) + le64(count) + le64(count) + le64(central.size()) +
           le64(central_offset) + layout.zip64_extensible_data;
    built.zip64_locator = out.size();
    // The locator holds disk 0, the ZIP64 end record's offset relative to the prefix like every
    // other offset, and a total of one disk.
    out += le32(0x07064b50) + le32(0) + le64(*built.zip64_end - layout.prefix.size()) + le32(1);
  }
  built.end = out.size();
  // With a ZIP64 end record every count, size and offset in the classic end record is saturated,
  // leaving the real values to the ZIP64 record.
  const bool saturate = layout.zip64_end;
  out += le32(0x06054b50) + le16(0) + le16(0) +
         le16(saturate ? 0xFFFF : static_cast<std::uint16_t>(count)) +
         le16(saturate ? 0xFFFF : static_cast<std::uint16_t>(count)) +
         le32(saturate ? 0xFFFFFFFF : static_cast<std::uint32_t>(central.size())) +
         le32(saturate ? 0xFFFFFFFF : static_cast<std::uint32_t>(central_offset)) +
         le16(static_cast<std::uint16_t>(layout.comment.size())) + layout.comment;
  return built;
}

}  // namespace corvane::testing
