// time::format with any format and datetime: a format is accepted exactly
// when every conversion in it is one the language lists (the offset of the
// first one it lacks is reported), and what it prints is as long as the
// format allows: each conversion between its narrowest and its widest
// output over every datetime (years -262143 to 262142), and every other
// byte as itself. The widths are read from the conversion table, not from
// the writer.
//
// Input: 12 bytes choosing the datetime (the range's ends, years of five
// digits and more, leap seconds, any fraction), then the format.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/fnc/time/time.h"

namespace {

using base::time::DateTime;

struct Width {
  std::size_t least, most;
};

// The conversions whose output is a number, which a pad modifier may change:
// "-" writes no pad (one digit at least), "_" and "0" pad with spaces or
// zeros to the conversion's own width, never past its widest.
std::optional<Width> numeric(char c, bool unpadded) {
  auto w = [&](std::size_t least, std::size_t most) { return Width{unpadded ? 1 : least, most}; };
  switch (c) {
    // Sign and six digits at the range's ends (%G may lie a year outside).
    case 'Y': case 'G': return w(4, 7);
    // The year divided by 100, rounded down: -2622 at the earliest.
    case 'C': return w(2, 5);
    case 'y': case 'm': case 'd': case 'e': case 'U': case 'W': case 'g': case 'V':
    case 'H': case 'k': case 'I': case 'l': case 'M': case 'S': return w(2, 2);
    case 'w': case 'u': return w(1, 1);
    case 'j': return w(3, 3);
    case 'f': return w(9, 9);
    // Seconds since 1970: thirteen digits and a sign at the range's ends.
    case 's': return w(1, 14);
    default: return std::nullopt;
  }
}

// The others; composites as the sum of their parts, and with their least
// as if each numeric part were unpadded when a modifier stands before them
// (whether it reaches the parts is the writer's choice).
std::optional<Width> other(char c, bool unpadded) {
  auto w = [&](std::size_t least, std::size_t least_unpadded, std::size_t most) {
    return Width{unpadded ? least_unpadded : least, most};
  };
  switch (c) {
    case 'b': case 'h': case 'a': case 'Z': return w(3, 3, 3);
    case 'B': return w(3, 3, 9);   // May .. September
    case 'A': return w(6, 6, 9);   // Monday .. Wednesday
    case 'P': case 'p': return w(2, 2, 2);
    case 'D': case 'x': return w(8, 5, 8);                     // %m/%d/%y
    case 'F': return w(10, 5, 13);                             // %Y-%m-%d
    case 'v': return w(11, 7, 14);                             // %e-%b-%Y
    case 'R': return w(5, 3, 5);                               // %H:%M
    case 'T': case 'X': return w(8, 5, 8);                     // %H:%M:%S
    case 'r': return w(11, 8, 11);                             // %I:%M:%S %p
    case 'c': return w(24, 17, 27);                            // %a %b %e %H:%M:%S %Y
    case '+': return w(25, 17, 38);                            // %F T %T, %.f, +00:00
    case 'z': return w(5, 5, 5);
    case 't': case 'n': case '%': return w(1, 1, 1);
    default: return std::nullopt;
  }
}

struct Bound {
  std::size_t least = 0, most = 0;
  std::optional<std::size_t> unknown;  // the offset of the first unlisted conversion
  bool pad_on_other = false;           // a modifier before a non-numeric conversion
};

Bound bound(std::string_view f) {
  Bound b;
  for (std::size_t i = 0; i < f.size();) {
    if (f[i] != '%') {
      ++b.least, ++b.most, ++i;
      continue;
    }
    const std::size_t at = i++;
    char pad = 0;
    if (i < f.size() && (f[i] == '-' || f[i] == '_' || f[i] == '0')) pad = f[i++];
    const bool unpadded = pad != 0;
    std::optional<Width> w;
    bool is_numeric = false;
    if (i < f.size()) {
      const std::string_view rest = f.substr(i);
      // The fractions and the offsets with colons, longest first.
      static constexpr struct {
        std::string_view text;
        Width width;
      } kLong[] = {{".3f", {4, 4}}, {".6f", {7, 7}}, {".9f", {10, 10}}, {".f", {0, 10}}, {"3f", {3, 3}},
                   {"6f", {6, 6}},  {"9f", {9, 9}},  {":::z", {3, 3}},  {"::z", {9, 9}}, {":z", {6, 6}}};
      for (const auto& l : kLong)
        if (rest.starts_with(l.text)) {
          w = l.width;
          i += l.text.size();
          break;
        }
      if (!w) {
        if ((w = numeric(f[i], pad == '-'))) is_numeric = true;
        else w = other(f[i], unpadded);
        if (w) ++i;
      }
    }
    if (!w) {
      if (!b.unknown) b.unknown = at;
      continue;
    }
    if (pad && !is_numeric) b.pad_on_other = true;
    b.least += w->least;
    b.most += w->most;
  }
  return b;
}

DateTime datetime(const std::uint8_t* d) {
  auto u32 = [&](int at) { return std::uint32_t{d[at]} << 24 | std::uint32_t{d[at + 1]} << 16 | d[at + 2] << 8 | d[at + 3]; };
  switch (d[0] % 8) {
    case 0: return DateTime::min();
    case 1: return DateTime::max();
    default: break;
  }
  const std::int64_t span = std::int64_t{DateTime::kMaxYear} - DateTime::kMinYear + 1;
  std::int64_t year = DateTime::kMinYear + static_cast<std::int64_t>(u32(1) % static_cast<std::uint32_t>(span));
  // Most often a year near the common ones.
  if (d[0] % 8 >= 4) year = static_cast<std::int64_t>(u32(1) % 24000) - 12000;
  const std::uint32_t month = d[5] % 12 + 1, day = d[6] % 31 + 1;
  const std::uint32_t sec = (std::uint32_t{d[7]} << 16 | std::uint32_t{d[8]} << 8 | d[9]) % 86400;
  // Whole seconds, milliseconds, or any count below two seconds (a leap second).
  std::uint32_t nanos = (std::uint32_t{d[10]} << 8 | d[11]) * 30518u;
  if (d[0] & 8) nanos = nanos / 1'000'000 * 1'000'000;
  if (d[0] & 16) nanos = 0;
  if (auto t = DateTime::from_parts(year, month, day, sec, nanos)) return *t;
  return *DateTime::from_parts(year, month, 28, sec, nanos % 1'000'000'000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 12) return 0;
  const DateTime t = datetime(data);
  const std::string_view format(reinterpret_cast<const char*>(data + 12), size - 12);
  const Bound b = bound(format);
  const auto out = engine::fnc::time::format(t, format);
  if (!out) {
    if (!b.pad_on_other && out.error() != b.unknown) __builtin_trap();
    return 0;
  }
  if (b.unknown && !b.pad_on_other) __builtin_trap();
  if (out->size() < b.least || out->size() > b.most) __builtin_trap();
  return 0;
}
