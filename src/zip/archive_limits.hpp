#pragma once
// What one archive may ask of the machine. An archive comes from a host that the program does
// not control, and a zip of one megabyte can declare a terabyte of content: unbounded, it could
// take the program's memory or fill the disk that holds the game and, usually, the home folder.
// No add-on comes near any of these.
#include <cstdint>

namespace corvane::zip {

// Each entry is held whole in memory while its file is written; every decoder stops at the
// declared size, so the decoded content never passes it either.
inline constexpr std::uint64_t largest_entry = std::uint64_t{1} << 30;

// What the files of one archive may declare together, and how many entries it may hold (each
// one a file or a folder on disk). The largest add-on packs unpack to less than a tenth of that
// size, in a few thousand files.
inline constexpr std::uint64_t largest_total = std::uint64_t{4} << 30;
inline constexpr std::uint64_t most_entries = 20'000;

}  // namespace corvane::zip
