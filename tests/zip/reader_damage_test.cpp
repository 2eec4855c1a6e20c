// Damaged, truncated and hostile archives: each ends with the reader's text for what is wrong.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <random>

#include "zip/zip_archive.hpp"
#include "zip_builder.hpp"

namespace corvane::testing {
namespace {

using zip::Archive;

// The first failure met while opening the archive and then opening and reading each entry in
// order, as "open: ...", "entry N: ..." or "read N: ...", or "ok".
std::string first_failure(const std::string& bytes) {
  // Opening parses the end records and the central directory, so any failure there is reported
  // with the "open: " prefix and no entry is tried.
  auto archive = Archive::open(bytes);
  if (!archive) return "open: " + archive.error();
  // Entries are opened and read strictly in index order, and the first failure returns at once, so
  // an archive whose entry 0 fails never reports anything about entry 1.
  for (std::size_t i = 0; i < archive->entry_count(); ++i) {
    auto entry = archive->entry(i);
    if (!entry) return "entry " + std::to_string(i) + ": " + entry.error();
    auto content = entry->read();
    if (!content) return "read " + std::to_string(i) + ": " + content.error();
  }
  // Reached only when the archive, every entry and every read succeeded, which is what the
  // undamaged and accepted cases expect.
  return "ok";
}

// Built once during static initialisation and shared by the cases that need a Deflate entry or a
// named entry to hang extra fields on.
const std::string core_lua = sample_text(5000);

// The Deflate entry comes first and the small one second, so edits through index 1 of the header
// offsets hit the second entry. The optional flag adds the ZIP64 end record and its locator.
ArchiveSpec two_entries(bool zip64_end = false) {
  return {.entries = {{.name = "MyAddon/Core.lua", .content = core_lua, .method = method::deflate},
                      {.name = "MyAddon/MyAddon.toc", .content = "## Title: My Addon\n"}},
          .zip64_end = zip64_end};
}

// A two-entry archive after `damage`.
std::string damaged(const std::function<void(BuiltArchive&)>& damage, bool zip64_end = false) {
  // The offsets in BuiltArchive describe the bytes as built. An edit that inserts bytes must add
  // the inserted length itself to any later offset it uses, as the signature and extra-record
  // cases do with a.end.
  BuiltArchive built = build_archive(two_entries(zip64_end));
  damage(built);
  return built.bytes;
}

// With the ZIP64 end record present, zip64_end and zip64_locator hold values, so the
// Zip64EndRecords cases may dereference them.
std::string zip64_damaged(const std::function<void(BuiltArchive&)>& damage) {
  return damaged(damage, true);
}

// A one-entry archive whose central header carries `extra`.
std::string with_extra(std::string extra, std::string name = "MyAddon/Core.lua",
                       std::uint16_t flags = 0) {
  // The extra field goes into the central header only. The flags let a case set general-purpose
  // bit 11 (0x0800), which marks the name as UTF-8 and makes the reader check it.
  return build_archive(
             {.entries =
                  {{.name = name, .content = core_lua, .flags = flags, .central_extra = extra}}})
      .bytes;
}

// Wraps a single entry spec in an archive spec and keeps only the bytes, for cases that need no
// offsets.
std::string one_entry(EntrySpec entry) {
  return build_archive({.entries = {std::move(entry)}}).bytes;
}

// `content` compressed with `method`, then cut to `keep` of its bytes.
EntrySpec cut_stream(std::uint16_t method, std::size_t keep) {
  // The compressed bytes are a prefix of a real stream of that method, so the decoder starts well
  // and then runs out of input. For example, keep 500 of the stream for 100000 bytes of text, or 6
  // for the LZMA header alone.
  const std::string content = sample_text(100000, 5);
  return {.name = "a.lua",
          .content = content,
          .method = method,
          .compressed = compress(method, content).substr(0, keep)};
}

// An entry that says it is `declared` bytes long but holds fewer or more.
EntrySpec lying_size(std::uint16_t method, std::uint32_t declared) {
  // Only the size stated in the headers changes. The data is the real compressed form of 3000
  // bytes, so a large declared size has no data behind it.
  return {.name = "a.lua",
          .content = sample_text(3000, 9),
          .method = method,
          .declared_size = declared};
}

// AES extra field body: a 2-byte vendor version, the 2-byte vendor ID, a 1-byte strength, then the
// 2-byte actual method (8, Deflate), 7 bytes in all. A trim of 1 leaves 6 bytes, a length the
// reader refuses.
std::string aes_field(std::uint16_t version, std::string_view vendor, char strength,
                      std::size_t trim = 0) {
  std::string data = le16(version) + std::string(vendor) + std::string(1, strength) + le16(8);
  return extra_field(0x9901, data.substr(0, data.size() - trim));
}

// Unicode path extra field: version byte 1, the CRC-32 of the name as stored in the header, then
// the UTF-8 name. The reader compares that CRC with the stored name, so passing a different stored
// name makes the checksum fail.
std::string unicode_path(std::string_view stored_name, std::string_view text) {
  return extra_field(0x7075,
                     std::string("\x01", 1) + le32(crc32_of(stored_name)) + std::string(text));
}

// label names the test instance and is what PrintTo shows. make builds the bytes only when the
// test runs. expected is the exact string first_failure must return.
struct DamageCase {
  const char* label;
  std::function<std::string()> make;
  std::string expected;
};

// GoogleTest calls this to print a parameter in failure messages, so a failing case shows its
// label rather than a byte dump of the struct.
void PrintTo(const DamageCase& c, std::ostream* out) {
  *out << c.label;
}

class Damage : public ::testing::TestWithParam<DamageCase> {};

// One test body for every suite below. A mismatch shows both the actual and the expected reader
// text.
TEST_P(Damage, EndsWithTheReadersText) {
  EXPECT_EQ(first_failure(GetParam().make()), GetParam().expected);
}

// Prefix of every refusal found while opening for a malformed structure. The reader's own text
// follows it.
const std::string bad = "open: invalid Zip archive: ";
// What opening returns when a header field sends the reader past the end of the bytes, as the
// name-length and extra-length cases do.
const std::string truncated = "open: i/o error: failed to fill whole buffer";

// Edits at a.end + k hit end-of-central-directory fields: +4 disk number, +8 and +10 entry counts,
// +12 directory size, +16 directory offset, +20 comment length. For example, a comment length of
// 40 with no comment bytes runs past the end, and "junk" appended leaves bytes that a zero comment
// length does not cover.
INSTANTIATE_TEST_SUITE_P(
    EndRecords, Damage,
    ::testing::Values(
        DamageCase{"undamaged", [] { return damaged([](BuiltArchive&) {}); }, "ok"},
        DamageCase{"html_page",
                   [] { return std::string("<!DOCTYPE html><html><body>Not Found</body></html>"); },
                   bad + "Could not find EOCD"},
        DamageCase{"no_bytes", [] { return std::string(); }, bad + "Could not find EOCD"},
        DamageCase{"comment_past_the_end",
                   [] { return damaged([](auto& a) { put_u16(a.bytes, a.end + 20, 40); }); },
                   bad + "EOCD comment exceeds file boundary"},
        DamageCase{"bytes_after_the_comment",
                   [] { return damaged([](auto& a) { a.bytes += "junk"; }); },
                   bad + "Invalid EOCD comment length"},
        DamageCase{"signature_inside_a_comment",
                   [] {
                     // The comment itself holds the end record's signature, so a reader that scans
                     // backwards for it must not stop at the copy inside the comment. The case
                     // must read as "ok".
                     ArchiveSpec layout = two_entries();
                     layout.comment = std::string("PK\x05\x06", 4) + "made by hand";
                     return build_archive(layout).bytes;
                   },
                   "ok"},
        DamageCase{"multi_disk",
                   [] { return damaged([](auto& a) { put_u16(a.bytes, a.end + 4, 1); }); },
                   bad + "Multi-disk ZIP files are not supported"},
        DamageCase{"truncated_central_directory",
                   [] {
                     // Cutting the last 10 bytes of the directory leaves the recorded size and
                     // offset reaching past where the end record now starts.
                     return damaged(
                         [](auto& a) { a.bytes.erase(a.central_start + a.central_size - 10, 10); });
                   },
                   bad + "Invalid central directory size or offset"},
        DamageCase{"directory_after_the_end_record",
                   [] { return damaged([](auto& a) { put_u32(a.bytes, a.end + 16, a.end + 1); }); },
                   bad + "Invalid CDFH offset in EOCD"},
        DamageCase{"more_entries_than_the_directory_holds",
                   [] {
                     // Both counts claim 40 entries. Forty central headers of at least 46 bytes
                     // each cannot fit in the directory size that is recorded.
                     return damaged([](auto& a) {
                       put_u16(a.bytes, a.end + 8, 40);
                       put_u16(a.bytes, a.end + 10, 40);
                     });
                   },
                   bad + "Oversized central directory"},
        DamageCase{"directory_offset_off_by_one",
                   [] {
                     // The region still ends where it did but starts one byte into the first
                     // central header, so no header signature is found at its start.
                     return damaged([](auto& a) {
                       put_u32(a.bytes, a.end + 12, a.central_size - 1);
                       put_u32(a.bytes, a.end + 16, a.central_start + 1);
                     });
                   },
                   bad + "No CDFH found"},
        DamageCase{"self_extractor_stub",
                   [] {
                     // Bytes before the first local header, as in a self-extracting file. The
                     // reader must still read every entry.
                     ArchiveSpec layout = two_entries();
                     layout.prefix = "MZ stub that runs the archive\n";
                     return build_archive(layout).bytes;
                   },
                   "ok"}),
    [](const auto& info) { return std::string(info.param.label); });

// ZIP64 end record offsets: +4 record size (8 bytes), +16 its disk number, +24 entries on this
// disk. Locator offsets: +4 disk holding the record, +8 record offset, +16 total disks. A size of
// 40 is below the 44-byte fixed part, and 1000 runs past the locator.
INSTANTIATE_TEST_SUITE_P(
    Zip64EndRecords, Damage,
    ::testing::Values(
        DamageCase{"undamaged", [] { return zip64_damaged([](BuiltArchive&) {}); }, "ok"},
        DamageCase{"locator_points_past_itself",
                   [] {
                     // The locator's record offset is set to the locator's own position, where no
                     // ZIP64 end record can begin.
                     return zip64_damaged(
                         [](auto& a) { put_u64(a.bytes, *a.zip64_locator + 8, *a.zip64_locator); });
                   },
                   bad + "Invalid EOCD64 Locator CD offset"},
        DamageCase{"record_signature_damaged",
                   [] { return zip64_damaged([](auto& a) { a.bytes[*a.zip64_end] = 'X'; }); },
                   bad + "Could not find EOCD64"},
        DamageCase{
            "record_size_too_low",
            [] { return zip64_damaged([](auto& a) { put_u64(a.bytes, *a.zip64_end + 4, 40); }); },
            bad + "Low EOCD64 record size"},
        DamageCase{
            "record_size_past_the_locator",
            [] { return zip64_damaged([](auto& a) { put_u64(a.bytes, *a.zip64_end + 4, 1000); }); },
            bad + "EOCD64 extends beyond EOCD64 locator"},
        DamageCase{"record_shorter_than_its_place",
                   [] {
                     // The 4 bytes of extensible data make the true size field 48. Writing 44, the
                     // value without them, makes the record shorter than the space between its
                     // start and the locator.
                     ArchiveSpec layout = two_entries(true);
                     layout.zip64_extensible_data = "data";
                     BuiltArchive built = build_archive(layout);
                     put_u64(built.bytes, *built.zip64_end + 4, 44);
                     return built.bytes;
                   },
                   bad + "Invalid EOCD64: inconsistent length"},
        DamageCase{
            "disk_differs_from_locator",
            [] { return zip64_damaged([](auto& a) { put_u32(a.bytes, *a.zip64_end + 16, 1); }); },
            bad + "Invalid EOCD64: inconsistency with Locator data"},
        DamageCase{
            "second_disk",
            [] {
              // Record and locator now agree on disk 1, so the consistency check passes and the
              // multi-disk refusal comes from a separate check.
              return zip64_damaged([](auto& a) {
                put_u32(a.bytes, *a.zip64_end + 16, 1);
                put_u32(a.bytes, *a.zip64_locator + 4, 1);
              });
            },
            "open: unsupported Zip archive: Support for multi-disk files is not implemented"},
        DamageCase{
            "two_disks_in_locator",
            [] {
              // A total of 2 disks in the locator alone is enough for the multi-disk refusal.
              return zip64_damaged([](auto& a) { put_u32(a.bytes, *a.zip64_locator + 16, 2); });
            },
            "open: unsupported Zip archive: Support for multi-disk files is not implemented"},
        DamageCase{
            "entry_counts_differ",
            [] { return zip64_damaged([](auto& a) { put_u64(a.bytes, *a.zip64_end + 24, 1); }); },
            bad + "Invalid EOCD64: inconsistent number of files"}),
    [](const auto& info) { return std::string(info.param.label); });

// Central header offsets used here: +16 CRC-32, +20 compressed size, +24 uncompressed size, +28
// name length, +42 local header offset. Local header: +26 name length, with the name starting at
// +30.
INSTANTIATE_TEST_SUITE_P(
    Headers, Damage,
    ::testing::Values(
        DamageCase{"central_signature_damaged",
                   [] { return damaged([](auto& a) { a.bytes[a.central_headers[1]] = 'X'; }); },
                   bad + "Invalid Central Directory header"},
        DamageCase{"name_runs_past_the_directory",
                   [] {
                     // A name length of 500 in the second, last, central header asks for more
                     // bytes than remain before the end record, so reading the name hits the end
                     // of input.
                     return damaged(
                         [](auto& a) { put_u16(a.bytes, a.central_headers[1] + 28, 500); });
                   },
                   truncated},
        DamageCase{"extra_field_runs_past_its_block",
                   [] { return with_extra(le16(0x1234) + le16(50) + "ab"); }, truncated},
        DamageCase{"bad_local_header",
                   [] { return damaged([](auto& a) { a.bytes[a.local_headers[1] + 1] = 'X'; }); },
                   bad + "Invalid local file header"},
        DamageCase{"local_header_after_the_directory",
                   [] {
                     // The second entry's local header offset is set to 4 bytes into the central
                     // directory.
                     return damaged([](auto& a) {
                       put_u32(a.bytes, a.central_headers[1] + 42, a.central_start + 4);
                     });
                   },
                   bad + "A local file entry can't start after the central directory"},
        DamageCase{"local_name_runs_into_the_directory",
                   [] {
                     // A local name length of 0xFFFF pushes the start of the data (header + 30 +
                     // name + extra) past the start of the directory.
                     return damaged(
                         [](auto& a) { put_u16(a.bytes, a.local_headers[1] + 26, 0xFFFF); });
                   },
                   bad + "File data can't start after the central directory"},
        // The forms of a zip bomb: entries that share their bytes, so that a small archive holds
        // many large entries.
        DamageCase{"two_headers_for_one_entry",
                   [] {
                     // Both central headers now point at the first local header, so two entries
                     // would read the same bytes.
                     return damaged([](auto& a) {
                       put_u32(a.bytes, a.central_headers[1] + 42, a.local_headers[0]);
                     });
                   },
                   bad + "Entries overlap each other"},
        DamageCase{"data_runs_into_the_next_entry",
                   [] {
                     // The first entry's compressed size becomes the distance between the two
                     // local headers, which counts its own header and name too. Its data therefore
                     // reaches into the second local header.
                     return damaged([](auto& a) {
                       put_u32(a.bytes, a.central_headers[0] + 20,
                               a.local_headers[1] - a.local_headers[0]);
                     });
                   },
                   bad + "Entries overlap each other"},
        DamageCase{"entry_inside_the_data_of_a_later_one",
                   [] {
                     // A stored entry whose data holds a whole entry of its own, listed first.
                     BuiltArchive inner = build_archive(
                         {.entries = {{.name = "MyAddon/Core.lua", .content = core_lua}}});
                     // The second entry's content is the inner archive's local header and data for
                     // Core.lua, so a complete entry sits inside Pack.bin's data.
                     BuiltArchive outer = build_archive(
                         {.entries = {{.name = "MyAddon/Core.lua", .content = core_lua},
                                      {.name = "MyAddon/Pack.bin",
                                       .content = inner.bytes.substr(0, inner.central_start)}}});
                     // Offset 30 skips Pack.bin's fixed local header and 16 the bytes of
                     // "MyAddon/Pack.bin", landing on its data, where the inner Core.lua header
                     // starts. Entry 0, listed first, then lies inside entry 1.
                     put_u32(outer.bytes, outer.central_headers[0] + 42,
                             outer.local_headers[1] + 30 + 16);
                     return outer.bytes;
                   },
                   bad + "Entries overlap each other"},
        DamageCase{"digital_signature",
                   [] {
                     // A 10-byte digital signature record (signature, 2-byte size 4, 4 bytes) is
                     // inserted before the end record, which moves to a.end + 10. Its directory
                     // size at +12 grows by 10 so the directory covers the record.
                     return damaged([](auto& a) {
                       a.bytes.insert(a.end, std::string("PK\x05\x05", 4) + le16(4) + "sign");
                       put_u32(a.bytes, a.end + 10 + 12, a.central_size + 10);
                     });
                   },
                   "ok"},
        DamageCase{"digital_signature_longer_than_the_directory",
                   [] {
                     // The same record claims 400 bytes of signature while only 4 follow, so it
                     // runs past the directory.
                     return damaged([](auto& a) {
                       a.bytes.insert(a.end, std::string("PK\x05\x05", 4) + le16(400) + "sign");
                       put_u32(a.bytes, a.end + 10 + 12, a.central_size + 10);
                     });
                   },
                   bad + "Invalid digital signature header"},
        DamageCase{"archive_extra_data_record",
                   [] {
                     // An archive extra data record with a zero length, 8 bytes, goes in at the
                     // start of the directory. The offset at +16 stays valid, while the end record
                     // moves 8 bytes and its directory size grows by 8.
                     return damaged([](auto& a) {
                       a.bytes.insert(a.central_start, std::string("PK\x06\x08", 4) + le32(0));
                       put_u32(a.bytes, a.end + 8 + 12, a.central_size + 8);
                     });
                   },
                   "ok"},
        DamageCase{"archive_extra_data_record_too_large",
                   [] {
                     // A declared length of 5000 with no data behind it exceeds the directory that
                     // holds the record.
                     return damaged([](auto& a) {
                       a.bytes.insert(a.central_start, std::string("PK\x06\x08", 4) + le32(5000));
                       put_u32(a.bytes, a.end + 8 + 12, a.central_size + 8);
                     });
                   },
                   bad + "Archive header is too large"},
        DamageCase{"utf8_flag_on_a_name_that_is_not",
                   [] { return with_extra("", "MyAddon/\xff.lua", 0x0800); },
                   bad + "Invalid UTF-8"},
        DamageCase{"aes_method_without_its_field",
                   [] {
                     // Method AES and the encryption bit are set, but with no AES extra field the
                     // reader cannot learn the real method.
                     return one_entry(
                         {.name = "a.lua", .content = "x", .method = method::aes, .flags = 1});
                   },
                   bad + "AES encryption without AES extra data field"}),
    [](const auto& info) { return std::string(info.param.label); });

// Extra-field checks made while opening. For the extended timestamp field, flag bits 0 to 2 name
// the times present. The central copy may carry only the modification time, so flags 3 with one
// time passes, flag 1 with two times fails, and flag 0x09 carries an unknown bit.
INSTANTIATE_TEST_SUITE_P(
    ExtraFields, Damage,
    ::testing::Values(
        DamageCase{"zip64_field_too_short",
                   [] {
                     // Both 32-bit sizes set to 0xFFFFFFFF require two 8-byte values in the ZIP64
                     // field, but it holds one, so its length is wrong. find locates the only
                     // central header.
                     std::string bytes = with_extra(extra_field(0x0001, le64(5000)));
                     put_u32(bytes, bytes.find("PK\x01\x02") + 20, 0xFFFFFFFF);
                     put_u32(bytes, bytes.find("PK\x01\x02") + 24, 0xFFFFFFFF);
                     return bytes;
                   },
                   bad + "ZIP64 extra-data field is the wrong length"},
        DamageCase{"aes_field_too_short", [] { return with_extra(aes_field(2, "AE", 3, 1)); },
                   bad + "AES extra data field has an unsupported length"},
        DamageCase{"aes_vendor", [] { return with_extra(aes_field(2, "XY", 3)); },
                   bad + "Invalid AES vendor"},
        DamageCase{"aes_vendor_version", [] { return with_extra(aes_field(3, "AE", 3)); },
                   bad + "Invalid AES vendor version"},
        DamageCase{"aes_strength", [] { return with_extra(aes_field(2, "AE", 4)); },
                   bad + "Invalid AES encryption strength"},
        DamageCase{"ntfs_times",
                   [] {
                     // NTFS field: 4 reserved bytes, then attribute tag 1 with size 24 holding
                     // three 8-byte times. This is the one layout accepted here; tag 2 and size 16
                     // are refused.
                     return with_extra(
                         extra_field(0x000a, le32(0) + le16(1) + le16(24) + std::string(24, '\1')));
                   },
                   "ok"},
        DamageCase{"ntfs_too_short", [] { return with_extra(extra_field(0x000a, "ab")); },
                   bad + "NTFS extra field has an unsupported length"},
        DamageCase{"ntfs_tag",
                   [] {
                     return with_extra(
                         extra_field(0x000a, le32(0) + le16(2) + le16(24) + std::string(24, '\1')));
                   },
                   bad + "NTFS extra field has an unsupported attribute tag"},
        DamageCase{"ntfs_attribute_size",
                   [] {
                     return with_extra(
                         extra_field(0x000a, le32(0) + le16(1) + le16(16) + std::string(16, '\1')));
                   },
                   bad + "NTFS extra field has an unsupported attribute size"},
        DamageCase{"timestamp_central_copy",
                   [] { return with_extra(extra_field(0x5455, "\x03" + le32(1700000000))); }, "ok"},
        DamageCase{"timestamp_more_times_than_flags",
                   [] { return with_extra(extra_field(0x5455, "\x01" + le32(1) + le32(2))); },
                   bad + "flags and len don't match in extended timestamp field"},
        DamageCase{"timestamp_unknown_flag",
                   [] { return with_extra(extra_field(0x5455, "\x09" + le32(1))); },
                   bad + "found unsupported timestamps in the extended timestamp header"},
        DamageCase{"unicode_path_too_small",
                   [] { return with_extra(extra_field(0x7075, "\x01\x02")); },
                   bad + "Unicode extra field is too small"},
        DamageCase{"unicode_path_wrong_crc",
                   [] { return with_extra(unicode_path("Other.lua", "MyAddon/Core.lua")); },
                   bad + "CRC32 checksum failed on Unicode extra field"},
        DamageCase{"unicode_path_not_utf8",
                   [] { return with_extra(unicode_path("MyAddon/Core.lua", "Caf\xe9.lua")); },
                   bad + "Invalid UTF-8"}),
    [](const auto& info) { return std::string(info.param.label); });

// Opening the archive succeeds; these fail only when the entry is opened, so the text carries the
// "entry 0: " prefix.
INSTANTIATE_TEST_SUITE_P(
    OpeningEntries, Damage,
    ::testing::Values(
        DamageCase{"encrypted",
                   [] { return one_entry({.name = "a.lua", .content = "x", .flags = 1}); },
                   "entry 0: unsupported Zip archive: Password required to decrypt file"},
        DamageCase{"encrypted_aes",
                   [] {
                     // A well-formed AES entry is refused with the same password text as
                     // traditional encryption.
                     return one_entry({.name = "a.lua",
                                       .content = "x",
                                       .method = method::aes,
                                       .flags = 1,
                                       .central_extra = aes_field(2, "AE", 3)});
                   },
                   "entry 0: unsupported Zip archive: Password required to decrypt file"},
        DamageCase{"aes_field_without_encryption_flag",
                   [] {
                     // The AES field without the encryption bit gets past opening, and the entry's
                     // failure text carries no category prefix.
                     return one_entry(
                         {.name = "a.lua", .content = "x", .central_extra = aes_field(2, "AE", 3)});
                   },
                   "entry 0: The password provided is incorrect"},
        DamageCase{"unknown_method",
                   [] {
                     // Method 7 is not a method the reader decodes. Explicit compressed bytes are
                     // given because the builder is not asked to produce that method.
                     return one_entry(
                         {.name = "a.lua", .content = "x", .method = 7, .compressed = "x"});
                   },
                   "entry 0: unsupported Zip archive: Compression method not supported"}),
    [](const auto& info) { return std::string(info.param.label); });

// Every entry opens, and failures arise only while decoding or checking data. flipped_crc toggles
// the low bit of the first entry's stored CRC-32 at +16.
INSTANTIATE_TEST_SUITE_P(
    ReadingEntries, Damage,
    ::testing::Values(
        DamageCase{"flipped_crc",
                   [] { return damaged([](auto& a) { a.bytes[a.central_headers[0] + 16] ^= 1; }); },
                   "read 0: Invalid checksum"},
        DamageCase{"stored_data_past_its_end",
                   [] {
                     // A compressed size of 100000 on the last entry asks for far more data than
                     // lies before the directory.
                     return damaged(
                         [](auto& a) { put_u32(a.bytes, a.central_headers[1] + 20, 100000); });
                   },
                   "read 1: failed to fill whole buffer"},
        DamageCase{"stored_size_larger_than_data",
                   [] {
                     // An uncompressed size of 50 on the second entry asks for more bytes than its
                     // data holds, which fails the same way as a short read.
                     return damaged(
                         [](auto& a) { put_u32(a.bytes, a.central_headers[1] + 24, 50); });
                   },
                   "read 1: failed to fill whole buffer"},
        DamageCase{"deflate_garbage",
                   [] {
                     // Three 0xFF bytes do not form a valid Deflate block, so decoding fails at
                     // once rather than running out of input.
                     return one_entry({.name = "a.lua",
                                       .content = "x",
                                       .method = method::deflate,
                                       .compressed = "\xff\xff\xff"});
                   },
                   "read 0: corrupt deflate stream"},
        DamageCase{"deflate_cut", [] { return one_entry(cut_stream(method::deflate, 500)); },
                   "read 0: corrupt deflate stream"},
        DamageCase{"deflate64_garbage",
                   [] {
                     return one_entry({.name = "a.lua",
                                       .content = "x",
                                       .method = method::deflate64,
                                       .compressed = "\xff\xff"});
                   },
                   "read 0: invalid deflate64"},
        DamageCase{"bzip2_cut", [] { return one_entry(cut_stream(method::bzip2, 500)); },
                   "read 0: decompression not finished but EOF reached"},
        DamageCase{"bzip2_garbage",
                   [] {
                     // A valid bzip2 stream header followed by bytes that are not a block.
                     return one_entry({.name = "a.lua",
                                       .content = "x",
                                       .method = method::bzip2,
                                       .compressed = "BZh9garbage"});
                   },
                   "read 0: corrupt bzip2 stream"},
        DamageCase{"lzma_cut", [] { return one_entry(cut_stream(method::lzma, 500)); },
                   "read 0: Invalid LZMA stream"},
        DamageCase{"lzma_header_only", [] { return one_entry(cut_stream(method::lzma, 6)); },
                   "read 0: Invalid LZMA stream"},
        DamageCase{"zstd_cut", [] { return one_entry(cut_stream(method::zstd, 500)); },
                   "read 0: incomplete frame"},
        DamageCase{"xz_cut", [] { return one_entry(cut_stream(method::xz, 500)); },
                   "read 0: premature eof"},
        DamageCase{"xz_garbage",
                   [] {
                     return one_entry({.name = "a.lua",
                                       .content = "x",
                                       .method = method::xz,
                                       .compressed = "not xz at all"});
                   },
                   "read 0: corrupt xz stream"}),
    [](const auto& info) { return std::string(info.param.label); });

// The largest entry the reader holds.
constexpr std::uint32_t one_gib = 1u << 30;

// A declared size far beyond what the data holds is refused without being allocated; under the
// sanitizers or a memory limit an allocation of 1 GiB would fail the test run.
INSTANTIATE_TEST_SUITE_P(
    LyingSizes, Damage,
    ::testing::Values(
        DamageCase{"deflate", [] { return one_entry(lying_size(method::deflate, one_gib)); },
                   "read 0: corrupt deflate stream"},
        DamageCase{"bzip2", [] { return one_entry(lying_size(method::bzip2, one_gib)); },
                   "read 0: corrupt bzip2 stream"},
        DamageCase{"lzma", [] { return one_entry(lying_size(method::lzma, one_gib)); },
                   "read 0: Invalid LZMA stream"},
        DamageCase{"zstd", [] { return one_entry(lying_size(method::zstd, one_gib)); },
                   "read 0: Data corruption detected"},
        DamageCase{"xz", [] { return one_entry(lying_size(method::xz, one_gib)); },
                   "read 0: corrupt xz stream"},
        DamageCase{"shorter_than_the_data", [] { return one_entry(lying_size(method::zstd, 100)); },
                   "read 0: Invalid checksum"}),
    [](const auto& info) { return std::string(info.param.label); });

// Past 1 GiB an entry is refused when it is read, before any of it is decoded, whatever its method.
const std::string too_large = "read 0: invalid Zip archive: Entry is larger than the 1 GiB limit";

// One byte past the bound is enough. The check uses the declared size before decoding, so even
// stored data and data far smaller than declared are refused the same way.
INSTANTIATE_TEST_SUITE_P(
    EntryLimit, Damage,
    ::testing::Values(
        DamageCase{"stored", [] { return one_entry(lying_size(method::stored, one_gib + 1)); },
                   too_large},
        DamageCase{"deflate", [] { return one_entry(lying_size(method::deflate, one_gib + 1)); },
                   too_large},
        DamageCase{"bzip2", [] { return one_entry(lying_size(method::bzip2, one_gib + 1)); },
                   too_large},
        DamageCase{"lzma", [] { return one_entry(lying_size(method::lzma, one_gib + 1)); },
                   too_large},
        DamageCase{"zstd", [] { return one_entry(lying_size(method::zstd, one_gib + 1)); },
                   too_large},
        DamageCase{"xz", [] { return one_entry(lying_size(method::xz, one_gib + 1)); }, too_large},
        DamageCase{"zip64_size",
                   [] {
                     // With zip64 set, the builder places the sizes in the ZIP64 extra field,
                     // leaving 0 as a placeholder to overwrite.
                     EntrySpec entry =
                         lying_size(method::deflate, 0);  // the size is in the ZIP64 field
                     entry.zip64 = true;
                     BuiltArchive built = build_archive({.entries = {entry}});
                     // 46 is the fixed central header length, so the extra block starts right
                     // after the name and this case relies on the ZIP64 field being first in that
                     // block.
                     const std::size_t field = built.central_headers[0] + 46 + entry.name.size();
                     // Past the entry bound, within what an archive may declare in all.
                     put_u64(built.bytes, field + 4, std::uint64_t{2} << 30);
                     return built.bytes;
                   },
                   too_large}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace corvane::testing

namespace corvane::testing {
namespace {

// Incompressible data lets a Deflate entry claim up to a thousand times its real size. Read under
// an address-space limit, such a claim must end in the reader's text, not in a failed allocation.
TEST(LyingDeflateSize, IsRefusedWithinAMemoryLimit) {
  // A fixed seed gives the same 4 MiB of noise each run. Deflate cannot shrink it, so the declared
  // 1 GiB is about 256 times the data.
  std::mt19937 random(3);
  std::string noise(4 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const std::string bytes = one_entry(
      {.name = "a.blp", .content = noise, .method = method::deflate, .declared_size = one_gib});

  // The limit is set in a child process, so the test process keeps its address space. The child
  // reports through its exit status alone.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // RLIMIT_AS of 1 GiB covers the child's existing mappings too, so reserving a buffer the size
    // of the declared 1 GiB cannot succeed.
    const rlimit limit{1ul << 30, 1ul << 30};
    // Exit codes 2 to 5 tell which step went wrong, and _exit skips the atexit handlers and
    // GoogleTest state copied into the child.
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
    auto archive = zip::Archive::open(bytes);
    if (!archive) ::_exit(3);
    auto entry = archive->entry(0);
    if (!entry) ::_exit(4);
    auto content = entry->read();
    ::_exit(!content && content.error() == "corrupt deflate stream" ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child ended by a signal, such as an abort from an uncaught allocation failure, has no exit
  // status, so that is reported as a crash.
  ASSERT_TRUE(WIFEXITED(status)) << "the reader crashed";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace corvane::testing
