/*
 * Encodes and decodes the primitive values of the stored form, each writer paired with a reader
 * that must consume exactly the bytes it produced. Most forms rest on the varint, used for
 * lengths, counts and zig-zag integers, and on the little-endian helpers for fixed-width parts.
 * Readers advance one shared cursor and hand back the first failure; they do not rewind, so after
 * an error the cursor may stand past bytes already taken.
 */
#include "engine/rev/frame.h"

#include <bit>

#include "base/utf8.h"

namespace engine::rev {

namespace {
// The bytes go in with one insert, not a push per byte.
void put_le(Out& out, u128 v, int bytes) {
  // Sixteen bytes hold the widest value, a whole u128. Bits of `v` above the requested width are
  // dropped, so the caller picks a width that fits.
  std::uint8_t b[16];
  for (int i = 0; i < bytes; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  out.insert(out.end(), b, b + bytes);
}
// Does no bounds check: callers pass a pointer that take() has already vouched for, for the same
// number of bytes.
u128 get_le(const std::uint8_t* p, int bytes) {
  u128 v = 0;
  for (int i = 0; i < bytes; ++i) v |= u128{p[i]} << (8 * i);
  return v;
}
}  // namespace

void write_varint_long(Out& out, u128 v) {
  // The narrowest width that fits is chosen. 300 becomes 251, 44, 1; 251 itself needs the long
  // form 251, 251, 0, since a lone byte above 250 is a marker.
  if (v <= 0xFFFF) {
    out.push_back(251);
    put_le(out, v, 2);
  } else if (v <= 0xFFFFFFFFu) {
    out.push_back(252);
    put_le(out, v, 4);
  } else if (v <= UINT64_MAX) {
    out.push_back(253);
    put_le(out, v, 8);
  } else {
    out.push_back(254);
    put_le(out, v, 16);
  }
}

void write_zigzag(Out& out, std::int64_t v) {
  const auto u = static_cast<std::uint64_t>(v);
  // Shifting the signed value by 63 gives all ones for a negative and zero otherwise, so small
  // magnitudes stay short: -1 becomes 1, 1 becomes 2, -2 becomes 3.
  write_varint(out, (u << 1) ^ static_cast<std::uint64_t>(v >> 63));
}
void write_zigzag16(Out& out, std::int16_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  // The outer cast matters because `u` is promoted to int before the shift. For -1 the xor yields
  // 0x10001, and only the cut to 16 bits gives 1, which read_zigzag16 can accept.
  write_varint(out, static_cast<std::uint16_t>((u << 1) ^ static_cast<std::uint16_t>(v >> 15)));
}
void write_zigzag32(Out& out, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  write_varint(out, (u << 1) ^ static_cast<std::uint32_t>(v >> 31));
}

void write_f32(Out& out, float v) { put_le(out, std::bit_cast<std::uint32_t>(v), 4); }
void write_f64(Out& out, double v) { put_le(out, std::bit_cast<std::uint64_t>(v), 8); }

void write_string(Out& out, std::string_view s) {
  write_varint(out, s.size());
  // As bytes of the vector's own type: GCC copies chars into it one at a
  // time, but bytes into it with memmove.
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  // The bytes go out unchecked, but read_text refuses anything that is not UTF-8.
  out.insert(out.end(), p, p + s.size());
}
void write_bytes(Out& out, std::span<const std::uint8_t> b) {
  write_varint(out, b.size());
  out.insert(out.end(), b.begin(), b.end());
}
void write_raw_uuid(Out& out, const base::uuid::Uuid& u) {
  // No length goes before it; the reader takes a fixed 16 bytes.
  out.insert(out.end(), u.bytes().begin(), u.bytes().end());
}

void write_decimal(Out& out, const base::decimal::Decimal& d) {
  // The scale sits in bits 16 to 23 and the sign in bit 31. Scale 2 and negative gives 0x80020000,
  // stored as 0, 0, 2, 128, with the 96-bit mantissa after it.
  std::uint32_t flags = (d.scale() & 0xFF) << 16;
  if (d.is_sign_negative()) flags |= 0x80000000u;
  put_le(out, flags, 4);
  put_le(out, d.mantissa(), 12);
}

void write_datetime_form(Out& out, const base::time::DateTime& d) {
  write_zigzag(out, d.unix_secs());
  write_varint(out, d.nanos());
}
void write_duration_form(Out& out, const base::time::Duration& d) {
  write_varint(out, d.secs());
  write_varint(out, d.subsec_nanos());
}

Read<u128> read_varint_long(Input& in, int bits) {
  auto first = in.take(1);
  if (!first) return std::unexpected(first.error());
  const std::uint8_t b = **first;
  u128 v;
  if (b <= 250) {
    v = b;
  } else if (b == 255) {
    return std::unexpected(VersionedError{VersionedError::Kind::InvalidIntegerEncoding});
  } else if (b == 254 && bits < 128) {
    // The 16-byte marker is refused for narrower targets whatever its payload holds, and before
    // that payload is read.
    return std::unexpected(VersionedError{VersionedError::Kind::IntegerOverflow});
  } else {
    const int n = b == 251 ? 2 : b == 252 ? 4 : b == 253 ? 8 : 16;
    auto p = in.take(n);
    if (!p) return std::unexpected(p.error());
    v = get_le(*p, n);
  }
  // A wider form than needed is accepted if its value fits: 251, 5, 0 reads as 5. The test for 128
  // comes first because shifting a u128 by 128 is undefined.
  if (bits < 128 && v > (u128{1} << bits) - 1)
    return std::unexpected(VersionedError{VersionedError::Kind::IntegerOverflow});
  return v;
}

Read<std::int64_t> read_zigzag(Input& in) {
  // `~(u & 1) + 1` is zero for even `u` and all ones for odd, undoing the writer's xor: 3 gives 1
  // with every bit flipped, which is -2.
  return rmap(read_u64(in), [](std::uint64_t u) { return static_cast<std::int64_t>((u >> 1) ^ (~(u & 1) + 1)); });
}
Read<std::int16_t> read_zigzag16(Input& in) {
  return rmap(read_varint(in, 16), [](u128 v) {
    const auto u = static_cast<std::uint16_t>(v);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((u >> 1) ^ (0u - (u & 1u))));
  });
}
Read<std::int32_t> read_zigzag32(Input& in) {
  return rmap(read_varint(in, 32), [](u128 v) {
    const auto u = static_cast<std::uint32_t>(v);
    return static_cast<std::int32_t>((u >> 1) ^ (0u - (u & 1u)));
  });
}

Read<std::uint8_t> read_u8(Input& in) {
  return rmap(in.take(1), [](const std::uint8_t* p) { return *p; });
}
Read<bool> read_bool(Input& in) {
  auto b = read_u8(in);
  if (!b) return std::unexpected(b.error());
  if (*b > 1) return std::unexpected(VersionedError{VersionedError::Kind::InvalidBoolValue, {}, *b});
  return *b == 1;
}
Read<float> read_f32(Input& in) {
  return rmap(in.take(4), 
      [](const std::uint8_t* p) { return std::bit_cast<float>(static_cast<std::uint32_t>(get_le(p, 4))); });
}
Read<double> read_f64(Input& in) {
  return rmap(in.take(8), 
      [](const std::uint8_t* p) { return std::bit_cast<double>(static_cast<std::uint64_t>(get_le(p, 8))); });
}

namespace {
// The position of the first bad byte and the length of its bad sequence (0
// when the text ends inside a sequence that could still be completed).
bool utf8_check(std::string_view s, std::uint64_t& at, std::uint64_t& len) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    // Eight ASCII bytes at a time: most texts are ASCII throughout.
    for (std::uint64_t w; i + 8 <= n && (std::memcpy(&w, p + i, 8), (w & 0x8080808080808080ull) == 0);) i += 8;
    if (i == n) break;
    const std::uint8_t c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t need;
    // The first continuation byte has a tighter range after some leads: 0xE0 and 0xF0 would
    // otherwise admit overlong forms, 0xED surrogates, and 0xF4 values above U+10FFFF. Leads 0xC0,
    // 0xC1 and those from 0xF5 up match no branch.
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) need = 1;
    else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      at = i, len = 1;
      return false;
    }
    std::size_t k = 1;
    for (; k <= need; ++k) {
      if (i + k >= n) {
        at = i, len = 0;
        return false;
      }
      const std::uint8_t d = p[i + k];
      const bool ok = k == 1 ? (d >= lo && d <= hi) : (d >= 0x80 && d <= 0xBF);
      if (!ok) {
        // `k` counts the bytes that were good before this one. For E2 82 41 at index 0 the fault
        // is at 0 with length 2; had the text ended after E2 82, the length would be 0.
        at = i, len = k;
        return false;
      }
    }
    i += need + 1;
  }
  return true;
}
}  // namespace

bool all_ascii(const std::uint8_t* p, std::size_t n) {
  // Gathers the bits of all bytes and tests once at the end. Tail bytes land in the lowest byte of
  // `seen`, which the mask covers too.
  std::uint64_t seen = 0;
  std::size_t i = 0;
  for (std::uint64_t w; i + 8 <= n; i += 8) {
    std::memcpy(&w, p + i, 8);
    seen |= w;
  }
  for (; i < n; ++i) seen |= p[i];
  return (seen & 0x8080808080808080ull) == 0;
}

Read<std::string_view> read_text(Input& in) {
  // Most stored texts are short and ASCII: a one-byte length, and no byte
  // with the high bit set.
  if (in.remaining() != 0 && *in.data() <= 250 && in.remaining() > *in.data()) {
    const std::size_t n = *in.data();
    const std::uint8_t* p = in.data() + 1;
    if (all_ascii(p, n)) {
      in.skip(n + 1);
      return std::string_view(reinterpret_cast<const char*>(p), n);
    }
  }
  auto n = read_u64(in);
  if (!n) return std::unexpected(n.error());
  auto p = in.take(*n);
  if (!p) return std::unexpected(p.error());
  const std::string_view s(reinterpret_cast<const char*>(*p), *n);
  std::uint64_t at = 0, len = 0;
  if (!utf8_check(s, at, len)) return std::unexpected(VersionedError{VersionedError::Kind::Utf8Error, {}, at, len});
  return s;
}

Read<std::string> read_string(Input& in) {
  return rmap(read_text(in), [](std::string_view s) { return std::string(s); });
}

Read<std::vector<std::uint8_t>> read_bytes(Input& in) {
  auto n = read_u64(in);
  if (!n) return std::unexpected(n.error());
  auto p = in.take(*n);
  if (!p) return std::unexpected(p.error());
  return std::vector<std::uint8_t>(*p, *p + *n);
}

Read<base::uuid::Uuid> read_raw_uuid(Input& in) {
  auto p = in.take(16);
  if (!p) return std::unexpected(p.error());
  base::uuid::Bytes16 b{};
  std::memcpy(b.data(), *p, 16);
  return base::uuid::Uuid(b);
}

Read<base::decimal::Decimal> read_decimal(Input& in) {
  auto p = in.take(16);
  if (!p) return std::unexpected(p.error());
  const auto flags = static_cast<std::uint32_t>(get_le(*p, 4)) & 0x801F0000u;
  u128 m = get_le(*p + 4, 12);
  std::uint32_t scale = (flags >> 16) & 0x1F;
  const bool neg = (flags & 0x80000000u) != 0;
  // Five bits can hold scales up to 31, so up to three digits are dropped. Mantissa 12350 at scale
  // 30 is divided by 100; the remainder 50 is half, so it becomes 124 at scale 28.
  if (scale > 28) {
    u128 div = 1;
    for (std::uint32_t i = 28; i < scale; ++i) div *= 10;
    const u128 rem = m % div;
    m /= div;
    if (rem * 2 >= div) ++m;
    scale = 28;
  }
  // 2^96-1 divided by ten and rounded up stays below 2^96.
  auto d = base::decimal::Decimal::from_parts(m, scale, neg);
  if (!d) return std::unexpected(VersionedError::deserialize("invalid decimal"));
  return *d;
}

Read<base::time::DateTime> read_datetime_form(Input& in) {
  auto secs = read_zigzag(in);
  if (!secs) return std::unexpected(secs.error());
  auto nanos = read_varint(in, 32);
  if (!nanos) return std::unexpected(nanos.error());
  const auto bad = [] { return std::unexpected(VersionedError::deserialize("invalid datetime")); };
  const auto ns = static_cast<std::uint32_t>(*nanos);
  // Nanoseconds from 1,000,000,000 to 1,999,999,999 denote a leap second, accepted below only when
  // the second is 59. The date is first built with zero nanoseconds to learn that second.
  if (ns > 1'999'999'999u) return bad();
  auto base = base::time::DateTime::from_unix(*secs, 0);
  if (!base) return bad();
  if (ns < 1'000'000'000u) return *base::time::DateTime::from_unix(*secs, ns);
  if (base->second() != 59) return bad();
  auto leap = base::time::DateTime::from_parts(base->year(), base->month(), base->day(), base->sec_of_day(), ns);
  if (!leap) return bad();
  return *leap;
}

Read<base::time::Duration> read_duration_form(Input& in) {
  auto secs = read_u64(in);
  if (!secs) return std::unexpected(secs.error());
  auto nanos = read_varint(in, 32);
  if (!nanos) return std::unexpected(nanos.error());
  auto d = base::time::Duration::from_parts(*secs, static_cast<std::uint64_t>(*nanos));
  if (!d) return std::unexpected(VersionedError::deserialize("duration overflow"));
  return *d;
}

Read<bool> read_presence(Input& in) {
  auto b = read_u8(in);
  if (!b) return std::unexpected(b.error());
  if (*b > 1) return std::unexpected(VersionedError::invalid_option(*b));
  return *b == 1;
}

Read<std::uint64_t> read_count(Input& in, std::size_t min_size) {
  auto n = read_u64(in);
  if (!n) return n;
  // Dividing the remaining bytes avoids the overflow that `*n * min_size` could hit. With 10 bytes
  // left and 4 per element, a count of 3 fails. The cursor then moves to the end, as a failed
  // take() leaves it.
  if (min_size > 0 && *n > in.remaining() / min_size) {
    in.skip(in.remaining());
    return std::unexpected(VersionedError::eof());
  }
  return n;
}

Read<std::uint16_t> read_revision_of_long(Input& in, std::uint16_t current, std::string_view type) {
  // The inline caller consumed nothing before coming here, so the revision is read from its first
  // byte. Zero, a number above `current` and the multi-byte forms all arrive this way.
  auto r = read_revision(in);
  if (!r) return r;
  if (*r < 1 || *r > current) return std::unexpected(VersionedError::revision(*r, type));
  return r;
}

}  // namespace engine::rev
