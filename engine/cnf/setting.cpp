/*
 * Turns setting text into typed values and back into text. A reader takes the whole text or gives
 * nullopt, so blanks or trailing characters are refused. The integer readers strip one sign and
 * share a digits-only check with a maximum: a number out of range is refused, not clamped, while
 * float text out of range is rounded.
 */
#include "engine/cnf/setting.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>
#include <limits>

#include "base/debug_text.h"
#include "base/utf8.h"

namespace engine::cnf {

namespace {
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// One or more digits and nothing else, at most `max`.
std::optional<std::uint64_t> parse_digits(std::string_view s, std::uint64_t max) {
  // Refuses the empty text and a second sign, so "+" alone and "++2" end here.
  if (!all_digits(s)) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Digits beyond 2^64-1 set ec; max catches what fits 64 bits but not the setting's type, such as
  // 4294967296 for a 32-bit one.
  if (ec != std::errc() || p != s.data() + s.size() || v > max) return std::nullopt;
  return v;
}
}  // namespace

std::optional<std::uint64_t> parse_unsigned(std::string_view s, std::uint64_t max) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  return parse_digits(s, max);
}

// One sign at most: "-+2" and "++2" are no integers.
std::optional<std::int32_t> parse_i32(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // The magnitude may reach 2147483647, or 2147483648 after a minus.
  auto mag = parse_digits(s, std::uint64_t{std::numeric_limits<std::int32_t>::max()} + (neg ? 1 : 0));
  if (!mag) return std::nullopt;
  // Negated in 64 bits, since 2147483648 has no positive 32-bit form.
  return neg ? static_cast<std::int32_t>(-static_cast<std::int64_t>(*mag)) : static_cast<std::int32_t>(*mag);
}

std::optional<bool> parse_bool(std::string_view s) {
  if (s == "true") return true;
  if (s == "false") return false;
  return std::nullopt;
}

std::optional<double> parse_f64(std::string_view s) {
  // from_chars takes no leading "+"; a sign after it would be a second sign.
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s[0] == '-') return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (p != s.data() + s.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Well-formed but beyond the floats: the correctly rounded value is an
    // infinity or a zero, of the text's sign.
    const std::string owned(s);
    // A fixed "C" locale keeps the decimal point a "." whatever locale the process has set.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(owned.c_str(), nullptr, c_locale);
  }
  if (ec != std::errc()) return std::nullopt;
  return v;
}

std::string setting_double_text(double v) {
  char buf[32];
  // The longest shortest form of a double has 24 characters, so the buffer suffices.
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string unread_setting_line(const char* var, std::string_view raw, std::string_view type, std::string_view used) {
  std::string line = std::string(var) + ": ";
  base::append_quoted(line, raw);
  line += " is not ";
  line += type;
  line += "; ";
  line += used;
  line += " is used instead\n";
  return line;
}

std::optional<std::string_view> env_text(const char* var) {
  const char* raw = std::getenv(var);
  if (!raw) return std::nullopt;
  std::string_view text(raw);
  // An empty variable passes as empty text, distinct from an absent one.
  if (!base::is_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace engine::cnf
