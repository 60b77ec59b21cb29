/*
 * Turns numbers and text into bytes whose unsigned order matches the order of the values, and
 * reads them back. Fixed-width reads go through be(), which takes big-endian bytes off the front
 * of the remaining input; the typed readers then undo the writer's bit changes. Each read moves
 * the view forward, so reads must follow the order of the writes.
 */
#include "engine/key/writer.h"

#include <bit>
#include <cstring>

#include "base/utf8.h"

namespace engine::key {

Error encode_error(std::string text) { return err::Encode(err::component_error(std::move(text))); }
Error decode_error(std::string text) { return err::Decode(err::component_error(std::move(text))); }

Error invalid_value(std::string_view what, std::string_view expected) {
  std::string t = "invalid value: ";
  t += what;
  t += ", expected ";
  t += expected;
  return decode_error(std::move(t));
}

Error invalid_index(std::uint64_t index, std::uint32_t count) {
  return invalid_value("integer `" + std::to_string(index) + "`",
                       "variant index 0 <= i < " + std::to_string(count));
}

// Inverting all bits of a negative also reverses its order by magnitude: -2.0 (c0000000) becomes
// 3fffffff, -1.0 (bf800000) becomes 407fffff and 1.0 (3f800000) becomes bf800000.
void KeyWriter::f32(float v) {
  std::uint32_t b = std::bit_cast<std::uint32_t>(v);
  b = (b & 0x80000000u) ? ~b : (b ^ 0x80000000u);
  be(b, 4);
}

// As f32 in eight bytes. The two zeros stay distinct keys, with -0.0 directly before 0.0.
void KeyWriter::f64(double v) {
  std::uint64_t b = std::bit_cast<std::uint64_t>(v);
  constexpr std::uint64_t sign = std::uint64_t(1) << 63;
  b = (b & sign) ? ~b : (b ^ sign);
  be(b, 8);
}

// The check comes before the write, so a refused name leaves the buffer as it was.
Result<void> KeyWriter::name(std::string_view s) {
  if (s.find('\0') != std::string_view::npos) return fail(encode_error("a name or record id holds the byte 0x00"));
  string(s);
  return {};
}

// n is at most 8, or the shifts would push out the first bytes. The four bytes 00 00 01 02 give
// 258.
Result<std::uint64_t> KeyReader::be(std::size_t n) {
  if (in_.size() < n) {
    in_ = in_.subspan(in_.size());
    return fail(decode_error("failed to fill whole buffer"));
  }
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | in_[i];
  in_ = in_.subspan(n);
  return v;
}

Result<std::uint8_t> KeyReader::byte() {
  auto v = TRY(be(1));
  return static_cast<std::uint8_t>(v);
}
Result<bool> KeyReader::boolean() {
  auto v = TRY(be(1));
  return v != 0;
}
Result<std::uint16_t> KeyReader::u16() {
  auto v = TRY(be(2));
  return static_cast<std::uint16_t>(v);
}
Result<std::uint32_t> KeyReader::u32() {
  auto v = TRY(be(4));
  return static_cast<std::uint32_t>(v);
}
Result<std::uint64_t> KeyReader::u64() { return be(8); }
// The writer's flipped sign bit is flipped back: 80 05 reads as 5 and 7f ff as -1.
Result<std::int16_t> KeyReader::s16() {
  auto v = TRY(be(2));
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(v ^ 0x8000u));
}
Result<std::int32_t> KeyReader::s32() {
  auto v = TRY(be(4));
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v ^ 0x80000000u));
}
Result<std::int64_t> KeyReader::s64() {
  auto v = TRY(be(8));
  return static_cast<std::int64_t>(v ^ (std::uint64_t(1) << 63));
}
Result<float> KeyReader::f32() {
  auto v = TRY(be(4));
  auto b = static_cast<std::uint32_t>(v);
  // The stored top bit is the reverse of the sign: set means positive, where only that bit was
  // changed, and clear means negative, where all were.
  b = (b & 0x80000000u) ? (b ^ 0x80000000u) : ~b;
  return std::bit_cast<float>(b);
}
Result<double> KeyReader::f64() {
  auto b = TRY(be(8));
  constexpr std::uint64_t sign = std::uint64_t(1) << 63;
  b = (b & sign) ? (b ^ sign) : ~b;
  return std::bit_cast<double>(b);
}

Result<bool> KeyReader::option_tag() {
  auto b = TRY(be(1));
  if (b > 1) return fail(decode_error("expected `0` or `1` for option tag - found " + std::to_string(b)));
  return b == 1;
}

// With a count of 3, index 2 passes and 3 fails; its four bytes are consumed either way.
Result<std::uint32_t> KeyReader::index(std::uint32_t count) {
  auto i = TRY(u32());
  if (i >= count) return fail(invalid_index(i, count));
  return i;
}

Result<std::string_view> KeyReader::string() {
  // An empty span may hold a null pointer, which memchr must not be given.
  const void* z = in_.empty() ? nullptr : std::memchr(in_.data(), 0, in_.size());
  if (!z) return fail(decode_error("Encountered unexpected EOF when deserializing UTF8"));
  const std::size_t n = static_cast<const std::uint8_t*>(z) - in_.data();
  std::string_view s(reinterpret_cast<const char*>(in_.data()), n);
  // Steps over the zero too, and before the UTF-8 check, so refused text is already consumed; a
  // missing zero consumes nothing.
  in_ = in_.subspan(n + 1);
  if (!base::is_utf8(s)) return fail(decode_error("Attempted to deserialize invalid UTF8"));
  return s;
}

Result<std::span<const std::uint8_t>> KeyReader::bytes() {
  auto n = TRY(u64());
  // Compared at full 64 bits before any narrowing, so a huge length cannot shrink to one that
  // fits.
  if (n > in_.size()) return fail(decode_error("unexpected end of file"));
  auto b = in_.first(static_cast<std::size_t>(n));
  in_ = in_.subspan(static_cast<std::size_t>(n));
  return b;
}

Result<std::span<const std::uint8_t>> KeyReader::raw(std::size_t n) {
  if (in_.size() < n) {
    in_ = in_.subspan(in_.size());
    return fail(decode_error("failed to fill whole buffer"));
  }
  auto b = in_.first(n);
  in_ = in_.subspan(n);
  return b;
}

}  // namespace engine::key
