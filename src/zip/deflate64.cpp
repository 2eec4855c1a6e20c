// Deflate64 ("enhanced deflate"), which no packaged library decodes. It is Deflate with three
// changes: a 64 KiB window reached through distance codes 30 and 31, and length code 285, which
// carries 16 extra bits on a base of 3 instead of standing for 258.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "zip/decoders.hpp"
#include "zip/growing_output.hpp"

namespace corvane::zip {
namespace {

// Codes are at most 15 bits long, so the decode table has 32768 entries, one for each possible
// 15-bit lookahead.
constexpr int max_code_bits = 15;
constexpr std::size_t table_size = std::size_t{1} << max_code_bits;
constexpr int end_of_block = 256;

// The table is indexed by length symbol minus 257. The last entry, symbol 285, takes the Deflate64
// form of base 3 plus 16 extra bits, so a match runs from 3 to 65538 bytes.
constexpr std::array<std::uint16_t, 29> length_base = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::array<std::uint8_t, 29> length_extra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// Codes 30 and 31 have bases 32769 and 49153 with 14 extra bits each, so a match reaches back at
// most 49153 + 16383 = 65536 bytes.
constexpr std::array<std::uint32_t, 32> distance_base = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> distance_extra = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3, 4,
                                                         4,  5,  5,  6,  6,  7,  7,  8,  8,  9, 9,
                                                         10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order in which a dynamic block lists the lengths of the code-length code.
constexpr std::array<std::uint8_t, 19> code_length_order = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                            11, 4,  12, 3, 13, 2, 14, 1, 15};

// Least-significant bit first, as Deflate packs them. Past the end of the input it supplies
// zero bits and remembers that it did, so that a caller can tell a stream that ran out.
class BitReader {
 public:
  explicit BitReader(std::string_view input) : input_(input) {}

  // It first refills to more than 56 buffered bits, so every count used here (at most 16) can be
  // served. The bits stay in the buffer until skip.
  std::uint32_t peek(int count) {
    refill();
    return static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << count) - 1));
  }
  void skip(int count) {
    buffer_ >>= count;
    available_ -= count;
  }
  std::uint32_t take(int count) {
    const std::uint32_t value = peek(count);
    skip(count);
    return value;
  }
  // available_ counts padding bits too, and those sit at the top of the buffer, so falling below
  // padding_ means bits past the end of the input were consumed.
  bool ran_out() const { return available_ < padding_; }

  // available_ only grows in steps of 8 from a byte boundary, so its remainder modulo 8 is exactly
  // the bits left from the current byte.
  void align_to_byte() { skip(available_ % 8); }

  // Copies whole bytes after align_to_byte(); false when the input has fewer.
  bool copy_bytes(char* out, std::size_t count) {
    // Bytes already pulled into the buffer are handed out first, in order, before reading directly
    // from position_.
    while (count > 0 && available_ >= 8) {
      *out++ = static_cast<char>(buffer_ & 0xFF);
      skip(8);
      --count;
    }
    if (ran_out()) return false;
    if (input_.size() - position_ < count) return false;
    std::memcpy(out, input_.data() + position_, count);
    position_ += count;
    return true;
  }

 private:
  void refill() {
    while (available_ <= 56) {
      if (position_ < input_.size()) {
        buffer_ |= std::uint64_t{static_cast<unsigned char>(input_[position_++])} << available_;
      } else {
        padding_ += 8;
      }
      available_ += 8;
    }
  }

  std::string_view input_;
  std::size_t position_ = 0;
  std::uint64_t buffer_ = 0;
  int available_ = 0;
  long padding_ = 0;  // zero bits supplied past the end of the input
};

// A canonical Huffman code as one lookup over the next 15 bits: each entry holds the symbol
// shifted left by 4 and the code's length; length 0 marks bits that start no code.
class HuffmanTable {
 public:
  HuffmanTable() : entries_(table_size) {}

  // Assigns canonical codes from the lengths as Deflate does and fills every table slot whose low
  // bits equal a code's bit-reversed value. It returns false only for an over-subscribed set;
  // incomplete codes are accepted, and their unused slots stay 0.
  bool build(std::span<const std::uint8_t> lengths) {
    std::array<int, max_code_bits + 1> count{};
    for (std::uint8_t length : lengths) ++count[length];
    count[0] = 0;
    int left = 1;
    std::array<std::uint32_t, max_code_bits + 1> next_code{};
    for (int bits = 1; bits <= max_code_bits; ++bits) {
      // left counts the codes still free at this length. For lengths {1,1,2} it goes 2-2=0, then
      // 0-1=-1, and the set is refused.
      left = left * 2 - count[bits];
      if (left < 0) return false;  // over-subscribed
      next_code[bits] = (next_code[bits - 1] + count[bits - 1]) << 1;
    }
    std::fill(entries_.begin(), entries_.end(), 0);
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
      const int length = lengths[symbol];
      if (length == 0) continue;
      const std::uint32_t code = next_code[length]++;
      std::uint32_t reversed = 0;
      // Codes arrive most significant bit first while the reader yields the least significant bit
      // first, hence the reversal. For example, code 110 of length 3 fills slots 3, 11, 19 and
      // onward in steps of 8.
      for (int bit = 0; bit < length; ++bit) reversed |= ((code >> bit) & 1) << (length - 1 - bit);
      for (std::size_t at = reversed; at < table_size; at += std::size_t{1} << length) {
        entries_[at] = static_cast<std::uint16_t>(symbol << 4 | length);
      }
    }
    return true;
  }

  // The next symbol, or -1 when the bits start no code.
  int decode(BitReader& bits) const {
    const std::uint16_t entry = entries_[bits.peek(max_code_bits)];
    if ((entry & 0xF) == 0) return -1;
    bits.skip(entry & 0xF);
    return entry >> 4;
  }

 private:
  std::vector<std::uint16_t> entries_;
};

// These are the fixed codes of block type 1. The distance table has all 32 codes, so Deflate64's
// codes 30 and 31 work in fixed blocks too.
struct FixedCodes {
  HuffmanTable literal_length;
  HuffmanTable distance;

  FixedCodes() {
    std::array<std::uint8_t, 288> lengths{};
    std::fill(lengths.begin(), lengths.begin() + 144, 8);
    std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
    std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
    std::fill(lengths.begin() + 280, lengths.end(), 8);
    literal_length.build(lengths);
    std::array<std::uint8_t, 32> distances;
    distances.fill(5);
    distance.build(distances);
  }
};

// How a block ended: at its end-of-block code, at output reaching the declared size, or at bad
// data.
enum class Block { done, output_full, invalid };

class Inflater {
 public:
  Inflater(std::string_view input, std::uint64_t declared_size)
      : bits_(input), out_(declared_size, input.size()) {}

  // Decodes blocks until the final-block bit or a full output. A stream that fills the output
  // early is cut there, and one that ends short of the declared size fails the out_.full() check.
  Decoded run() {
    for (;;) {
      const bool final_block = bits_.take(1) == 1;
      const std::uint32_t type = bits_.take(2);
      Block block = Block::invalid;
      if (type == 0) {
        block = stored_block();
      } else if (type == 1) {
        // Built once, on first use, and shared by every later call.
        static const FixedCodes fixed;
        block = compressed_block(fixed.literal_length, fixed.distance);
      } else if (type == 2 && read_dynamic_codes()) {
        block = compressed_block(literal_length_, distance_);
      }
      // Running out is checked after every block because the reader supplies zero bits instead of
      // failing.
      if (block == Block::invalid || bits_.ran_out())
        return std::unexpected(std::string("invalid deflate64"));
      if (block == Block::output_full || final_block) break;
    }
    if (!out_.full()) return std::unexpected(std::string("invalid deflate64"));
    return std::move(out_).take();
  }

 private:
  Block stored_block() {
    bits_.align_to_byte();
    const std::uint32_t length = bits_.take(16);
    const std::uint32_t complement = bits_.take(16);
    // The header gives the length and its one's complement; for example, length 0x0005 must come
    // with 0xFFFA.
    if (bits_.ran_out() || (length ^ 0xFFFF) != complement) return Block::invalid;
    std::size_t left = length;
    while (left > 0) {
      std::span<char> room = out_.room();
      if (room.empty()) return Block::output_full;
      const std::size_t count = std::min(left, room.size());
      if (!bits_.copy_bytes(room.data(), count)) return Block::invalid;
      out_.produced(count);
      left -= count;
    }
    return Block::done;
  }

  bool read_dynamic_codes() {
    // These give 257-288 literal/length codes, 1-32 distance codes and 4-19 code-length codes.
    const std::size_t literal_count = bits_.take(5) + 257;
    const std::size_t distance_count = bits_.take(5) + 1;
    const std::size_t code_length_count = bits_.take(4) + 4;
    std::array<std::uint8_t, 19> code_length_lengths{};
    for (std::size_t i = 0; i < code_length_count; ++i)
      code_length_lengths[code_length_order[i]] = bits_.take(3);
    if (bits_.ran_out() || !code_lengths_.build(code_length_lengths)) return false;

    std::array<std::uint8_t, 288 + 32> lengths{};
    const std::size_t total = literal_count + distance_count;
    for (std::size_t i = 0; i < total;) {
      const int symbol = code_lengths_.decode(bits_);
      if (symbol < 0 || bits_.ran_out()) return false;
      if (symbol < 16) {
        lengths[i++] = static_cast<std::uint8_t>(symbol);
        continue;
      }
      std::uint8_t value = 0;
      std::size_t repeat = 0;
      if (symbol == 16) {
        // Symbol 16 repeats the previous length 3-6 times, so it cannot come first. Symbols 17 and
        // 18 repeat zero 3-10 and 11-138 times.
        if (i == 0) return false;
        value = lengths[i - 1];
        repeat = 3 + bits_.take(2);
      } else if (symbol == 17) {
        repeat = 3 + bits_.take(3);
      } else {
        repeat = 11 + bits_.take(7);
      }
      // A run may cross from the literal lengths into the distance lengths, but not past their
      // combined end.
      if (repeat > total - i) return false;
      std::fill_n(lengths.begin() + i, repeat, value);
      i += repeat;
    }
    // A literal/length code without end-of-block could never finish the block.
    if (lengths[end_of_block] == 0) return false;
    return literal_length_.build(std::span(lengths).first(literal_count)) &&
           distance_.build(std::span(lengths).subspan(literal_count, distance_count));
  }

  Block compressed_block(const HuffmanTable& literal_length, const HuffmanTable& distance) {
    for (;;) {
      const int symbol = literal_length.decode(bits_);
      if (symbol < 0 || bits_.ran_out()) return Block::invalid;
      if (symbol < end_of_block) {
        std::span<char> room = out_.room();
        if (room.empty()) return Block::output_full;
        room[0] = static_cast<char>(symbol);
        out_.produced(1);
        continue;
      }
      if (symbol == end_of_block) return Block::done;
      // Symbols 257-285 are lengths; 286 and 287 have codes in the fixed table but stand for
      // nothing.
      const std::size_t length_code = static_cast<std::size_t>(symbol - 257);
      if (length_code >= length_base.size()) return Block::invalid;
      const std::size_t length = length_base[length_code] + bits_.take(length_extra[length_code]);
      const int distance_code = distance.decode(bits_);
      if (distance_code < 0) return Block::invalid;
      const std::size_t back =
          distance_base[distance_code] + bits_.take(distance_extra[distance_code]);
      // A distance greater than out_.size() is refused before copy_match reads through it.
      if (bits_.ran_out() || back > out_.size()) return Block::invalid;
      // A match cut short by a full output ends decoding the same way a full literal does.
      if (!copy_match(back, length)) return Block::output_full;
    }
  }

  // Byte by byte, since a match may overlap the bytes it produces.
  bool copy_match(std::size_t back, std::size_t length) {
    while (length > 0) {
      std::span<char> room = out_.room();
      if (room.empty()) return false;
      const std::size_t count = std::min(length, room.size());
      char* to = room.data();
      // With back 1 and length 4, each copied byte becomes the source of the next, so the last
      // byte appears four more times.
      const char* from = to - back;
      for (std::size_t i = 0; i < count; ++i) to[i] = from[i];
      out_.produced(count);
      length -= count;
    }
    return true;
  }

  BitReader bits_;
  GrowingOutput out_;
  HuffmanTable code_lengths_;
  HuffmanTable literal_length_;
  HuffmanTable distance_;
};

}  // namespace

// Each call builds a fresh Inflater with its own tables; only the fixed codes are shared between
// calls.
Decoded decode_deflate64(std::string_view compressed, std::uint64_t declared_size) {
  return Inflater(compressed, declared_size).run();
}

}  // namespace corvane::zip
