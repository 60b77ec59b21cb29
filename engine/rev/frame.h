#pragma once
// The primitive forms every stored type is built from: variable-length
// integers (one byte up to 250, then the markers 251..254), zig-zag signed
// integers, little-endian floats, length-prefixed texts and byte strings,
// presence bytes, the 16-byte decimal, date-times and durations.
// Writers append to a caller's vector and cannot fail; readers take from the
// front of an input cursor and fail with a VersionedError.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/decimal/decimal.h"
#include "base/time/time.h"
#include "base/uuid/uuid.h"
#include "engine/rev/error.h"

namespace engine::rev {

using Out = std::vector<std::uint8_t>;
using u128 = unsigned __int128;

// Input bytes shrinking from the front as values are read.
class Input {
 public:
  explicit Input(std::span<const std::uint8_t> bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }
  const std::uint8_t* data() const { return p_; }
  // Takes n bytes; fails at the end of input (and then moves to the end).
  Read<const std::uint8_t*> take(std::size_t n) {
    if (remaining() < n) {
      p_ = end_;
      return std::unexpected(VersionedError::eof());
    }
    const std::uint8_t* at = p_;
    p_ += n;
    return at;
  }
  void skip(std::size_t n) { p_ += n; }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

// The read value passed through f, or the failure unchanged.
template <class T, class F>
auto rmap(Read<T>&& r, F&& f) -> Read<std::remove_cvref_t<std::invoke_result_t<F, T>>> {
  if (!r) return std::unexpected(std::move(r.error()));
  return f(std::move(*r));
}

// ---------------------------------------------------------------- writers

// Nearly every varint is a length, count or index under 251: one byte,
// written in place; the longer forms are out of line.
void write_varint_long(Out& out, u128 v);
inline void write_varint(Out& out, u128 v) {
  if (v <= 250) [[likely]]
    out.push_back(static_cast<std::uint8_t>(v));
  else
    write_varint_long(out, v);
}
void write_zigzag(Out& out, std::int64_t v);
void write_zigzag16(Out& out, std::int16_t v);
void write_zigzag32(Out& out, std::int32_t v);
inline void write_u8(Out& out, std::uint8_t v) { out.push_back(v); }
inline void write_bool(Out& out, bool v) { out.push_back(v ? 1 : 0); }
void write_f32(Out& out, float v);
void write_f64(Out& out, double v);
void write_string(Out& out, std::string_view s);
void write_bytes(Out& out, std::span<const std::uint8_t> b);
void write_raw_uuid(Out& out, const base::uuid::Uuid& u);
void write_decimal(Out& out, const base::decimal::Decimal& d);
// Zig-zag seconds since 1970 (from the calendar date), then the nanoseconds.
void write_datetime_form(Out& out, const base::time::DateTime& d);
void write_duration_form(Out& out, const base::time::Duration& d);
// A revision number, variant index or count.
inline void write_revision(Out& out, std::uint16_t r) { write_varint(out, r); }

// ---------------------------------------------------------------- readers

// The forms of a varint longer than one byte, and the failures.
Read<u128> read_varint_long(Input& in, int bits);
// A varint into a target of `bits` (16, 32, 64 or 128) bits. Nearly every
// stored varint is one byte, read here without a call.
inline Read<u128> read_varint(Input& in, int bits) {
  if (in.remaining() != 0 && *in.data() <= 250) {
    const std::uint8_t b = *in.data();
    in.skip(1);
    return u128{b};
  }
  return read_varint_long(in, bits);
}
inline Read<std::uint16_t> read_revision(Input& in) {
  return rmap(read_varint(in, 16), [](u128 v) { return static_cast<std::uint16_t>(v); });
}
inline Read<std::uint32_t> read_index(Input& in) {
  return rmap(read_varint(in, 32), [](u128 v) { return static_cast<std::uint32_t>(v); });
}
inline Read<std::uint64_t> read_u64(Input& in) {
  return rmap(read_varint(in, 64), [](u128 v) { return static_cast<std::uint64_t>(v); });
}
Read<std::int64_t> read_zigzag(Input& in);
Read<std::int16_t> read_zigzag16(Input& in);
Read<std::int32_t> read_zigzag32(Input& in);
Read<std::uint8_t> read_u8(Input& in);
Read<bool> read_bool(Input& in);
Read<float> read_f32(Input& in);
Read<double> read_f64(Input& in);
// A text string, checked to be UTF-8.
Read<std::string> read_string(Input& in);
// The same text as a view of the input, for a reader that builds the string
// in its final place.
Read<std::string_view> read_text(Input& in);
// Whether none of the `n` bytes at `p` has its high bit set.
bool all_ascii(const std::uint8_t* p, std::size_t n);
Read<std::vector<std::uint8_t>> read_bytes(Input& in);
Read<base::uuid::Uuid> read_raw_uuid(Input& in);
// Flags masked to the scale's low five bits and the sign; scales 29..31
// brought to 28, rounding half up.
Read<base::decimal::Decimal> read_decimal(Input& in);
Read<base::time::DateTime> read_datetime_form(Input& in);
// Nanoseconds of a second or more carry into the seconds.
Read<base::time::Duration> read_duration_form(Input& in);
// The presence byte of an optional value.
Read<bool> read_presence(Input& in);
// A count of elements of at least `min_size` bytes each: one the remaining
// input cannot hold ends the read here, before anything is reserved.
Read<std::uint64_t> read_count(Input& in, std::size_t min_size = 1);

// A stored revision of `type` outside 1..current fails with the revision message.
Read<std::uint16_t> read_revision_of_long(Input& in, std::uint16_t current, std::string_view type);
inline Read<std::uint16_t> read_revision_of(Input& in, std::uint16_t current, std::string_view type) {
  if (in.remaining() != 0 && *in.data() >= 1 && *in.data() <= current && *in.data() <= 250) {
    const std::uint8_t b = *in.data();
    in.skip(1);
    return std::uint16_t{b};
  }
  return read_revision_of_long(in, current, type);
}

}  // namespace engine::rev
