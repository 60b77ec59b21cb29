/*
 * Formats, rounds and truncates datetimes, reads them out of UUIDs and ULIDs, and gives the
 * machine's zone offset. Formatting walks the format string once: plain bytes are copied, and each
 * '%' goes to a Writer, which appends to the caller's string from fields computed up front and
 * returns the index to resume at. Results that cannot be represented come back empty, and the
 * callers word the error; only the UUID conversion raises one itself. The division helpers round
 * down rather than toward zero, which keeps years below zero and instants before 1970 correct.
 */
#include "engine/fnc/time/time.h"

#include <array>
#include <ctime>

namespace engine::fnc::time {

namespace {

using sql::Datetime;
using sql::Duration;

constexpr std::array<std::string_view, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                       "July",    "August",   "September", "October", "November", "December"};
// Sunday first, as %w counts.
constexpr std::array<std::string_view, 7> kDays = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// C++ division rounds toward zero, so an inexact quotient of operands with different signs is
// lowered by one: floor_div(-1, 100) is -1 and floor_mod(-1, 100) is 99. `b` must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return a - floor_div(a, b) * b; }

// How a number is padded: the conversion's own way unless a modifier says otherwise.
enum class Pad : char { Default = 0, None = '-', Space = '_', Zero = '0' };

// Collects digits from the last to the first and writes them back reversed. The do-while gives
// zero its one digit, and 24 bytes are enough for the 20 digits of the largest 64-bit value.
void digits(std::string& out, std::uint64_t v, int width, char fill) {
  char buf[24];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (int i = n; i < width; ++i) out.push_back(fill);
  while (n > 0) out.push_back(buf[--n]);
}

// Zeros go between the sign and the digits, spaces before the sign.
void number(std::string& out, std::int64_t v, int width, char fill, Pad pad, bool plus = false) {
  // An explicit modifier overrides the conversion's own fill; None works by dropping the width.
  if (pad == Pad::None) width = 0;
  if (pad == Pad::Space) fill = ' ';
  if (pad == Pad::Zero) fill = '0';
  const bool neg = v < 0;
  // Negating in unsigned arithmetic keeps the smallest 64-bit value from overflowing.
  const std::uint64_t mag = neg ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  const char sign = neg ? '-' : plus ? '+' : 0;
  // With spaces the sign counts toward the width, with zeros it does not: -5 at width 4 is "  -5"
  // here and "-0005" below.
  if (fill == ' ') {
    int len = 0;
    for (std::uint64_t m = mag; len == 0 || m != 0; m /= 10) ++len;
    for (int i = len + (sign ? 1 : 0); i < width; ++i) out.push_back(' ');
    if (sign) out.push_back(sign);
    digits(out, mag, 0, ' ');
    return;
  }
  if (sign) out.push_back(sign);
  digits(out, mag, width, '0');
}

// A year as %Y writes it: four digits at least, signed outside 0..9999.
void year(std::string& out, std::int64_t y, Pad pad) { number(out, y, 4, '0', pad, y > 9999); }

// Cuts digits off rather than rounding: 123456789 ns at width 3 gives 123. The leading zeros
// matter, since they hold the place value of the digits after them.
void fraction(std::string& out, std::uint32_t ns, int width, bool point) {
  if (point) out.push_back('.');
  if (width == 3) digits(out, ns / 1'000'000, 3, '0');
  else if (width == 6) digits(out, ns / 1000, 6, '0');
  else digits(out, ns, 9, '0');
}

// The fewest of 3, 6 or 9 digits that show the fraction exactly; nothing for none.
void short_fraction(std::string& out, std::uint32_t ns) {
  // 500000000 ns gives ".500" and 1500000 ns gives ".001500". A whole second writes no point
  // either.
  if (ns == 0) return;
  fraction(out, ns, ns % 1'000'000 == 0 ? 3 : ns % 1000 == 0 ? 6 : 9, true);
}

// Values that several conversions need, read once per format call. It keeps a reference, so the
// datetime must outlive it. A leap second shows as 60, by adding one to the stored second.
struct Fields {
  explicit Fields(const Datetime& t)
      : t(t), year(t.year()), hour(t.hour()), sec(t.second() + (t.is_leap_second() ? 1 : 0)),
        ns(t.subsec_nanos()), wday(t.weekday() % 7), yday(t.ordinal()), iso(t.iso_week()) {}
  const Datetime& t;
  std::int64_t year;
  std::uint32_t hour, sec, ns, wday /* Sunday 0 */, yday;
  base::time::IsoWeek iso;
};

// Appends directly to a string it does not own. A conversion that fails may leave earlier output
// there, which format() discards.
class Writer {
 public:
  Writer(const Datetime& t, std::string& out) : f_(t), out_(out) {}

  // Writes the conversion at fmt[i] (just after '%'); the index past it, or
  // nullopt when there is none.
  std::optional<std::size_t> conversion(std::string_view fmt, std::size_t i) {
    Pad pad = Pad::Default;
    // The cast works because the Pad values are the modifier characters themselves. Only one
    // modifier is taken; a second one is read as the conversion and fails.
    if (i < fmt.size() && (fmt[i] == '-' || fmt[i] == '_' || fmt[i] == '0')) pad = static_cast<Pad>(fmt[i++]);
    if (i >= fmt.size()) return std::nullopt;
    const char c = fmt[i];
    // %.f, %.3f, %3f and the like.
    if (c == '.' || c == '3' || c == '6' || c == '9') {
      const bool point = c == '.';
      std::size_t j = point ? i + 1 : i;
      int width = 0;
      if (j < fmt.size() && (fmt[j] == '3' || fmt[j] == '6' || fmt[j] == '9')) width = fmt[j++] - '0';
      // Without a point the width is required, so "%3f" is valid and "%3" is not. A plain "%f"
      // does not come this way; simple() handles it.
      if (j >= fmt.size() || fmt[j] != 'f' || (!point && width == 0)) return std::nullopt;
      if (width == 0) short_fraction(out_, f_.ns);
      else fraction(out_, f_.ns, width, point);
      return j + 1;
    }
    if (c == ':') {
      // Counts one to three colons, which then pick the offset: "%:z" is +00:00, "%::z" is
      // +00:00:00 and "%:::z" is +00. A fourth colon fails the test for 'z'.
      std::size_t j = i;
      while (j < fmt.size() && fmt[j] == ':' && j - i < 3) ++j;
      if (j >= fmt.size() || fmt[j] != 'z') return std::nullopt;
      static constexpr std::string_view kOffsets[] = {"+00:00", "+00:00:00", "+00"};
      out_ += kOffsets[j - i - 1];
      return j + 1;
    }
    if (!simple(c, pad)) return std::nullopt;
    return i + 1;
  }

 private:
  bool simple(char c, Pad pad) {
    const Datetime& t = f_.t;
    switch (c) {
      case 'Y': year(out_, f_.year, pad); break;
      // Century and two-digit year both round down, so they still combine: year -1 is century -1
      // and year 99, and -1 * 100 + 99 = -1.
      case 'C': number(out_, floor_div(f_.year, 100), 2, '0', pad); break;
      case 'y': number(out_, floor_mod(f_.year, 100), 2, '0', pad); break;
      case 'm': number(out_, t.month(), 2, '0', pad); break;
      case 'b': case 'h': out_ += kMonths[t.month() - 1].substr(0, 3); break;
      case 'B': out_ += kMonths[t.month() - 1]; break;
      case 'd': number(out_, t.day(), 2, '0', pad); break;
      case 'e': number(out_, t.day(), 2, ' ', pad); break;
      case 'a': out_ += kDays[f_.wday].substr(0, 3); break;
      case 'A': out_ += kDays[f_.wday]; break;
      case 'w': number(out_, f_.wday, 1, '0', pad); break;
      case 'u': number(out_, t.weekday(), 1, '0', pad); break;
      // Weeks start on Sunday, and days before the first Sunday are week 0. If January 1 is a
      // Wednesday, (1 - 1 + 7 - 3) / 7 is 0; if it is a Sunday, 7 / 7 is 1. Adding 7 before
      // subtracting keeps the unsigned value from wrapping.
      case 'U': number(out_, (f_.yday - 1 + 7 - f_.wday) / 7, 2, '0', pad); break;
      // The same count with the weekday shifted so that Monday is 0.
      case 'W': number(out_, (f_.yday - 1 + 7 - (f_.wday + 6) % 7) / 7, 2, '0', pad); break;
      case 'G': year(out_, f_.iso.year, pad); break;
      case 'g': number(out_, floor_mod(f_.iso.year, 100), 2, '0', pad); break;
      case 'V': number(out_, f_.iso.week, 2, '0', pad); break;
      case 'j': number(out_, f_.yday, 3, '0', pad); break;
      case 'D': case 'x': composite("%m/%d/%y"); break;
      case 'F': composite("%Y-%m-%d"); break;
      case 'v': composite("%e-%b-%Y"); break;
      case 'H': number(out_, f_.hour, 2, '0', pad); break;
      case 'k': number(out_, f_.hour, 2, ' ', pad); break;
      // Maps 0 to 12, 12 to 12 and 13 to 1.
      case 'I': number(out_, (f_.hour + 11) % 12 + 1, 2, '0', pad); break;
      case 'l': number(out_, (f_.hour + 11) % 12 + 1, 2, ' ', pad); break;
      case 'P': out_ += f_.hour < 12 ? "am" : "pm"; break;
      case 'p': out_ += f_.hour < 12 ? "AM" : "PM"; break;
      case 'M': number(out_, t.minute(), 2, '0', pad); break;
      case 'S': number(out_, f_.sec, 2, '0', pad); break;
      case 'f': number(out_, f_.ns, 9, '0', pad); break;
      case 'R': composite("%H:%M"); break;
      case 'T': case 'X': composite("%H:%M:%S"); break;
      case 'r': composite("%I:%M:%S %p"); break;
      case 'c': composite("%a %b %e %H:%M:%S %Y"); break;
      case '+': composite("%Y-%m-%dT%H:%M:%S%.f+00:00"); break;
      case 's': number(out_, t.unix_secs(), 1, '0', pad); break;
      // Zone and offset are constants because the fields are written in UTC.
      case 'Z': out_ += "UTC"; break;
      case 'z': out_ += "+0000"; break;
      case 't': out_.push_back('\t'); break;
      case 'n': out_.push_back('\n'); break;
      case '%': out_.push_back('%'); break;
      default: return false;
    }
    return true;
  }

  // A pad modifier before a composite does not reach its parts.
  void composite(std::string_view fmt) {
    // conversion() returns the index past the conversion, and the loop adds one, hence the - 1.
    // The result is dereferenced unchecked, so the format passed in must hold only known
    // conversions. None of those used here contains another composite, so the recursion ends after
    // one level.
    for (std::size_t i = 0; i < fmt.size(); ++i) {
      if (fmt[i] != '%') out_.push_back(fmt[i]);
      else i = *conversion(fmt, i + 1) - 1;
    }
  }

  Fields f_;
  std::string& out_;
};

}  // namespace

// Bytes outside a conversion are copied unchanged, so UTF-8 text passes through. The error is the
// index of the '%' whose conversion failed, including a '%' at the very end.
std::expected<std::string, std::size_t> format(const Datetime& t, std::string_view fmt) {
  std::string out;
  out.reserve(fmt.size() + 16);
  Writer w(t, out);
  for (std::size_t i = 0; i < fmt.size();) {
    if (fmt[i] != '%') {
      out.push_back(fmt[i++]);
      continue;
    }
    auto next = w.conversion(fmt, i + 1);
    if (!next) return std::unexpected(i);
    i = *next;
  }
  return out;
}

// Boundaries are multiples of the span counted from 1970-01-01 00:00 UTC, not from the calendar: a
// span of seven days starts on Thursdays. A zero span returns the datetime as it is, which also
// keeps the remainder below from dividing by zero.
std::optional<Datetime> bound(Bound b, const Datetime& t, const Duration& d) {
  if (d.is_zero()) return t;
  // Spans and stamps are signed 64-bit nanoseconds; that also keeps spans
  // within the 2^63 - 1 milliseconds the date arithmetic holds.
  if (d.as_nanos() > static_cast<unsigned __int128>(INT64_MAX)) return std::nullopt;
  const auto span = static_cast<std::int64_t>(d.as_nanos());
  const auto stamp = t.unix_nanos();
  if (!stamp) return std::nullopt;
  const std::int64_t r = *stamp % span;  // the sign of stamp
  if (r == 0) return t;
  // The distances to the boundary before and to the one after; so datetimes
  // before 1970 go down to the earlier boundary too.
  const auto down = static_cast<std::uint64_t>(r > 0 ? r : span + r);
  // For stamp -1 and span 10, r is -1, down is 9 and up is 1, so floor gives -10 and ceil gives 0.
  // Round goes up on a tie, because only a strictly smaller `down` goes back.
  const auto up = static_cast<std::uint64_t>(span) - down;
  if (b == Bound::Floor || (b == Bound::Round && down < up)) return t.checked_sub(Duration::from_nanos(down));
  return t.checked_add(Duration::from_nanos(up));
}

std::optional<Datetime> group(const Datetime& t, std::string_view unit) {
  // Works on calendar fields, since months and years have no fixed length. For "hour", 12:34:56 is
  // second 45296; taking off 45296 % 3600 = 2096 leaves 43200, which is 12:00. "second" changes
  // none of the three and only loses the fraction.
  std::uint32_t month = t.month(), day = t.day(), secs = t.sec_of_day();
  if (unit == "year") month = 1, day = 1, secs = 0;
  else if (unit == "month") day = 1, secs = 0;
  else if (unit == "day") secs = 0;
  else if (unit == "hour") secs -= secs % 3600;
  else if (unit == "minute") secs -= secs % 60;
  else if (unit != "second") return std::nullopt;
  return Datetime::from_parts(t.year(), month, day, secs, 0);
}

Result<std::optional<Datetime>> from_uuid(const sql::Uuid& u) {
  const auto& b = u.bytes();
  // Reads bytes `from` to `to`, both included, as one number with the most significant byte first.
  auto be = [&](int from, int to) {
    std::uint64_t v = 0;
    for (int i = from; i <= to; ++i) v = v << 8 | b[i];
    return v;
  };
  std::int64_t secs = 0;
  std::uint32_t nanos = 0;
  // The mask removes the version, which shares byte 6 with the time bits.
  const std::uint64_t low12 = (b[6] & 0x0Fu) << 8 | b[7];
  switch (u.version()) {
    case 7: {
      const std::uint64_t ms = be(0, 5);
      secs = static_cast<std::int64_t>(ms / 1000);
      nanos = static_cast<std::uint32_t>(ms % 1000) * 1'000'000;
      break;
    }
    case 6:
    case 1: {
      // Version 6 stores the 60-bit count from its highest bits down. Version 1 stores the low 32
      // bits first, then the middle 16, then the high 12, so they are shifted back into order.
      const std::uint64_t ticks = u.version() == 6 ? be(0, 5) << 12 | low12 : low12 << 48 | be(4, 5) << 32 | be(0, 3);
      // 100 ns ticks since 1582-10-15; signed, so UUIDs made before 1970 stay there.
      const std::int64_t since_epoch = static_cast<std::int64_t>(ticks) - 122'192'928'000'000'000;
      // One tick before 1970 is -1, giving second -1 and 9999999 ticks, or 999999900 ns; the
      // nanoseconds must not be negative.
      secs = floor_div(since_epoch, 10'000'000);
      nanos = static_cast<std::uint32_t>(floor_mod(since_epoch, 10'000'000)) * 100;
      break;
    }
    // An empty optional rather than an error, so the caller can name the versions it accepts.
    default: return std::optional<Datetime>();
  }
  auto t = Datetime::from_unix(secs, nanos);
  if (!t) return fail(err::unreachable("Failed to convert UUID Timestamp to Datetime."));
  return t;
}

// Empty both for text that is not a ULID and for a timestamp that gives no datetime.
std::optional<Datetime> from_ulid(std::string_view text) {
  const auto u = base::uuid::Ulid::parse(text);
  if (!u) return std::nullopt;
  return Datetime::from_unix_millis(static_cast<std::int64_t>(u->timestamp_ms()));
}

// Seconds appear only when they are not zero: -12600 gives "-03:30". The sign is written first and
// the rest works on the magnitude, so the remainders stay positive.
std::string offset_text(std::int32_t secs) {
  std::string out(1, secs < 0 ? '-' : '+');
  const std::uint32_t a = secs < 0 ? 0u - static_cast<std::uint32_t>(secs) : static_cast<std::uint32_t>(secs);
  digits(out, a / 3600, 2, '0');
  out.push_back(':');
  digits(out, a / 60 % 60, 2, '0');
  if (a % 60 != 0) {
    out.push_back(':');
    digits(out, a % 60, 2, '0');
  }
  return out;
}

std::string local_offset() {
  // tzset reads TZ again, so a changed zone shows at the next call.
  tzset();
  // The offset depends on the date as well as the zone, so it is taken for the current time and
  // follows daylight saving.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // If the time cannot be broken down, the answer falls back to "+00:00".
  if (!localtime_r(&now, &local)) return offset_text(0);
  return offset_text(static_cast<std::int32_t>(local.tm_gmtoff));
}

}  // namespace engine::fnc::time
