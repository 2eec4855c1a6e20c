#pragma once
// The copies kept of a settings file that held no settings: "NAME.broken", then "NAME.broken.1",
// "NAME.broken.2", ... Each may be the only copy of settings the user wrote by hand, so none is
// ever written over; the newest ten stay.
#include <cstddef>
#include <filesystem>

namespace corvane {

// How many copies stay; older ones go as new ones come.
inline constexpr std::size_t broken_copies_kept = 10;

// Where the next copy of `file` goes: "NAME.broken" while there is no copy, else one number
// past the highest copy beside it. Names of another form ("NAME.broken.01") are not copies.
std::filesystem::path next_broken_copy(const std::filesystem::path& file);

// Removes the oldest copies of `file` (the lowest numbers, "NAME.broken" first) until
// broken_copies_kept remain. What cannot be removed stays, silently.
void remove_old_broken_copies(const std::filesystem::path& file);

}  // namespace corvane
