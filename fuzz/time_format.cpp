// time::format with any format and datetime, against a model of the format
// language of this target's own: the format is split into its conversions
// and the text between them, each conversion is formatted alone and its text
// held to the model (numbers computed here from the datetime's parts, with
// their digits, width and pad; names, offsets, fractions and composites
// written out), and the whole format must give the conversions' texts and
// the bytes between them, in order. A conversion the language lacks is
// refused, and the whole format with it, at the offset of its "%". A pad
// modifier before a conversion that is not a plain number may be refused
// or ignored, or for a composite reach its numeric parts: whichever the
// writer does alone, it does inside the whole.
//
// Input: 12 bytes choosing the datetime (the range's ends, years of five
// digits and more, leap seconds, any fraction), then the format.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/fnc/time/time.h"

namespace {

using base::time::DateTime;

// A datetime's parts as they were asked for: the date, the second of the
// day and the nanoseconds, from 1e9 on inside a leap second.
struct Parts {
  std::int64_t year;
  std::uint32_t month, day, sec, nanos;
};

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return a - floor_div(a, b) * b; }

bool leap(std::int64_t y) { return floor_mod(y, 4) == 0 && (floor_mod(y, 100) != 0 || floor_mod(y, 400) == 0); }

// Leap years in (x, y] is leaps(y) - leaps(x), for any x and y.
std::int64_t leaps(std::int64_t y) { return floor_div(y, 4) - floor_div(y, 100) + floor_div(y, 400); }

// Days from 1970-01-01 to the first of January of `y`.
std::int64_t year_start(std::int64_t y) { return 365 * (y - 1970) + leaps(y - 1) - leaps(1969); }

// Sunday 0; 1970-01-01 was a Thursday.
std::int64_t sunday_based(std::int64_t days) { return floor_mod(days + 4, 7); }

std::int64_t iso_weeks(std::int64_t y) {
  const std::int64_t jan1 = sunday_based(year_start(y));
  return jan1 == 4 || (leap(y) && jan1 == 3) ? 53 : 52;
}

// Every field a conversion prints, computed from the parts alone.
struct Fields {
  std::int64_t year, month, day, yday, wday /* Sunday 0 */, u /* Monday 1 */, sunday_week, monday_week;
  std::int64_t iso_year, iso_week, hour, minute, second, nanos, unix;

  explicit Fields(const Parts& p) : year(p.year), month(p.month), day(p.day) {
    static constexpr int kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    yday = kBefore[p.month - 1] + p.day + (p.month > 2 && leap(p.year) ? 1 : 0);
    const std::int64_t days = year_start(p.year) + yday - 1;
    wday = sunday_based(days);
    u = wday == 0 ? 7 : wday;
    const std::int64_t jan1 = sunday_based(year_start(p.year));
    // The year's first Sunday and first Monday, as days of the year.
    const std::int64_t first_sunday = 1 + (7 - jan1) % 7, first_monday = 1 + (8 - jan1) % 7;
    sunday_week = yday < first_sunday ? 0 : (yday - first_sunday) / 7 + 1;
    monday_week = yday < first_monday ? 0 : (yday - first_monday) / 7 + 1;
    iso_year = p.year;
    iso_week = (yday - u + 10) / 7;
    if (iso_week < 1) iso_week = iso_weeks(--iso_year);
    else if (iso_week > iso_weeks(p.year)) iso_year++, iso_week = 1;
    hour = p.sec / 3600;
    minute = p.sec / 60 % 60;
    // A leap second shows as the second after the one it follows.
    second = p.sec % 60 + (p.nanos >= 1'000'000'000 ? 1 : 0);
    nanos = p.nanos % 1'000'000'000;
    unix = days * 86400 + p.sec;
  }
};

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// What a conversion may print: one of `texts`, or a refusal where allowed.
struct Expected {
  std::vector<std::string> texts;
  bool may_refuse = false;
};

std::string decimal(std::int64_t v) {
  std::string s;
  std::uint64_t m = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  do s.insert(s.begin(), static_cast<char>('0' + m % 10)); while ((m /= 10) != 0);
  return s;
}

// A number in `width` digits at least, filled with zeros after its sign or
// spaces before it; "-" writes no fill, "_" spaces, "0" zeros. How many
// spaces a signed number gets is not settled: to the width of its digits,
// or of its digits and sign.
std::vector<std::string> number(std::int64_t v, std::size_t width, char fill, char pad, bool plus = false) {
  const std::string sign = v < 0 ? "-" : plus && v > 9999 ? "+" : "", digits = decimal(v);
  if (pad == '-') return {sign + digits};
  if (pad == '_') fill = ' ';
  if (pad == '0') fill = '0';
  if (fill == '0') return {sign + std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits};
  const std::string text = sign + digits;
  std::vector<std::string> out = {std::string(width > text.size() ? width - text.size() : 0, ' ') + text};
  if (!sign.empty()) {
    std::string wider = std::string(width > digits.size() ? width - digits.size() : 0, ' ') + text;
    if (wider != out[0]) out.push_back(std::move(wider));
  }
  return out;
}

// The conversion's text with a pad modifier that reaches numbers only
// (`pad` 0 for none); nullopt for a character that is no conversion of a
// number.
std::optional<std::vector<std::string>> numeric(const Fields& f, char c, char pad) {
  switch (c) {
    case 'Y': return number(f.year, 4, '0', pad, true);
    case 'C': return number(floor_div(f.year, 100), 2, '0', pad);
    case 'y': return number(floor_mod(f.year, 100), 2, '0', pad);
    case 'm': return number(f.month, 2, '0', pad);
    case 'd': return number(f.day, 2, '0', pad);
    case 'e': return number(f.day, 2, ' ', pad);
    case 'w': return number(f.wday, 1, '0', pad);
    case 'u': return number(f.u, 1, '0', pad);
    case 'U': return number(f.sunday_week, 2, '0', pad);
    case 'W': return number(f.monday_week, 2, '0', pad);
    case 'G': return number(f.iso_year, 4, '0', pad, true);
    case 'g': return number(floor_mod(f.iso_year, 100), 2, '0', pad);
    case 'V': return number(f.iso_week, 2, '0', pad);
    case 'j': return number(f.yday, 3, '0', pad);
    case 'H': return number(f.hour, 2, '0', pad);
    case 'k': return number(f.hour, 2, ' ', pad);
    case 'I': return number((f.hour + 11) % 12 + 1, 2, '0', pad);
    case 'l': return number((f.hour + 11) % 12 + 1, 2, ' ', pad);
    case 'M': return number(f.minute, 2, '0', pad);
    case 'S': return number(f.second, 2, '0', pad);
    case 'f': return number(f.nanos, 9, '0', pad);
    case 's': return number(f.unix, 1, '0', pad);
    default: return std::nullopt;
  }
}

std::string fraction(const Fields& f, int digits, bool point) {
  std::int64_t v = f.nanos;
  for (int i = digits; i < 9; ++i) v /= 10;
  std::string s = decimal(v);
  return (point ? "." : "") + std::string(static_cast<std::size_t>(digits) - s.size(), '0') + s;
}

// The fewest of 3, 6 or 9 digits that show the fraction; nothing for none.
std::string short_fraction(const Fields& f) {
  if (f.nanos == 0) return "";
  return fraction(f, f.nanos % 1'000'000 == 0 ? 3 : f.nanos % 1000 == 0 ? 6 : 9, true);
}

// Every text of a composite, its numeric parts written with `pad`.
std::vector<std::string> composite(const Fields& f, std::string_view parts, char pad) {
  std::vector<std::string> out = {""};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::vector<std::string> piece;
    if (parts[i] != '%') {
      piece = {std::string(1, parts[i])};
    } else if (parts[++i] == '.') {
      piece = {short_fraction(f)};
      ++i;  // the f of %.f
    } else if (auto n = numeric(f, parts[i], pad)) {
      piece = std::move(*n);
    } else if (parts[i] == 'b') {
      piece = {std::string(kMonths[f.month - 1]).substr(0, 3)};
    } else if (parts[i] == 'a') {
      piece = {std::string(kDays[f.wday]).substr(0, 3)};
    } else {
      piece = {f.hour < 12 ? "AM" : "PM"};  // %p
    }
    std::vector<std::string> next;
    for (const std::string& a : out)
      for (const std::string& b : piece) next.push_back(a + b);
    out = std::move(next);
  }
  return out;
}

// A conversion: its text after "%" and its pad modifier, and what it prints.
struct Conversion {
  std::size_t length;  // of the whole conversion, "%" included
  std::optional<Expected> expected;  // none: the language lacks it
};

Conversion conversion(const Fields& f, std::string_view rest) {
  std::size_t at = 0;
  char pad = 0;
  if (at < rest.size() && (rest[at] == '-' || rest[at] == '_' || rest[at] == '0')) pad = rest[at++];
  if (at >= rest.size()) return {1 + at, std::nullopt};
  const std::string_view spec = rest.substr(at);
  static constexpr std::pair<std::string_view, int> kFractions[] = {{".3f", 3}, {".6f", 6}, {".9f", 9}, {".f", 0},
                                                                    {"3f", 3},  {"6f", 6},  {"9f", 9}};
  static constexpr std::pair<std::string_view, std::string_view> kOffsets[] = {
      {":::z", "+00"}, {"::z", "+00:00:00"}, {":z", "+00:00"}};
  std::optional<std::vector<std::string>> texts;
  std::size_t used = 1;
  bool plain_number = false;
  for (const auto& [text, digits] : kFractions)
    if (!texts && spec.starts_with(text)) {
      texts = {digits == 0 ? short_fraction(f) : fraction(f, digits, text[0] == '.')};
      used = text.size();
    }
  for (const auto& [text, offset] : kOffsets)
    if (!texts && spec.starts_with(text)) {
      texts = {std::string(offset)};
      used = text.size();
    }
  const char c = spec[0];
  if (!texts) {
    if ((texts = numeric(f, c, pad))) plain_number = true;
  }
  std::string_view parts;
  if (!texts) {
    switch (c) {
      case 'b': case 'h': texts = {std::string(kMonths[f.month - 1]).substr(0, 3)}; break;
      case 'B': texts = {kMonths[f.month - 1]}; break;
      case 'a': texts = {std::string(kDays[f.wday]).substr(0, 3)}; break;
      case 'A': texts = {kDays[f.wday]}; break;
      case 'P': texts = {f.hour < 12 ? "am" : "pm"}; break;
      case 'p': texts = {f.hour < 12 ? "AM" : "PM"}; break;
      case 'Z': texts = {"UTC"}; break;
      case 'z': texts = {"+0000"}; break;
      case 't': texts = {"\t"}; break;
      case 'n': texts = {"\n"}; break;
      case '%': texts = {"%"}; break;
      case 'D': case 'x': parts = "%m/%d/%y"; break;
      case 'F': parts = "%Y-%m-%d"; break;
      case 'v': parts = "%e-%b-%Y"; break;
      case 'R': parts = "%H:%M"; break;
      case 'T': case 'X': parts = "%H:%M:%S"; break;
      case 'r': parts = "%I:%M:%S %p"; break;
      case 'c': parts = "%a %b %e %H:%M:%S %Y"; break;
      case '+': parts = "%Y-%m-%dT%H:%M:%S%.f+00:00"; break;
      default: return {1 + at, std::nullopt};
    }
    if (!parts.empty()) {
      texts = composite(f, parts, 0);
      if (pad)
        for (std::string& t : composite(f, parts, pad)) texts->push_back(std::move(t));
    }
  }
  return {1 + at + used, Expected{std::move(*texts), pad != 0 && !plain_number}};
}

[[noreturn]] void broken(const char* rule, std::string_view format, std::string_view got) {
  std::fprintf(stderr, "time_format: %s\nformat: ", rule);
  std::fwrite(format.data(), 1, format.size(), stderr);
  std::fprintf(stderr, "\ngot:    ");
  std::fwrite(got.data(), 1, got.size(), stderr);
  std::fprintf(stderr, "\n");
  __builtin_trap();
}

std::pair<DateTime, Parts> datetime(const std::uint8_t* d) {
  auto u32 = [&](int at) { return std::uint32_t{d[at]} << 24 | std::uint32_t{d[at + 1]} << 16 | d[at + 2] << 8 | d[at + 3]; };
  switch (d[0] % 8) {
    case 0: return {DateTime::min(), {DateTime::kMinYear, 1, 1, 0, 0}};
    case 1: return {DateTime::max(), {DateTime::kMaxYear, 12, 31, 86399, 999'999'999}};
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
  if (auto t = DateTime::from_parts(year, month, day, sec, nanos)) return {*t, {year, month, day, sec, nanos}};
  nanos %= 1'000'000'000;
  return {*DateTime::from_parts(year, month, 28, sec, nanos), {year, month, 28, sec, nanos}};
}

bool one_of(const std::vector<std::string>& texts, std::string_view got) {
  for (const std::string& t : texts)
    if (t == got) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 12) return 0;
  const auto [t, parts] = datetime(data);
  const Fields f(parts);
  const std::string_view format(reinterpret_cast<const char*>(data + 12), size - 12);
  // The whole format's text as its pieces give it, and the offset of the
  // first piece refused.
  std::string whole;
  std::optional<std::size_t> refused;
  for (std::size_t i = 0; i < format.size();) {
    if (format[i] != '%') {
      whole.push_back(format[i++]);
      continue;
    }
    const Conversion c = conversion(f, format.substr(i + 1));
    const std::string_view piece = format.substr(i, c.length);
    const auto alone = engine::fnc::time::format(t, piece);
    if (!c.expected) {
      if (alone || alone.error() != 0) broken("a conversion the language lacks is not refused at its %", piece, alone ? *alone : "");
    } else if (!alone) {
      if (!c.expected->may_refuse || alone.error() != 0) broken("a listed conversion is refused", piece, "");
    } else if (!one_of(c.expected->texts, *alone)) {
      broken("a conversion's text is not the model's", piece, *alone);
    }
    if (!alone && !refused) refused = i;
    if (alone) whole += *alone;
    i += c.length;
  }
  const auto out = engine::fnc::time::format(t, format);
  if (refused) {
    if (out || out.error() != *refused) broken("the format is not refused at its first refused conversion", format, out ? *out : "");
  } else if (!out || *out != whole) {
    broken("the format's text is not its pieces' texts", format, out ? *out : "");
  }
  return 0;
}
