/*
 * Reads datetime and duration literals byte by byte from one shared TextCursor and gives back
 * either the value or a TextError with message and span. Every reader moves `pos` forward as it
 * consumes. `anchor` is only read by them, so the caller sets it to the literal's start first. The
 * readers stop where the literal ends and leave what follows alone. The two whole-text functions
 * at the end add the check that nothing is left over, and reduce every error to an empty result.
 */
#include "engine/sql/literal_text.h"

#include "base/utf8.h"

namespace engine::sql {
namespace {

using base::time::DateTime;
using base::time::Duration;

// Cursor positions and spans are 32-bit, so the size of a longer text would be cut short when
// cast.
constexpr std::uint64_t kMaxText = 0xFFFF'FFFFull;

// These tests take the int from peek() or next(): the -1 that marks the end of the text falls in
// no class, so scanning loops stop there.
bool is_digit(int b) { return b >= '0' && b <= '9'; }
bool is_letter(int b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }
bool is_ascii_space(int b) { return b == '\t' || b == '\n' || b == 0x0B || b == 0x0C || b == '\r' || b == ' '; }
bool is_unicode_space(char32_t c) {
  return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string utf8(char32_t c) {
  std::string s;
  base::append_utf8(s, c);
  return s;
}

std::unexpected<TextError> error_at(std::string message, TextSpan span) {
  return std::unexpected(TextError{std::move(message), span, std::nullopt, false});
}
std::unexpected<TextError> utf8_error(base::Utf8Error e) {
  // Only a character cut off by the end of the text is pending, since further bytes could complete
  // it; malformed bytes stay wrong whatever follows.
  return std::unexpected(TextError{"Invalid, non valid UTF-8 bytes, in source", std::nullopt, std::nullopt,
                                   e == base::Utf8Error::Truncated});
}

TextSpan to_end(const TextCursor& c) { return {c.anchor, std::uint32_t(c.src.size()) - c.anchor}; }
TextSpan current(const TextCursor& c) { return {c.anchor, c.pos - c.anchor}; }

// The character whose first byte `b` was just consumed.
std::expected<char32_t, base::Utf8Error> char_from(TextCursor& c, int b) {
  if (b < 0x80) return char32_t(b);
  // next() has already passed the lead byte, so decoding starts one byte back. The cursor takes
  // the position the decoder leaves, on failure too.
  std::size_t pos = c.pos - 1;
  auto r = base::decode_utf8(c.src, pos);
  c.pos = static_cast<std::uint32_t>(pos);
  return r;
}

}  // namespace

TextResult<void> expect_char(TextCursor& c, char32_t want) {
  // Kept so that a mismatch spans the whole character, which may be several bytes. The mismatched
  // character stays consumed.
  const std::uint32_t at = c.pos;
  const int b = c.next();
  if (b < 0) return error_at("Unexpected end of file, expected character `" + utf8(want) + "`", to_end(c));
  auto got = char_from(c, b);
  if (!got) return utf8_error(got.error());
  if (*got != want)
    return error_at("Unexpected character `" + utf8(*got) + "` expected `" + utf8(want) + "`", {at, c.pos - at});
  return {};
}

TextResult<DateTime> read_datetime(TextCursor& c) {
  // Taken before the sign, so that an out-of-range date is marked from its sign on.
  const std::uint32_t body_start = c.pos;
  // An exact count of digits, checked against inclusive bounds.
  auto section = [&](int count, std::uint32_t lo, std::uint32_t hi) -> TextResult<std::uint32_t> {
    // Further digits are not looked at: in "20245-01-01" the year reads 2024 and the `-` expected
    // next meets the 5.
    const std::uint32_t at = c.pos;
    std::uint32_t v = 0;
    for (int i = 0; i < count; ++i) {
      const std::uint32_t pos = c.pos;
      const int b = c.next();
      if (b < 0) return error_at("Expected end of file, expected datetime digit character", to_end(c));
      if (!is_digit(b)) {
        auto ch = char_from(c, b);
        if (!ch) return utf8_error(ch.error());
        return error_at("Invalid datetime, expected digit character found `" + utf8(*ch) + "`", {pos, c.pos - pos});
      }
      v = v * 10 + std::uint32_t(b - '0');
    }
    // Month "13" is read whole, then refused with a span of both digits and the label 1..=12.
    if (v < lo || v > hi)
      return std::unexpected(TextError{"Invalid datetime digit section, section not within allowed range",
                                       TextSpan{at, c.pos - at},
                                       "This section must be within " + std::to_string(lo) + "..=" + std::to_string(hi),
                                       false});
    return v;
  };
  auto out_of_range = [&] {
    return error_at("Invalid DateTime date: date outside of valid range", {body_start, c.pos - body_start});
  };

  bool negative = false;
  if (c.eat('-'))
    negative = true;
  else
    c.eat('+');
  std::int64_t year = TRY(section(4, 0, 9999));
  if (negative) year = -year;
  TRY(expect_char(c, U'-'));
  const std::uint32_t month = TRY(section(2, 1, 12));
  TRY(expect_char(c, U'-'));
  const std::uint32_t day = TRY(section(2, 1, 31));
  // The section only bounds the day by 31; the month's length needs year and month, so 2023-02-30
  // gets this far and fails here.
  if (day > base::time::days_in_month(year, month)) return out_of_range();
  // A date alone is midnight at offset zero, and the cursor stays right after the day.
  if (!c.eat('T')) {
    auto d = DateTime::from_local(year, month, day, 0, 0, 0, 0, 0);
    if (!d) return out_of_range();
    return *d;
  }
  const std::uint32_t time_start = c.pos;
  // Hour 24 and second 60 pass their sections on purpose of the check below, which refuses them
  // with a span over the whole time instead of two digits.
  const std::uint32_t hour = TRY(section(2, 0, 24));
  TRY(expect_char(c, U':'));
  const std::uint32_t minute = TRY(section(2, 0, 59));
  TRY(expect_char(c, U':'));
  const std::uint32_t second = TRY(section(2, 0, 60));
  std::uint32_t nanos = 0;
  if (c.peek() == '.') {
    const std::uint32_t dot = c.pos;
    c.next();
    if (!is_digit(c.peek())) return error_at("Invalid datetime nanoseconds, expected at least a single digit", {dot, 1});
    int n = 0;
    while (is_digit(c.peek())) {
      // Nine digits are at most 999,999,999, which fits 32 bits; a tenth is refused before it is
      // added.
      if (n == 9) return error_at("Invalid datetime nanoseconds, expected no more then 9 digits", {dot, c.pos - dot});
      nanos = nanos * 10 + std::uint32_t(c.next() - '0');
      ++n;
    }
    // Scales the fraction to nanoseconds: ".5" leaves nanos 5 and n 1, and eight multiplications
    // give 500,000,000.
    for (; n < 9; ++n) nanos *= 10;
  }
  if (hour > 23 || minute > 59 || second > 59)
    return error_at("Invalid DateTime time: time outside of valid range", {time_start, c.pos - time_start});
  std::int32_t offset = 0;
  // Once a `T` was read the zone is required, so the end of the text is an error here.
  const int b = c.peek();
  if (b < 0)
    return error_at("Invalid end of file, expected datetime to finish",
                    {time_start, std::uint32_t(c.src.size()) - time_start});
  if (b == 'Z') {
    c.next();
  } else if (b == '+' || b == '-') {
    c.next();
    const std::uint32_t oh = TRY(section(2, 0, 23));
    TRY(expect_char(c, U':'));
    const std::uint32_t om = TRY(section(2, 0, 59));
    // "+05:30" gives 5 * 3600 + 30 * 60 = 19800 and "-05:30" gives -19800. The cast comes before
    // the sign because the parts are unsigned.
    offset = std::int32_t(oh * 3600 + om * 60) * (b == '-' ? -1 : 1);
  } else {
    const std::uint32_t at = c.pos;
    c.next();
    auto ch = char_from(c, b);
    if (!ch) return utf8_error(ch.error());
    // The character was decoded only for the message; the cursor goes back and the span is an
    // empty one in front of it.
    c.pos = at;
    return error_at("Invalid datetime timezone, expected `Z` or a timezone offset, found " + utf8(*ch), {at, 0});
  }
  auto d = DateTime::from_local(year, month, day, hour, minute, second, nanos, offset);
  if (!d) return out_of_range();
  return *d;
}

TextResult<Duration> read_duration(TextCursor& c) {
  const char* overflow = "Invalid duration, value overflowed maximum allowed value";
  // Only the bounds of the run are kept. The digits are converted after the suffix is accepted, so
  // a bad suffix is reported before a number that is too large.
  std::uint32_t digits_start = c.pos;
  while (is_digit(c.peek()) || c.peek() == '_') c.next();
  std::uint32_t digits_end = c.pos;
  Duration total;
  while (true) {
    // Each accepted suffix sets exactly one of these two, so `mul` is never 0 where it divides
    // below.
    std::uint64_t mul = 0;  // seconds per unit; 0 for the sub-second units
    std::uint64_t per_sec = 0;
    const int b = c.next();
    if (b < 0) return error_at("Unexpected end of file, expected a duration suffix", current(c));
    switch (b) {
      case 'n':
        TRY(expect_char(c, U's'));
        per_sec = 1'000'000'000;
        break;
      case 'u':
        TRY(expect_char(c, U's'));
        per_sec = 1'000'000;
        break;
      case 'm':
        // "5ms" is 5 milliseconds, while "5m" is 300 seconds.
        if (c.eat('s'))
          per_sec = 1000;
        else
          mul = 60;
        break;
      case 's':
        mul = 1;
        break;
      case 'h':
        mul = 3600;
        break;
      case 'd':
        mul = 86400;
        break;
      case 'w':
        mul = 604800;
        break;
      case 'y':
        mul = 31536000;
        break;
      default: {
        auto ch = char_from(c, b);
        if (!ch) return utf8_error(ch.error());
        // U+00B5 takes two bytes in UTF-8, so it cannot be a case of the byte switch and is
        // matched after decoding.
        if (*ch == 0xB5) {
          TRY(expect_char(c, U's'));
          per_sec = 1'000'000;
          break;
        }
        return error_at("Invalid duration token, expected a duration suffix found `" + utf8(*ch) + "`", current(c));
      }
    }
    // A digit may follow, as in "1h30m", but a letter or non-ASCII character would run into the
    // suffix, as in "5sx".
    const int n = c.peek();
    if (is_letter(n) || n >= 0x80) {
      c.next();
      auto ch = char_from(c, n);
      if (!ch) return utf8_error(ch.error());
      return error_at("Invalid token, found invalid character `" + utf8(*ch) + "` after duration suffix", current(c));
    }
    // The digits without underscores, as an unsigned 64-bit count.
    std::uint64_t v = 0;
    bool any = false;
    for (std::uint32_t i = digits_start; i < digits_end; ++i) {
      const char d = c.src[i];
      if (d == '_') continue;
      any = true;
      const std::uint64_t digit = std::uint64_t(d - '0');
      // Tests before multiplying, as unsigned arithmetic would wrap silently. With v at
      // 1844674407370955161, a digit 5 still fits and a 6 does not.
      if (v > (UINT64_MAX - digit) / 10)
        return error_at("Invalid token, failed to parse duration digits: number too large to fit in target type",
                        current(c));
      v = v * 10 + digit;
    }
    // Later runs start at a digit, so this happens only if the cursor was not at one on entry.
    if (!any)
      return error_at("Invalid token, failed to parse duration digits: cannot parse integer from empty string",
                      current(c));
    std::optional<Duration> seg;
    if (per_sec) {
      // 1500ms splits into 1 second and 500 * 1,000,000 nanoseconds. The remainder is below
      // per_sec, so the product stays under one second.
      const std::uint64_t nanos = (v % per_sec) * (1'000'000'000 / per_sec);
      seg = Duration::from_parts(v / per_sec, nanos);
    } else if (v <= UINT64_MAX / mul) {
      seg = Duration::from_secs(v * mul);
    }
    if (!seg) return error_at(overflow, current(c));
    // Segments add up in any order and may repeat a unit: "1h30m" and "30m1h" are both 5400
    // seconds.
    auto sum = total.checked_add(*seg);
    if (!sum) return error_at(overflow, current(c));
    total = *sum;
    if (!is_digit(c.peek())) break;
    digits_start = c.pos;
    while (is_digit(c.peek()) || c.peek() == '_') c.next();
    digits_end = c.pos;
  }
  return total;
}

void skip_space_run(TextCursor& c) {
  while (true) {
    const int b = c.peek();
    if (is_ascii_space(b)) {
      c.next();
      continue;
    }
    if (b < 0x80) break;
    const std::uint32_t at = c.pos;
    c.next();
    auto ch = char_from(c, b);
    // Malformed bytes are no error here: the run ends in front of them.
    if (!ch || !is_unicode_space(*ch)) {
      c.pos = at;
      break;
    }
  }
}

void skip_line_comment(TextCursor& c) {
  while (true) {
    const int b = c.peek();
    if (b < 0) break;
    if (b == '\n') {
      c.next();
      break;
    }
    if (b == '\r') {
      c.next();
      c.eat('\n');
      break;
    }
    const std::uint32_t at = c.pos;
    c.next();
    if (b >= 0x80) {
      auto ch = char_from(c, b);
      // Undecodable bytes end the comment, with the cursor put back on the first of them.
      if (!ch) {
        c.pos = at;
        break;
      }
      if (*ch == 0x85 || *ch == 0x2028 || *ch == 0x2029) break;
    }
  }
}

bool skip_block_comment(TextCursor& c) {
  while (true) {
    const int b = c.next();
    if (b < 0) return false;
    if (b == '*' && c.eat('/')) return true;
  }
}

bool skip_blanks(TextCursor& c) {
  while (true) {
    const int b = c.peek();
    // Only an ASCII space opens a run; a Unicode space in first place ends the skipping.
    if (is_ascii_space(b)) {
      c.next();
      skip_space_run(c);
    } else if (b == '#') {
      c.next();
      skip_line_comment(c);
    } else if ((b == '/' || b == '-') && c.peek1() == b) {
      c.pos += 2;
      skip_line_comment(c);
    } else if (b == '/' && c.peek1() == '*') {
      c.pos += 2;
      if (!skip_block_comment(c)) return false;
    } else {
      return true;
    }
  }
}

std::optional<DateTime> datetime_from_text(std::string_view text) {
  if (text.size() > kMaxText) return std::nullopt;
  TextCursor c{text};
  auto d = read_datetime(c);
  if (!d || !c.at_end()) return std::nullopt;
  return *d;
}

std::optional<Duration> duration_from_text(std::string_view text) {
  if (text.size() > kMaxText) return std::nullopt;
  TextCursor c{text};
  // A sign or a bare unit is refused here, since read_duration expects to start on a digit.
  if (!skip_blanks(c) || !is_digit(c.peek())) return std::nullopt;
  c.anchor = c.pos;
  auto d = read_duration(c);
  if (!d || !skip_blanks(c) || !c.at_end()) return std::nullopt;
  return *d;
}

}  // namespace engine::sql
