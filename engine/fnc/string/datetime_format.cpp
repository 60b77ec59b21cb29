// Reading a text against a strftime-style format, for string::is::datetime.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/fnc/string/is.h"
#include "engine/fnc/string/text.h"
#include "engine/syn/parser.h"

namespace engine::fnc::string {

namespace {

// Lower case is required, since Reader::name lowers only the text's side. The order counts as
// well: spec stores the index plus one as the month.
constexpr std::array<std::string_view, 12> kMonths = {"january", "february", "march",     "april",   "may",      "june",
                                                       "july",    "august",   "september", "october", "november", "december"};
// spec drops the index found here, so a weekday name has to be present but is not compared with
// the date.
constexpr std::array<std::string_view, 7> kDays = {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};

bool digit(char c) { return c >= '0' && c <= '9'; }

// What the specifiers have read so far; an empty optional means the format never asked for it.
// spec stores numbers without checking their range, so month 13 gets in here and is turned down by
// complete.
struct Fields {
  std::optional<std::int64_t> year, month, day, yday, hour, hour12, minute, second, timestamp;
  std::optional<bool> pm;
};

// A cursor over the text that only moves forward. A failed read may leave it partway through, so
// callers give up at the first false instead of trying another reading from there.
class Reader {
 public:
  explicit Reader(std::string_view text) : t_(text) {}

  // Reads greedily up to max_digits and leaves the rest for the next specifier: with a limit of 2,
  // "2024" gives 20 and the cursor stands at "24". `out` is untouched on failure.
  bool number(std::size_t min_digits, std::size_t max_digits, std::int64_t& out, bool sign = false) {
    bool negative = false;
    if (sign && pos_ < t_.size() && (t_[pos_] == '+' || t_[pos_] == '-')) negative = t_[pos_++] == '-';
    // Taken after the sign, so that a sign does not count as a digit.
    const std::size_t start = pos_;
    std::int64_t v = 0;
    while (pos_ < t_.size() && digit(t_[pos_]) && pos_ - start < max_digits) v = v * 10 + (t_[pos_++] - '0');
    if (pos_ - start < min_digits) return false;
    out = negative ? -v : v;
    return true;
  }
  // A name, or its first three letters, case-insensitively; the index.
  template <std::size_t N>
  bool name(const std::array<std::string_view, N>& names, std::int64_t& out) {
    // For each name the full length is tried before three letters; the other way round, "january"
    // would match as "jan" and leave "uary" to break the rest of the format.
    for (std::size_t i = 0; i < N; ++i)
      for (std::size_t len : {names[i].size(), std::size_t(3)}) {
        // Too little text for the full name may still hold the short one, so this goes on to the
        // next length.
        if (pos_ + len > t_.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < len && same; ++k) same = ascii_lower(t_[pos_ + k]) == names[i][k];
        if (same) {
          pos_ += len;
          out = static_cast<std::int64_t>(i);
          return true;
        }
      }
    return false;
  }
  bool literal(char c) {
    if (pos_ >= t_.size() || t_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  void skip_space() {
    while (pos_ < t_.size() && is_white_space(static_cast<unsigned char>(t_[pos_]))) ++pos_;
  }
  // Accepts Z in either case, or a sign with two-digit hours and minutes: "+0530" and "+05:30"
  // both read, "+24:00" does not. The offset is checked but not kept.
  bool offset(bool colon) {
    if (pos_ >= t_.size()) return false;
    if (t_[pos_] == 'Z' || t_[pos_] == 'z') return ++pos_, true;
    if (t_[pos_] != '+' && t_[pos_] != '-') return false;
    ++pos_;
    std::int64_t h, m;
    if (!number(2, 2, h)) return false;
    if (colon || (pos_ < t_.size() && t_[pos_] == ':')) literal(':');
    return number(2, 2, m) && h < 24 && m < 60;
  }
  bool done() const { return pos_ == t_.size(); }
  std::string_view rest() const { return t_.substr(pos_); }

 private:
  std::string_view t_;
  std::size_t pos_ = 0;
};

bool read(Reader& r, std::string_view fmt, Fields& f, int depth);

bool spec(Reader& r, char c, Fields& f, int depth) {
  std::int64_t v = 0;
  switch (c) {
    // Here and below, the comma expression stores the value only once the read has succeeded, then
    // yields true whatever the value was, zero included.
    case 'Y': return r.number(1, 9, v, true) && (f.year = v, true);
    case 'C': return r.number(1, 2, v) && (f.year = v * 100 + (f.year ? *f.year % 100 : 0), true);
    // Two-digit years turn at 70: "69" gives 2069 and "70" gives 1970.
    case 'y': return r.number(2, 2, v) && (f.year = v < 70 ? 2000 + v : 1900 + v, true);
    case 'm': return r.number(1, 2, v) && (f.month = v, true);
    // Skipping space first lets a day padded with a blank, as in " 7", be read.
    case 'd': case 'e': r.skip_space(); return r.number(1, 2, v) && (f.day = v, true);
    case 'j': return r.number(1, 3, v) && (f.yday = v, true);
    // The index counts from 0 and months from 1: "Mar" is found at 2 and stored as 3.
    case 'b': case 'h': case 'B': return r.name(kMonths, v) && (f.month = v + 1, true);
    case 'a': case 'A': return r.name(kDays, v);
    case 'u': case 'w': return r.number(1, 1, v);
    case 'H': case 'k': r.skip_space(); return r.number(1, 2, v) && (f.hour = v, true);
    case 'I': case 'l': r.skip_space(); return r.number(1, 2, v) && (f.hour12 = v, true);
    case 'M': return r.number(1, 2, v) && (f.minute = v, true);
    case 'S': return r.number(1, 2, v) && (f.second = v, true);
    case 'f': return r.number(1, 9, v);
    case 'p': case 'P': {
      const std::string_view rest = r.rest();
      if (rest.size() < 2) return false;
      const char a = ascii_lower(rest[0]), m = ascii_lower(rest[1]);
      if (m != 'm' || (a != 'a' && a != 'p')) return false;
      // Matching the reader's own next characters cannot fail; it is the way to step past the two
      // letters.
      r.literal(rest[0]);
      r.literal(rest[1]);
      f.pm = a == 'p';
      return true;
    }
    case 's': return r.number(1, 19, v, true) && (f.timestamp = v, true);
    case 'z': return r.offset(false);
    case 'Z': return r.offset(false);
    // Composite specifiers run their expansion through read on the same Reader and Fields, so
    // their parts count as if written out in the format.
    case 'T': return read(r, "%H:%M:%S", f, depth + 1);
    case 'R': return read(r, "%H:%M", f, depth + 1);
    case 'D': case 'x': return read(r, "%m/%d/%y", f, depth + 1);
    case 'F': return read(r, "%Y-%m-%d", f, depth + 1);
    case 'X': return read(r, "%H:%M:%S", f, depth + 1);
    case 'c': return read(r, "%a %b %e %H:%M:%S %Y", f, depth + 1);
    case 'n': case 't': r.skip_space(); return true;
    case '%': return r.literal('%');
    default: return false;
  }
}

// Walks the format and the text together, stopping at the first mismatch. Text left over is not an
// error here, as a composite's expansion covers just part of it; is_datetime checks for the end.
bool read(Reader& r, std::string_view fmt, Fields& f, int depth) {
  if (depth > 2) return false;
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    const char c = fmt[i];
    // White space in the format matches any amount in the text, including none.
    if (is_white_space(static_cast<unsigned char>(c))) {
      r.skip_space();
      continue;
    }
    if (c != '%') {
      if (!r.literal(c)) return false;
      continue;
    }
    if (++i >= fmt.size()) return false;
    char s = fmt[i];
    // Padding flags and the fraction forms read as the plain specifier.
    while ((s == '-' || s == '_' || s == '0' || s == '^' || s == '#') && i + 1 < fmt.size()) s = fmt[++i];
    // For "%.3f" the dot must be in the text, the 3 is passed over, and `f` is then read as usual.
    if (s == '.' || s == ':' || (s >= '1' && s <= '9')) {
      if (s == '.' && !r.literal('.')) return false;
      while (i + 1 < fmt.size() && (fmt[i + 1] == '.' || (fmt[i + 1] >= '0' && fmt[i + 1] <= '9'))) ++i;
      if (i + 1 >= fmt.size()) return false;
      s = fmt[++i];
      if (s == 'z') {
        if (!r.offset(true)) return false;
        continue;
      }
    }
    if (!spec(r, s, f, depth)) return false;
  }
  return true;
}

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `m` must be 1 to 12, as it indexes the table; complete checks the month first.
std::int64_t month_days(std::int64_t y, std::int64_t m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

// Decides whether the fields name a real moment: a date from year, month and day or from year and
// day of the year, plus an hour and a minute. Seconds may be missing.
bool complete(const Fields& f) {
  // A timestamp fixes the moment alone, so other fields are not looked at.
  if (f.timestamp) return true;
  bool date = false;
  if (f.year && f.month && f.day)
    date = *f.month >= 1 && *f.month <= 12 && *f.day >= 1 && *f.day <= month_days(*f.year, *f.month);
  else if (f.year && f.yday)
    date = *f.yday >= 1 && *f.yday <= (leap(*f.year) ? 366 : 365);
  if (!date) return false;
  std::int64_t hour;
  if (f.hour) hour = *f.hour;
  else if (f.hour12 && f.pm) {
    if (*f.hour12 < 1 || *f.hour12 > 12) return false;
    // The remainder turns 12 into 0 before the afternoon's 12 is added: 12 AM gives 0, 12 PM gives
    // 12 and 3 PM gives 15.
    hour = *f.hour12 % 12 + (*f.pm ? 12 : 0);
  } else {
    return false;
  }
  if (!f.minute) return false;
  // Second 60 is allowed, for leap seconds.
  return hour >= 0 && hour <= 23 && *f.minute >= 0 && *f.minute <= 59 && (!f.second || *f.second <= 60);
}

}  // namespace

bool is_datetime(std::string_view s, std::optional<std::string_view> format) {
  if (!format) return syn::datetime(s).has_value();
  Reader r(s);
  Fields f;
  // The order matters: complete sees the fields only after the whole format has matched and no
  // text is left.
  return read(r, *format, f, 0) && r.done() && complete(f);
}

}  // namespace engine::fnc::string
