#pragma once
// The buffer every key is written into, and the view every key is read
// from. Both know only the primitive forms; the types above them are written
// by the codec (codec.h) and the key builders.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/err/error.h"

namespace engine::key {

// A key's bytes. Compared as unsigned bytes, the order the store keeps.
using Key = std::vector<std::uint8_t>;

// The engine's key encoding and decoding errors with their failure text.
Error encode_error(std::string text);
Error decode_error(std::string text);

// Nested values deeper than this fail to encode and to decode, well before
// the stack runs out.
inline constexpr unsigned kMaxDepth = 512;

class KeyWriter {
 public:
  // Keys are a few dozen bytes: room for one up front spares the copies of
  // growing from empty.
  KeyWriter() { buf_.reserve(64); }
  // Starts from reserved room, for a caller that knows the usual size.
  explicit KeyWriter(std::size_t reserve) { buf_.reserve(reserve); }

  void byte(std::uint8_t b) { buf_.push_back(b); }
  void boolean(bool b) { buf_.push_back(b ? 1 : 0); }
  void u16(std::uint16_t v) { be(v, 2); }
  void u32(std::uint32_t v) { be(v, 4); }
  void u64(std::uint64_t v) { be(v, 8); }
  // Two's complement with the sign bit inverted: numeric order.
  void s16(std::int16_t v) { be(static_cast<std::uint16_t>(v) ^ 0x8000u, 2); }
  void s32(std::int32_t v) { be(static_cast<std::uint32_t>(v) ^ 0x80000000u, 4); }
  void s64(std::int64_t v) { be(static_cast<std::uint64_t>(v) ^ (std::uint64_t(1) << 63), 8); }
  // IEEE total order: positives get the sign bit set, negatives every bit
  // inverted.
  void f32(float v);
  void f64(double v);
  void index(std::uint32_t i) { u32(i); }
  // The text and a 0x00. Text that holds 0x00 cannot be read back; callers
  // that must refuse it use name().
  void string(std::string_view s) {
    buf_.insert(buf_.end(), s.begin(), s.end());
    buf_.push_back(0);
  }
  // A namespace, database, table, index, field, access or user name, or a
  // string record id: 0x00 inside would forge the key's structure (a table
  // whose prefix is another table's record), so it is refused.
  [[nodiscard]] Result<void> name(std::string_view s);
  // The u64 length, then the bytes.
  void bytes(std::span<const std::uint8_t> b) {
    u64(b.size());
    raw(b);
  }
  void raw(std::span<const std::uint8_t> b) { buf_.insert(buf_.end(), b.begin(), b.end()); }
  void end() { buf_.push_back(1); }

  const Key& bytes() const { return buf_; }
  std::size_t size() const { return buf_.size(); }
  // Overwrites the last byte (the composite index bounds).
  void set_last(std::uint8_t b) { buf_.back() = b; }
  // Hands the bytes over; the writer is empty afterwards.
  Key take() { return std::move(buf_); }
  // Empties the buffer and keeps its room, for the next key.
  void clear() {
    buf_.clear();
    depth_ = 0;
  }

  // Nesting guard of the codec: false when one more level is too deep.
  bool enter() { return ++depth_ <= kMaxDepth; }
  void leave() { --depth_; }

 private:
  void be(std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) buf_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  Key buf_;
  unsigned depth_ = 0;
};

class KeyReader {
 public:
  explicit KeyReader(std::span<const std::uint8_t> in) : in_(in) {}
  explicit KeyReader(const Key& in) : in_(in.data(), in.size()) {}

  bool empty() const { return in_.empty(); }
  std::size_t remaining() const { return in_.size(); }
  std::span<const std::uint8_t> rest() const { return in_; }
  // The next byte is the end byte of a sequence or map; consumes it then.
  bool take_end() {
    if (in_.empty() || in_[0] != 1) return false;
    in_ = in_.subspan(1);
    return true;
  }

  // Fixed-width reads fail with "failed to fill whole buffer", consuming what
  // is left.
  Result<std::uint8_t> byte();
  Result<bool> boolean();  // any non-zero byte is true
  Result<std::uint16_t> u16();
  Result<std::uint32_t> u32();
  Result<std::uint64_t> u64();
  Result<std::int16_t> s16();
  Result<std::int32_t> s32();
  Result<std::int64_t> s64();
  Result<float> f32();
  Result<double> f64();
  // The tag of an optional: false absent, true present.
  Result<bool> option_tag();
  // A variant index below `count`.
  Result<std::uint32_t> index(std::uint32_t count);
  // Bytes up to the next 0x00, checked to be UTF-8; a view into the input.
  Result<std::string_view> string();
  // A u64 length and that many bytes; a view into the input.
  Result<std::span<const std::uint8_t>> bytes();
  // Exactly n bytes as they are.
  Result<std::span<const std::uint8_t>> raw(std::size_t n);

  bool enter() { return ++depth_ <= kMaxDepth; }
  void leave() { --depth_; }

 private:
  Result<std::uint64_t> be(std::size_t n);
  std::span<const std::uint8_t> in_;
  unsigned depth_ = 0;
};

// The failure of an index at or above the variant count, or of another value
// that cannot be accepted: "invalid value: <what>, expected <expected>".
Error invalid_value(std::string_view what, std::string_view expected);
Error invalid_index(std::uint64_t index, std::uint32_t count);

}  // namespace engine::key
