/*
 * Turns instants and spans of time into counts, calendar dates and RFC 3339 text and back. A
 * DateTime stores a UTC date, a second of the day and nanoseconds; a leap second is kept as second
 * 59 with a billion or more nanoseconds, and the arithmetic and the writer below rely on that
 * form. Dates and counts meet in days_from_civil and civil_from_days, which number days from
 * 1970-01-01. Parsed text goes through Reader, then from_local, which removes the offset, then
 * from_days, which checks the range. Values that don't fit come back as an empty optional or an
 * error.
 */
#include "base/time/time.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "base/debug_text.h"

namespace base::time {

namespace {

using i128 = __int128;
using u128 = unsigned __int128;

// Rounds toward minus infinity, where plain division rounds toward zero: -1 over 86400 gives -1,
// not 0. Instants before 1970 need this to land on the day they belong to, with a non-negative
// remainder. b must not be 0.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

constexpr std::int64_t kMinDays = DateTime::kMinUnixSecs / kSecsPerDay;
constexpr std::int64_t kMaxDays = DateTime::kMaxUnixSecs / kSecsPerDay;

}  // namespace

// ---- Duration ----

std::optional<Duration> Duration::from_nanos_u128(unsigned __int128 ns) {
  u128 secs = ns / kNanosPerSec;
  if (secs > UINT64_MAX) return std::nullopt;
  return Duration(static_cast<std::uint64_t>(secs), static_cast<std::uint32_t>(ns % kNanosPerSec));
}

std::optional<Duration> Duration::from_secs_f64(double secs) {
  if (std::isnan(secs) || secs < 0) return std::nullopt;
  double whole = std::floor(secs);
  // The bound is 2^64, the first value a uint64_t can't hold; converting it would be undefined.
  // Infinity is turned away here too.
  if (whole >= 18446744073709551616.0) return std::nullopt;
  auto s = static_cast<std::uint64_t>(whole);
  // Rounding can give a full 1,000,000,000, for instance when the fraction is 0.9999999999, so the
  // parts go through from_parts and not straight to the constructor.
  auto n = static_cast<std::uint64_t>(std::round((secs - whole) * 1e9));
  return from_parts(s, n);
}

double Duration::as_secs_f64() const {
  return static_cast<double>(secs_) + static_cast<double>(nanos_) / 1e9;
}

std::optional<Duration> Duration::checked_add(Duration o) const {
  std::uint64_t s;
  if (__builtin_add_overflow(secs_, o.secs_, &s)) return std::nullopt;
  return from_parts(s, std::uint64_t{nanos_} + o.nanos_);
}

std::optional<Duration> Duration::checked_sub(Duration o) const {
  // This check keeps the borrow below from wrapping: when the nanoseconds are fewer than o's, the
  // seconds must be more. For 5.2 s less 3.7 s, s is 2, the borrow makes it 1 and n 1,200,000,000,
  // and the result is 1.5 s.
  if (*this < o) return std::nullopt;
  std::uint64_t s = secs_ - o.secs_;
  std::uint32_t n = nanos_;
  if (n < o.nanos_) {
    --s;
    n += kNanosPerSec;
  }
  return Duration(s, n - o.nanos_);
}

std::optional<Duration> Duration::checked_mul(std::uint64_t k) const {
  u128 total;
  // The product can pass even 128 bits, so that is caught here; from_nanos_u128 then checks that
  // the seconds fit 64 bits.
  if (__builtin_mul_overflow(as_nanos(), static_cast<u128>(k), &total)) return std::nullopt;
  return from_nanos_u128(total);
}

std::optional<Duration> Duration::checked_div(std::uint64_t k) const {
  if (k == 0) return std::nullopt;
  // A remainder below one nanosecond is dropped.
  return from_nanos_u128(as_nanos() / k);
}

// ---- calendar ----

bool is_leap_year(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::uint32_t days_in_month(std::int64_t year, std::uint32_t month) {
  static constexpr std::uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A bad month has 0 days, so callers that test the day against this result turn the month away
  // as well.
  if (month < 1 || month > 12) return 0;
  if (month == 2 && is_leap_year(year)) return 29;
  return kDays[month - 1];
}

// Eras of 400 years starting on March 1st, so the leap day ends each year.
std::int64_t days_from_civil(std::int32_t year, std::uint32_t m, std::uint32_t d) {
  std::int64_t y = year;
  // January and February count as the end of the year before.
  y -= m <= 2;
  std::int64_t era = floor_div(y, 400);
  std::int64_t yoe = y - era * 400;
  // Months from March: March is 0, February 11.
  std::int64_t mp = m > 2 ? m - 3 : m + 9;
  // Days since March 1st. The fraction yields the days before each month: 0 for March, 31 for
  // April (155 / 5), 61 for May (308 / 5).
  std::int64_t doy = (153 * mp + 2) / 5 + d - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 400 * 365 + 97 = 146097 days, and 719468 is the day number of 1970-01-01 counted
  // from 0000-03-01. That date gives era 4 and doe 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

CivilDate civil_from_days(std::int64_t z) {
  // Keeps the addition below from overflowing on extreme input. Days beyond the clamp give the
  // date at the clamp, so callers check their range first.
  z = std::clamp<std::int64_t>(z, -(std::int64_t{1} << 50), std::int64_t{1} << 50);
  z += 719468;
  std::int64_t era = floor_div(z, 146097);
  std::int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. The last term matters only on the era's final
  // day: for doe 146096 it makes 145999 / 365 = 399, where 146000 would give a year 400 that the
  // era doesn't have.
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  auto d = static_cast<std::uint32_t>(doy - (153 * mp + 2) / 5 + 1);
  auto m = static_cast<std::uint32_t>(mp < 10 ? mp + 3 : mp - 9);
  // Gives January and February back to the calendar year they open.
  return {yoe + era * 400 + (m <= 2), m, d};
}

// ---- DateTime ----

DateTime DateTime::min() { return DateTime(kMinYear, 1, 1, 0, 0); }
DateTime DateTime::max() { return DateTime(kMaxYear, 12, 31, kSecsPerDay - 1, kNanosPerSec - 1); }

std::optional<DateTime> DateTime::from_days(std::int64_t days, std::uint32_t secs,
                                            std::uint32_t nanos) {
  // Checked before the year is narrowed to 32 bits. secs and nanos are not checked: callers pass a
  // second within the day.
  if (days < kMinDays || days > kMaxDays) return std::nullopt;
  CivilDate c = civil_from_days(days);
  return DateTime(static_cast<std::int32_t>(c.year), static_cast<std::uint8_t>(c.month),
                  static_cast<std::uint8_t>(c.day), secs, nanos);
}

std::optional<DateTime> DateTime::from_parts(std::int64_t year, std::uint32_t month,
                                             std::uint32_t day, std::uint32_t sec_of_day,
                                             std::uint32_t nanos) {
  if (year < kMinYear || year > kMaxYear) return std::nullopt;
  if (day < 1 || day > days_in_month(year, month)) return std::nullopt;
  // Nanoseconds may run up to two seconds, since a billion or more marks a leap second.
  if (sec_of_day >= kSecsPerDay || nanos >= 2 * kNanosPerSec) return std::nullopt;
  return DateTime(static_cast<std::int32_t>(year), static_cast<std::uint8_t>(month),
                  static_cast<std::uint8_t>(day), sec_of_day, nanos);
}

std::optional<DateTime> DateTime::from_ymd_hms(std::int64_t year, std::uint32_t month,
                                               std::uint32_t day, std::uint32_t hour,
                                               std::uint32_t minute, std::uint32_t second,
                                               std::uint32_t nanos) {
  if (hour > 23 || minute > 59 || second > 60 || nanos >= kNanosPerSec) return std::nullopt;
  // 23:59:60.25 becomes second 59 with 1,250,000,000 nanoseconds. Second 60 is accepted in any
  // minute, not just the day's last.
  if (second == 60) {
    second = 59;
    nanos += kNanosPerSec;
  }
  return from_parts(year, month, day, hour * 3600 + minute * 60 + second, nanos);
}

std::optional<DateTime> DateTime::from_local(std::int64_t year, std::uint32_t month,
                                             std::uint32_t day, std::uint32_t hour,
                                             std::uint32_t minute, std::uint32_t second,
                                             std::uint32_t nanos, std::int32_t offset_secs) {
  // One year past either end is let through, as the offset may bring the instant back into range;
  // from_days decides.
  if (year < kMinYear - 1 || year > kMaxYear + 1) return std::nullopt;
  if (day < 1 || day > days_in_month(year, month)) return std::nullopt;
  if (hour > 23 || minute > 59 || second > 60 || nanos >= kNanosPerSec) return std::nullopt;
  // An offset of a day or more is no real zone; bound it so the sum stays small.
  if (offset_secs <= -static_cast<std::int32_t>(kSecsPerDay) ||
      offset_secs >= static_cast<std::int32_t>(kSecsPerDay))
    return std::nullopt;
  if (second == 60) {
    second = 59;
    nanos += kNanosPerSec;
  }
  // Local time east of UTC is ahead, so the offset is subtracted. 2024-01-01 01:00 at +02:00 comes
  // to -3600 seconds within that day; the floor division steps back a day and leaves 82800, which
  // is 23:00 on 2023-12-31.
  std::int64_t total = days_from_civil(static_cast<std::int32_t>(year), month, day) * kSecsPerDay + hour * 3600 +
                       minute * 60 + second - offset_secs;
  std::int64_t days = floor_div(total, kSecsPerDay);
  return from_days(days, static_cast<std::uint32_t>(total - days * kSecsPerDay), nanos);
}

std::optional<DateTime> DateTime::from_unix(std::int64_t secs, std::uint32_t nanos) {
  if (nanos >= kNanosPerSec || secs < kMinUnixSecs || secs > kMaxUnixSecs) return std::nullopt;
  std::int64_t days = floor_div(secs, kSecsPerDay);
  return from_days(days, static_cast<std::uint32_t>(secs - days * kSecsPerDay), nanos);
}

namespace {
// per_sec must divide a billion evenly, or the scaling to nanoseconds below would be off.
std::optional<DateTime> from_count(std::int64_t n, std::int64_t per_sec) {
  // The remainder first: s * per_sec can overflow for the most negative n.
  std::int64_t r = n % per_sec;
  std::int64_t s = n / per_sec;
  // Moves a negative remainder into the second before: -1 ms gives s = -1 and r = 999, that is
  // 23:59:59.999 on 1969-12-31.
  if (r < 0) {
    r += per_sec;
    --s;
  }
  auto frac = static_cast<std::uint32_t>(r * (kNanosPerSec / per_sec));
  return DateTime::from_unix(s, frac);
}
}  // namespace

std::optional<DateTime> DateTime::from_unix_millis(std::int64_t ms) { return from_count(ms, 1000); }
std::optional<DateTime> DateTime::from_unix_micros(std::int64_t us) {
  return from_count(us, 1'000'000);
}
// 64 bits of nanoseconds reach about 292 years either side of 1970. The dereference relies on the
// DateTime range covering that.
DateTime DateTime::from_unix_nanos(std::int64_t ns) { return *from_count(ns, kNanosPerSec); }

DateTime DateTime::now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // A clock outside the DateTime range yields the default value instead of an error.
  return from_unix(ts.tv_sec, static_cast<std::uint32_t>(ts.tv_nsec)).value_or(DateTime());
}

std::int64_t DateTime::days_since_epoch() const { return days_from_civil(year_, month_, day_); }
std::int64_t DateTime::unix_secs() const { return days_since_epoch() * kSecsPerDay + secs_; }
// In a leap second nanos_ adds 1000 ms or more, so the count runs on into the next second, while
// unix_secs() stays at second 59.
std::int64_t DateTime::unix_millis() const { return unix_secs() * 1000 + nanos_ / 1'000'000; }
std::int64_t DateTime::unix_micros() const { return unix_secs() * 1'000'000 + nanos_ / 1000; }

std::optional<std::int64_t> DateTime::unix_nanos() const {
  // 128 bits, because dates beyond roughly the years 1677 to 2262 don't fit the 64-bit result.
  i128 t = static_cast<i128>(unix_secs()) * kNanosPerSec + nanos_;
  if (t < INT64_MIN || t > INT64_MAX) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

std::uint32_t DateTime::weekday() const {
  // 1970-01-01 was a Thursday.
  std::int64_t d = days_since_epoch() + 3;
  // Monday is 1, Sunday 7. The floor keeps this right before 1970: for Sunday 1969-12-28, d is -1,
  // which gives 6 + 1 = 7.
  return static_cast<std::uint32_t>(d - floor_div(d, 7) * 7) + 1;
}

std::uint32_t DateTime::ordinal() const {
  return static_cast<std::uint32_t>(days_since_epoch() - days_from_civil(year_, 1, 1)) + 1;
}

namespace {
std::uint32_t iso_weeks_in(std::int32_t year) {
  std::int64_t d = days_from_civil(year, 1, 1) + 3;
  std::int64_t jan1 = d - floor_div(d, 7) * 7 + 1;  // Monday 1
  // An ISO week belongs to the year that holds its Thursday, so a year has 53 weeks when it has 53
  // Thursdays: it starts on one, or is a leap year starting on a Wednesday.
  return (jan1 == 4 || (jan1 == 3 && is_leap_year(year))) ? 53 : 52;
}
}  // namespace

IsoWeek DateTime::iso_week() const {
  // 2021-01-01, a Friday, gives (1 - 5 + 10) / 7 = 0 and so falls in the last week of 2020, week
  // 53. 2024-12-30, a Monday, gives 374 / 7 = 53, but 2024 has 52 weeks, so it is week 1 of 2025.
  auto week = (static_cast<std::int64_t>(ordinal()) - weekday() + 10) / 7;
  std::int32_t y = year_;
  if (week < 1) {
    --y;
    week = iso_weeks_in(y);
  } else if (week > iso_weeks_in(y)) {
    ++y;
    week = 1;
  }
  return {y, static_cast<std::uint32_t>(week)};
}

std::uint32_t DateTime::packed_date() const {
  // Five bits of day, four of month, the year above them: 2024-03-15 packs to 1036288 + 96 + 15 =
  // 1036399. Values sort by date among years from 0 up; negative years wrap and sort above them.
  return (static_cast<std::uint32_t>(year_) << 9) | (std::uint32_t{month_} << 5) | day_;
}

namespace {
i128 total_nanos(const DateTime& t) {
  // A leap second counts as the second after it, so adding even an empty Duration to 23:59:60.5
  // gives 00:00:00.5 of the next day.
  return static_cast<i128>(t.unix_secs()) * kNanosPerSec + t.nanos();
}
std::optional<DateTime> from_total_nanos(i128 t) {
  i128 s = t / kNanosPerSec;
  i128 r = t % kNanosPerSec;
  if (r < 0) {
    r += kNanosPerSec;
    --s;
  }
  // Tested while still 128 bits wide, before the narrowing could cut the value.
  if (s < DateTime::kMinUnixSecs || s > DateTime::kMaxUnixSecs) return std::nullopt;
  return DateTime::from_unix(static_cast<std::int64_t>(s), static_cast<std::uint32_t>(r));
}
// Beyond this no sum stays in range; checking first keeps the 128-bit math small.
constexpr std::uint64_t kMaxSpanSecs = 1ull << 50;
}  // namespace

std::optional<DateTime> DateTime::checked_add(Duration d) const {
  if (d.secs() > kMaxSpanSecs) return std::nullopt;
  return from_total_nanos(total_nanos(*this) + static_cast<i128>(d.as_nanos()));
}

std::optional<DateTime> DateTime::checked_sub(Duration d) const {
  if (d.secs() > kMaxSpanSecs) return std::nullopt;
  return from_total_nanos(total_nanos(*this) - static_cast<i128>(d.as_nanos()));
}

std::optional<Duration> DateTime::since(const DateTime& earlier) const {
  i128 diff = total_nanos(*this) - total_nanos(earlier);
  // Empty, not negative, when `earlier` is in fact later.
  if (diff < 0) return std::nullopt;
  return Duration::from_nanos_u128(static_cast<u128>(diff));
}

// ---- RFC 3339 ----

namespace {

// The decimal digits of v, zero-padded to `width`, into a buffer known to
// have room.
char* put_padded(char* p, std::uint64_t v, int width) {
  char buf[24];
  int n = 0;
  // Collects digits from the last to the first, at least one even for 0; a number longer than
  // `width` is written whole.
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (int i = n; i < width; ++i) *p++ = '0';
  while (n > 0) *p++ = buf[--n];
  return p;
}

// Two digits of 0 to 99 at once, from a table of their texts.
char* put2(char* p, std::uint32_t v) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  // v must be below 100, or the copy would read past the table.
  std::memcpy(p, kPairs + 2 * v, 2);
  return p + 2;
}

// Three digits of 0 to 999.
char* put3(char* p, std::uint32_t v) {
  *p++ = static_cast<char>('0' + v / 100);
  return put2(p, v % 100);
}

}  // namespace

// Written into a buffer first, the fixed-width parts two digits at a time:
// a list of records writes two of these each.
void DateTime::append_rfc3339(std::string& out) const {
  // Ample: a sign and ten year digits, 15 characters for the rest of the date and time, ten of
  // fraction and the Z make 37.
  char buf[80];
  char* p = buf;
  if (year_ >= 0 && year_ <= 9999) {
    p = put2(p, static_cast<std::uint32_t>(year_) / 100);
    p = put2(p, static_cast<std::uint32_t>(year_) % 100);
  } else {
    *p++ = year_ < 0 ? '-' : '+';
    // Widened before negating, so that the lowest 32-bit year can't overflow. Years past 9999 get
    // a plus sign, which parse_rfc3339 demands for more than four digits.
    p = put_padded(p, static_cast<std::uint64_t>(year_ < 0 ? -static_cast<std::int64_t>(year_) : year_), 4);
  }
  *p++ = '-';
  p = put2(p, month_);
  *p++ = '-';
  p = put2(p, day_);
  *p++ = 'T';
  const std::uint32_t secs = secs_;
  p = put2(p, secs / 3600);
  *p++ = ':';
  p = put2(p, secs / 60 % 60);
  *p++ = ':';
  p = put2(p, secs % 60 + (is_leap_second() ? 1 : 0));
  const std::uint32_t ns = subsec_nanos();
  if (ns != 0) {
    *p++ = '.';
    // Three, six or nine digits, the fewest that lose nothing: 500,000,000 gives .500, 250,000
    // gives .000250 and 1,500 gives .000001500.
    if (ns % 1'000'000 == 0) {
      p = put3(p, ns / 1'000'000);
    } else if (ns % 1000 == 0) {
      p = put3(p, ns / 1'000'000);
      p = put3(p, ns / 1000 % 1000);
    } else {
      p = put3(p, ns / 1'000'000);
      p = put3(p, ns / 1000 % 1000);
      p = put3(p, ns % 1000);
    }
  }
  *p++ = 'Z';
  out.append(buf, static_cast<std::size_t>(p - buf));
}

std::string DateTime::to_rfc3339() const {
  std::string s;
  s.reserve(32);
  append_rfc3339(s);
  return s;
}

void DateTime::debug(DebugOut& o) const { o.write(to_rfc3339()); }

void Duration::debug(DebugOut& o) const {
  std::string t;
  append_duration(t, secs_, nanos_);
  o.write(t);
}

namespace {

constexpr std::string_view kOutOfRange = "input is out of range";
constexpr std::string_view kImpossible = "no possible date and time matching input";
constexpr std::string_view kInvalid = "input contains invalid characters";
constexpr std::string_view kTooShort = "premature end of input";
constexpr std::string_view kTrailing = "trailing input";

struct Reader {
  std::string_view s;
  std::size_t i = 0;
  std::string_view error;  // the first failure; empty while all is well

  // Returns false so that a failing step can end a chain of conditions in the same expression.
  // Later failures don't replace the first message.
  bool fail(std::string_view e) {
    if (error.empty()) error = e;
    return false;
  }
  bool at_end() const { return i >= s.size(); }
  bool digit() const { return !at_end() && s[i] >= '0' && s[i] <= '9'; }
  bool eat(char c) {
    if (!at_end() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  // The next character must be `c`.
  bool expect(char c) { return eat(c) || fail(at_end() ? kTooShort : kInvalid); }
  // Exactly n digits, within [lo, hi].
  bool digits(int n, std::uint32_t lo, std::uint32_t hi, std::uint32_t& v) {
    v = 0;
    for (int k = 0; k < n; ++k) {
      if (!digit()) return fail(at_end() ? kTooShort : kInvalid);
      v = v * 10 + static_cast<std::uint32_t>(s[i++] - '0');
    }
    return (v >= lo && v <= hi) || fail(kOutOfRange);
  }
};

}  // namespace

Result<DateTime> DateTime::parse_rfc3339(std::string_view text) {
  Reader r{text};
  bool neg = false, signed_year = false;
  if (r.eat('-')) neg = signed_year = true;
  else if (r.eat('+')) signed_year = true;
  std::int64_t year = 0;
  int ndig = 0;
  // Stops after seven digits, so the year can't overflow; a seventh is enough to fail the length
  // check below.
  while (r.digit() && ndig < 7) {
    year = year * 10 + (text[r.i++] - '0');
    ++ndig;
  }
  std::uint32_t month = 0, day = 0, hour = 0, minute = 0, second = 0, oh = 0, om = 0;
  std::uint32_t nanos = 0;
  std::int32_t offset = 0;
  // Blanks may stand before the offset and after it.
  const auto skip_blanks = [&] {
    while (!r.at_end() && (text[r.i] == ' ' || text[r.i] == '\t')) ++r.i;
  };
  // Each step runs only while the ones before it succeeded.
  [&] {
    if (ndig < 4) return r.fail(r.at_end() ? kTooShort : kInvalid);
    if (ndig > 4 && !signed_year) return r.fail(kInvalid);
    if (ndig > 6) return r.fail(kOutOfRange);
    if (neg) year = -year;
    if (!r.expect('-') || !r.digits(2, 1, 12, month) || !r.expect('-') ||
        !r.digits(2, 1, 31, day))
      return false;
    if (!r.eat('T') && !r.eat('t') && !r.eat(' ')) return r.fail(r.at_end() ? kTooShort : kInvalid);
    if (!r.digits(2, 0, 23, hour) || !r.expect(':') || !r.digits(2, 0, 59, minute) ||
        !r.expect(':') || !r.digits(2, 0, 60, second))
      return false;
    if (r.eat('.')) {
      if (!r.digit()) return r.fail(r.at_end() ? kTooShort : kInvalid);
      // The weight of the next digit: .25 gives 200,000,000 + 50,000,000. After nine digits it is
      // 0, so further digits are read but cut off, not rounded.
      std::uint32_t scale = 100'000'000;
      while (r.digit()) {
        nanos += static_cast<std::uint32_t>(text[r.i++] - '0') * scale;
        scale /= 10;
      }
    }
    skip_blanks();
    if (r.eat('Z') || r.eat('z')) return true;
    if (text.size() - r.i >= 3) {
      // Setting this bit lowers ASCII capitals, so UTC matches in any mix of case.
      const auto lower = [&](std::size_t k) { return static_cast<char>(text[r.i + k] | 0x20); };
      if (lower(0) == 'u' && lower(1) == 't' && lower(2) == 'c') {
        r.i += 3;
        return true;
      }
    }
    int sign = r.eat('+') ? 1 : r.eat('-') ? -1 : 0;
    if (sign == 0) return r.fail(r.at_end() ? kTooShort : kInvalid);
    if (!r.digits(2, 0, 23, oh) || !r.expect(':') || !r.digits(2, 0, 59, om)) return false;
    // At most 23:59, or 86340 seconds, which stays inside from_local's bound on offsets.
    offset = sign * static_cast<std::int32_t>(oh * 3600 + om * 60);
    return true;
  }();
  if (r.error.empty()) skip_blanks();
  if (!r.error.empty()) return fail(std::string(r.error));
  if (!r.at_end()) return fail(std::string(kTrailing));
  // The reader let any day up to 31 pass, as the month's length depends on the year. Testing it
  // here gives 2023-02-30 its own message and leaves the range as the one reason from_local can
  // still fail.
  if (day > days_in_month(year, month)) return fail(std::string(kImpossible));
  auto t = from_local(year, month, day, hour, minute, second, nanos, offset);
  if (!t) return fail(std::string(kOutOfRange));
  return *t;
}

}  // namespace base::time
