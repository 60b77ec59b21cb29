#pragma once
// Spans and instants of time. Calendar arithmetic is plain int64 over the
// proleptic Gregorian calendar, so the whole range works, far beyond what
// the standard clock types cover.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/describe.h"
#include "base/result.h"

namespace base {
class DebugOut;
}

namespace base::time {

inline constexpr std::uint32_t kNanosPerSec = 1'000'000'000;
inline constexpr std::uint32_t kSecsPerDay = 86'400;

// A non-negative span: whole seconds plus nanoseconds below one second.
class Duration {
 public:
  constexpr Duration() = default;

  // Whole seconds in `nanos` carry into the seconds; nullopt when they overflow.
  static constexpr std::optional<Duration> from_parts(std::uint64_t secs, std::uint64_t nanos) {
    std::uint64_t carry = nanos / kNanosPerSec;
    if (secs > UINT64_MAX - carry) return std::nullopt;
    return Duration(secs + carry, static_cast<std::uint32_t>(nanos % kNanosPerSec));
  }
  static constexpr Duration from_secs(std::uint64_t s) { return Duration(s, 0); }
  static constexpr Duration from_millis(std::uint64_t ms) {
    return Duration(ms / 1000, static_cast<std::uint32_t>(ms % 1000) * 1'000'000);
  }
  static constexpr Duration from_micros(std::uint64_t us) {
    return Duration(us / 1'000'000, static_cast<std::uint32_t>(us % 1'000'000) * 1000);
  }
  static constexpr Duration from_nanos(std::uint64_t ns) {
    return Duration(ns / kNanosPerSec, static_cast<std::uint32_t>(ns % kNanosPerSec));
  }
  // nullopt beyond max().
  static std::optional<Duration> from_nanos_u128(unsigned __int128 ns);
  // Rounded to the nearest nanosecond (ties away from zero); nullopt for a
  // negative or NaN input or one beyond max(). -0.0 gives zero.
  static std::optional<Duration> from_secs_f64(double secs);
  static constexpr Duration max() { return Duration(UINT64_MAX, kNanosPerSec - 1); }

  constexpr std::uint64_t secs() const { return secs_; }
  constexpr std::uint32_t subsec_nanos() const { return nanos_; }
  constexpr bool is_zero() const { return secs_ == 0 && nanos_ == 0; }

  // Totals never overflow: 128 bits hold max() in nanoseconds.
  constexpr unsigned __int128 as_nanos() const {
    return static_cast<unsigned __int128>(secs_) * kNanosPerSec + nanos_;
  }
  constexpr unsigned __int128 as_micros() const {
    return static_cast<unsigned __int128>(secs_) * 1'000'000 + nanos_ / 1000;
  }
  constexpr unsigned __int128 as_millis() const {
    return static_cast<unsigned __int128>(secs_) * 1000 + nanos_ / 1'000'000;
  }
  double as_secs_f64() const;

  // nullopt on overflow, or for checked_sub when `o` is longer than this,
  // or for checked_div by zero. Division truncates to the nanosecond.
  std::optional<Duration> checked_add(Duration o) const;
  std::optional<Duration> checked_sub(Duration o) const;
  std::optional<Duration> checked_mul(std::uint64_t k) const;
  std::optional<Duration> checked_div(std::uint64_t k) const;

  friend constexpr bool operator==(const Duration&, const Duration&) = default;
  friend constexpr auto operator<=>(const Duration&, const Duration&) = default;

  // The time span text (1.5ms, 61s); as a field, Duration(1.5ms).
  void debug(DebugOut& o) const;
  static constexpr std::string_view debug_newtype = "Duration";

  DESCRIBE(Duration, FIELD_AS("secs", secs_), FIELD_AS("nanos", nanos_))

 private:
  constexpr Duration(std::uint64_t s, std::uint32_t n) : secs_(s), nanos_(n) {}
  std::uint64_t secs_ = 0;
  std::uint32_t nanos_ = 0;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back. Month 1..12,
// day 1..31 (not checked against the month).
std::int64_t days_from_civil(std::int32_t year, std::uint32_t month, std::uint32_t day);
struct CivilDate {
  std::int64_t year;
  std::uint32_t month;
  std::uint32_t day;
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};
// Exact for |days| up to 2^50, far past any year the types hold; larger
// counts are clamped to that.
CivilDate civil_from_days(std::int64_t days);
bool is_leap_year(std::int64_t year);
std::uint32_t days_in_month(std::int64_t year, std::uint32_t month);  // 0 for a bad month

struct IsoWeek {
  std::int32_t year;  // the ISO week-based year
  std::uint32_t week; // 1..53
  friend bool operator==(const IsoWeek&, const IsoWeek&) = default;
};

// An instant in UTC: a date, the second of the day (0..86399) and the
// nanoseconds of that second (0..1,999,999,999; from 1e9 on the instant sits
// in a leap second after that second). No zone or offset is kept.
class DateTime {
 public:
  static constexpr std::int32_t kMinYear = -262143;
  static constexpr std::int32_t kMaxYear = 262142;
  // Unix seconds of kMinYear-01-01T00:00:00Z and kMaxYear-12-31T23:59:59Z.
  static constexpr std::int64_t kMinUnixSecs = -8'334'601'228'800;
  static constexpr std::int64_t kMaxUnixSecs = 8'210'266'876'799;

  // 1970-01-01T00:00:00Z.
  constexpr DateTime() = default;
  static constexpr DateTime epoch() { return DateTime(); }
  static DateTime min();
  static DateTime max();  // kMaxYear-12-31T23:59:59.999999999Z

  // nullopt for a date that does not exist or lies outside the year range,
  // a second of the day above 86399 or nanoseconds above 1,999,999,999.
  static std::optional<DateTime> from_parts(std::int64_t year, std::uint32_t month,
                                            std::uint32_t day, std::uint32_t sec_of_day,
                                            std::uint32_t nanos);
  // Hour 0..23, minute 0..59, second 0..59, or 60 for a leap second (which
  // sets nanos to 1e9 + `nanos`); nanos below 1e9.
  static std::optional<DateTime> from_ymd_hms(std::int64_t year, std::uint32_t month,
                                              std::uint32_t day, std::uint32_t hour,
                                              std::uint32_t minute, std::uint32_t second,
                                              std::uint32_t nanos = 0);
  // A local wall-clock reading at a fixed offset east of UTC (seconds), moved
  // to UTC. nullopt when the parts are invalid or the instant is out of range.
  static std::optional<DateTime> from_local(std::int64_t year, std::uint32_t month,
                                            std::uint32_t day, std::uint32_t hour,
                                            std::uint32_t minute, std::uint32_t second,
                                            std::uint32_t nanos, std::int32_t offset_secs);

  // Seconds since the epoch (negative before it) plus nanoseconds below 1e9;
  // nullopt outside the range or for nanos >= 1e9.
  static std::optional<DateTime> from_unix(std::int64_t secs, std::uint32_t nanos = 0);
  // Counts since the epoch; the remainder is taken non-negative (floor).
  static std::optional<DateTime> from_unix_millis(std::int64_t ms);
  static std::optional<DateTime> from_unix_micros(std::int64_t us);
  // Every int64 count of nanoseconds is in range.
  static DateTime from_unix_nanos(std::int64_t ns);

  // The real-time clock.
  static DateTime now();

  std::int32_t year() const { return year_; }
  std::uint32_t month() const { return month_; }
  std::uint32_t day() const { return day_; }
  std::uint32_t hour() const { return secs_ / 3600; }
  std::uint32_t minute() const { return secs_ / 60 % 60; }
  std::uint32_t second() const { return secs_ % 60; }  // 59 during a leap second
  std::uint32_t sec_of_day() const { return secs_; }
  std::uint32_t nanos() const { return nanos_; }  // may be >= 1e9, see above
  std::uint32_t subsec_nanos() const { return nanos_ % kNanosPerSec; }
  bool is_leap_second() const { return nanos_ >= kNanosPerSec; }

  std::int64_t days_since_epoch() const;
  // Unix seconds (floor), and the counts of smaller units, truncated from the
  // nanoseconds (a leap second counts as the second it follows). Seconds,
  // millis and micros always fit; nanos only from 1677-09-21 to 2262-04-11.
  std::int64_t unix_secs() const;
  std::int64_t unix_millis() const;
  std::int64_t unix_micros() const;
  std::optional<std::int64_t> unix_nanos() const;

  std::uint32_t weekday() const;  // Monday 1 .. Sunday 7
  std::uint32_t ordinal() const;  // day of the year 1..366
  IsoWeek iso_week() const;
  bool is_leap_year() const { return time::is_leap_year(year_); }
  // An injective 32-bit form of the date for hashing: (year << 9 | month << 5 | day).
  std::uint32_t packed_date() const;

  // nullopt when the result lies outside the range. A leap second counts as
  // the second it follows plus 1e9 nanos, so it moves into the next second.
  std::optional<DateTime> checked_add(Duration d) const;
  std::optional<DateTime> checked_sub(Duration d) const;
  // this - earlier; nullopt when `earlier` is later than this.
  std::optional<Duration> since(const DateTime& earlier) const;

  // RFC 3339 in UTC with "Z": the fraction only when non-zero, in 3, 6 or 9
  // digits (the fewest that are exact); a year outside 0..9999 with its sign
  // and at least four digits; a leap second as second 60.
  std::string to_rfc3339() const;
  void append_rfc3339(std::string& out) const;
  // Reads what to_rfc3339 writes and more: "T" or "t" or " " between date and
  // time, "Z"/"z", "UTC" in any case or a ±HH:MM offset, with blanks allowed
  // before and after the offset, 1 to 9 fraction digits (further digits
  // are ignored), second 60 as a leap second, a signed year of 4 to 6 digits.
  // Fails with "input is out of range" (a field beyond its bounds, or an
  // instant outside the range), "no possible date and time matching input"
  // (a day the month lacks), "input contains invalid characters", "premature
  // end of input" or "trailing input".
  static Result<DateTime> parse_rfc3339(std::string_view text);

  friend bool operator==(const DateTime&, const DateTime&) = default;
  friend auto operator<=>(const DateTime&, const DateTime&) = default;

  // The RFC 3339 text; as a field, Datetime(...).
  void debug(DebugOut& o) const;
  static constexpr std::string_view debug_newtype = "Datetime";

 private:
  constexpr DateTime(std::int32_t y, std::uint8_t mo, std::uint8_t d, std::uint32_t s,
                     std::uint32_t n)
      : year_(y), month_(mo), day_(d), secs_(s), nanos_(n) {}
  static std::optional<DateTime> from_days(std::int64_t days, std::uint32_t secs,
                                           std::uint32_t nanos);
  // Field order is the comparison order.
  std::int32_t year_ = 1970;
  std::uint8_t month_ = 1;
  std::uint8_t day_ = 1;
  std::uint32_t secs_ = 0;
  std::uint32_t nanos_ = 0;
};

}  // namespace base::time
