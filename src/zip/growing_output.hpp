#pragma once
// The output of a streaming decoder. It grows as the decoder produces bytes and never past the
// declared size, so a size that the compressed data cannot back is never allocated up front.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

namespace corvane::zip {

// Enlarges `text` without zero-filling the new bytes; the caller overwrites them.
inline void resize_uninitialized(std::string& text, std::size_t size) {
  // libstdc++ 12 hands the callback the new capacity rather than `size`, so return `size` itself.
  text.resize_and_overwrite(size, [size](char*, std::size_t) { return size; });
}

class GrowingOutput {
 public:
  GrowingOutput(std::uint64_t declared_size, std::size_t compressed_size)
      : limit_(declared_size),
        first_step_(static_cast<std::size_t>(std::min<std::uint64_t>(
            declared_size, std::uint64_t{compressed_size} * 4 + (64 << 10)))) {}

  // Free room after the bytes produced so far; empty once the declared size is reached.
  std::span<char> room() {
    if (produced_ == buffer_.size() && produced_ < limit_) {
      const std::uint64_t wanted =
          buffer_.empty() ? first_step_ : std::uint64_t{buffer_.size()} * 2;
      resize_uninitialized(buffer_, static_cast<std::size_t>(std::min(wanted, limit_)));
    }
    return {buffer_.data() + produced_, buffer_.size() - produced_};
  }

  void produced(std::size_t count) { produced_ += count; }
  std::size_t size() const { return produced_; }
  bool full() const { return produced_ == limit_; }
  char* data() { return buffer_.data(); }

  std::string take() && {
    buffer_.resize(produced_);
    return std::move(buffer_);
  }

 private:
  std::uint64_t limit_;
  std::size_t first_step_;
  std::size_t produced_ = 0;
  std::string buffer_;
};

}  // namespace corvane::zip
