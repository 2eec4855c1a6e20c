// Unpacking a realistic add-on pack: extract_zip against `unzip -o -q` and `bsdtar -xf`, each into
// an empty folder, and decoding alone against libdeflate called directly. Prints medians and
// ratios; run it from the build tree: build/bench/extract_bench [runs].
#include <fcntl.h>
#include <fmt/format.h>
#include <libdeflate.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/file_system.hpp"
#include "support/temp_dir.hpp"
#include "zip/extract_zip.hpp"
#include "zip/little_endian.hpp"
#include "zip/zip_archive.hpp"

// Passed to posix_spawnp in run, so the spawned tools inherit this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Lua and XML that compress about as well as real add-on code does.
std::string source_text(std::mt19937& random, std::size_t size, bool xml) {
  static constexpr std::string_view lua[] = {
      "local ",  "function ", "end\n",   "self.",        "db.profile.",
      "return ", "if ",       " then\n", "    ",         "CreateFrame(\"Frame\")\n",
      "nil",     " == ",      "L[\"",    "\"] = true\n", "-- "};
  static constexpr std::string_view markup[] = {"<Frame name=\"", "\" parent=\"UIParent\">\n",
                                                "  <Size x=\"",   "\" y=\"",
                                                "\"/>\n",         "  <Anchors>\n",
                                                "</Frame>\n",     "<Texture file=\"Interface\\",
                                                "\"/>\n"};
  std::string text;
  // The loop appends whole tokens until the text reaches at least size bytes. The resize below
  // then cuts it to exactly size, possibly in the middle of a token.
  while (text.size() < size) {
    if (xml) {
      text += markup[random() % std::size(markup)];
    } else {
      text += lua[random() % std::size(lua)];
    }
    // On about one iteration in four, a numbered name such as value1234 or Button87 is appended,
    // so the text is not built only from the fixed tokens.
    if (random() % 4 == 0) text += fmt::format("{}{}", xml ? "Button" : "value", random() % 5000);
  }
  text.resize(size);
  return text;
}

// Textures: smooth gradients with noise, which Deflate shrinks to roughly half.
std::string texture(std::mt19937& random, std::size_t size) {
  std::string pixels(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    pixels[i] = static_cast<char>((i / 64 + i % 256) / 2 + random() % 24);
  return pixels;
}

// About 3,000 files in nested folders, about 40 MB.
std::size_t write_pack(const fs::path& root) {
  // Because of the fixed seed, every run writes the same pack with the same sizes and contents.
  std::mt19937 random(2024);
  std::size_t total = 0;
  // 24 add-ons, each with 120 text files and 4 textures, make 2,976 files.
  for (int addon = 0; addon < 24; ++addon) {
    const fs::path base = root / fmt::format("Addon{:02}", addon);
    for (int file = 0; file < 120; ++file) {
      const bool xml = file % 5 == 0;
      // File 7 goes to Modules/Part1/Sub1/File7.lua. Every fifth file is XML, e.g. file 10 goes to
      // Modules/Part4/Sub1/File10.xml.
      const fs::path path = base / fmt::format("Modules/Part{}/Sub{}/File{}.{}", file % 6, file % 3,
                                               file, xml ? "xml" : "lua");
      // Text files are 1,000 to 15,999 bytes long, and textures below are 60,000 to 259,999 bytes.
      const std::string text = source_text(random, 1000 + random() % 15000, xml);
      corvane::testing::write_text(path, text);
      total += text.size();
    }
    for (int image = 0; image < 4; ++image) {
      const std::string pixels = texture(random, 60000 + random() % 200000);
      corvane::testing::write_text(base / fmt::format("Media/Textures/Image{}.tga", image), pixels);
      total += pixels.size();
    }
  }
  // The sum of every written file's size, which main prints as the unpacked size and uses for the
  // MB/s figures.
  return total;
}

// The tools read the archive from a file; the fair match for them maps it, as a caller holding
// a file would hand its bytes over without copying.
class MappedFile {
 public:
  explicit MappedFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    size_ = fs::file_size(path);
    // MAP_POPULATE faults the pages in during the constructor, so that cost falls inside the timed
    // lambda that builds the mapping. Per POSIX, the mapping stays valid after the descriptor is
    // closed.
    data_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    ::close(fd);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() { ::munmap(data_, size_); }
  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// The arguments are taken by value, so the char pointers into them stay valid until waitpid
// returns. posix_spawnp looks the tool up on PATH. The result is -1 when the spawn fails or the
// child does not exit normally, and otherwise the child's exit status.
int run(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// prepare runs outside the timed span. With an even number of runs, the upper middle time is
// returned.
double median_ms(int runs, const std::function<void()>& prepare,
                 const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    prepare();
    const auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // With no argument there are 7 runs. A non-numeric or negative argument is clamped to 1.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  corvane::testing::TempDir temp;
  const std::size_t unpacked = write_pack(temp / "pack");
  const fs::path archive_path = temp / "pack.zip";
  // Running zip from inside the pack folder keeps entry names relative. -X leaves out extra file
  // attributes.
  if (std::system(fmt::format("cd '{}' && zip -q -r -X '{}' .", (temp / "pack").string(),
                              archive_path.string())
                      .c_str()) != 0) {
    std::fprintf(stderr, "zip failed\n");
    return 1;
  }
  // The whole archive is held in memory, so extract_zip and the reader can work from a string_view
  // of it.
  const std::string archive = *corvane::read_file(archive_path);
  auto opened = corvane::zip::Archive::open(archive);
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().c_str());
    return 1;
  }
  fmt::print("pack: {} entries, {:.1f} MB unpacked, {:.1f} MB archive, {} runs each\n",
             opened->entry_count(), unpacked / 1e6, archive.size() / 1e6, runs);

  // One run of each contender per round, each into a new folder, after the writes of the
  // previous run have reached the disk, so that no contender pays for another's writeback.
  struct Contender {
    const char* label;
    std::function<bool(const fs::path& folder)> extract;
  };
  std::vector<Contender> contenders = {
      {"extract_zip, archive in memory",
       [&](const fs::path& folder) {
         return corvane::extract_zip(archive, folder.string(), {}).has_value();
       }},
      {
          "extract_zip, archive mapped first",
          [&](const fs::path& folder) {
            // The mapping is made inside the timed call, so mapping and page-in count toward this
            // contender.
            const MappedFile mapped(archive_path);
            return corvane::extract_zip(mapped.bytes(), folder.string(), {}).has_value();
          },
      },
      {
          "unzip -o -q",
          [&](const fs::path& folder) {
            return run({"unzip", "-o", "-q", archive_path.string(), "-d", folder.string()}) == 0;
          },
      },
      {
          "bsdtar -xf",
          [&](const fs::path& folder) {
            // The folder is created first, because bsdtar extracts into the -C folder; unzip
            // creates its -d folder itself.
            fs::create_directories(folder);
            return run({"bsdtar", "-xf", archive_path.string(), "-C", folder.string()}) == 0;
          },
      }};
  std::vector<std::vector<double>> times(contenders.size());
  for (int round = 0; round < runs; ++round) {
    for (std::size_t c = 0; c < contenders.size(); ++c) {
      const Contender& contender = contenders[c];
      const fs::path folder = temp / "out";
      fs::remove_all(folder);
      ::sync();
      const auto start = Clock::now();
      // A failed contender is reported, but its time is still recorded.
      if (!contender.extract(folder)) std::fprintf(stderr, "%s failed\n", contender.label);
      times[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }
  fs::remove_all(temp / "out");
  const auto median = [](std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
  };
  // The mapped extract_zip is the baseline, and only the external tools (indices 2 and 3) get a
  // ratio against it.
  const double ours_mapped = median(times[1]);
  fmt::print("\nextract into an empty folder (median ms)\n");
  for (std::size_t c = 0; c < contenders.size(); ++c) {
    const double time = median(times[c]);
    fmt::print("  {:<34}{:8.1f}", contenders[c].label, time);
    if (c >= 2) fmt::print("   {:.2f}x the time of extract_zip (mapped first)", time / ours_mapped);
    fmt::print("\n");
  }
  // Decoding alone: the reader (open, every entry read whole, CRC-32 checked) against
  // libdeflate run directly over the same streams into buffers made once.
  std::vector<std::pair<std::string_view, std::size_t>> streams;
  std::size_t largest = 0;
  // Every entry is read once, untimed, before any timed round of the reader below.
  for (std::size_t i = 0; i < opened->entry_count(); ++i) {
    auto entry = opened->entry(i);
    (void)entry->read();
  }
  {
    // Streams found through the local headers, as the reader finds them.
    std::size_t at = 0;
    // The walk follows ZIP local file headers: a 30-byte fixed part with signature 0x04034b50,
    // method at offset 8, compressed size at 18, uncompressed size at 22, and name and extra
    // lengths at 26 and 28. It stops at the first non-local-header bytes, which is where the
    // central directory begins.
    while (at + 30 <= archive.size() && corvane::zip::load_u32(archive, at) == 0x04034b50) {
      const std::size_t start = at + 30 + corvane::zip::load_u16(archive, at + 26) +
                                corvane::zip::load_u16(archive, at + 28);
      const std::size_t compressed = corvane::zip::load_u32(archive, at + 18);
      const std::size_t size = corvane::zip::load_u32(archive, at + 22);
      // Only entries with method 8 (Deflate) are kept; stored entries are skipped but still
      // advance the walk.
      if (corvane::zip::load_u16(archive, at + 8) == 8)
        streams.emplace_back(std::string_view(archive).substr(start, compressed), size);
      // The largest size is taken over every entry, so the one shared buffer fits any stream.
      largest = std::max(largest, size);
      at = start + compressed;
    }
  }
  // Each round opens the archive again, so the open cost counts toward the reader.
  const double reader = median_ms(
      runs, [] {},
      [&] {
        auto again = corvane::zip::Archive::open(archive);
        for (std::size_t i = 0; i < again->entry_count(); ++i) {
          if (!again->entry(i)->read()) std::fprintf(stderr, "read failed\n");
        }
      });
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  std::string buffer(largest, '\0');
  const auto direct = [&](bool crc) {
    for (const auto& [stream, size] : streams) {
      // Passing nullptr for the actual size makes libdeflate require the output to fill exactly
      // size bytes. The return value is not checked.
      libdeflate_deflate_decompress(decompressor, stream.data(), stream.size(), buffer.data(), size,
                                    nullptr);
      // The CRC result is discarded, so this pass measures only its cost on top of decoding.
      if (crc) (void)libdeflate_crc32(0, buffer.data(), size);
    }
  };
  const double bare = median_ms(
      runs, [] {}, [&] { direct(false); });
  const double bare_crc = median_ms(
      runs, [] {}, [&] { direct(true); });
  libdeflate_free_decompressor(decompressor);
  fmt::print("\ndecode only, {} Deflate streams (median ms, MB/s of output)\n", streams.size());
  // Bytes divided by 1e3 and then by milliseconds gives MB/s: 40e6 bytes in 200 ms gives 40,000 /
  // 200 = 200 MB/s.
  fmt::print("  reader: open, read all, CRC-32  {:8.1f}  {:7.0f} MB/s\n", reader,
             unpacked / 1e3 / reader);
  fmt::print(
      "  libdeflate + CRC-32 direct      {:8.1f}  {:7.0f} MB/s   reader takes {:.2f}x its time\n",
      bare_crc, unpacked / 1e3 / bare_crc, reader / bare_crc);
  fmt::print("  libdeflate alone                {:8.1f}  {:7.0f} MB/s\n", bare,
             unpacked / 1e3 / bare);
  return 0;
}
