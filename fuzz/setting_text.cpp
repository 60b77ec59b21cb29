// Reads arbitrary text as each kind of numeric setting (the first byte picks
// the kind) beside a plain model of what each accepts: digits with an
// optional sign, in the type's range; exactly "true" or "false"; the decimal
// and named forms of a float, whose value must be what strtod makes of it.
// The line for text that does not read is one line, whatever the bytes.
#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <optional>
#include <string>
#include <string_view>

#include "engine/cnf/setting.h"

namespace {

using engine::cnf::parse_setting;

bool digit(char c) { return c >= '0' && c <= '9'; }

// The value of a run of digits, or nullopt past `max`.
std::optional<unsigned __int128> digits_value(std::string_view s, unsigned __int128 max) {
  if (s.empty()) return std::nullopt;
  unsigned __int128 v = 0;
  for (char c : s) {
    if (!digit(c)) return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
    if (v > max) return std::nullopt;
  }
  return v;
}

std::optional<std::uint64_t> model_unsigned(std::string_view s, std::uint64_t max) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  auto v = digits_value(s, max);
  if (!v) return std::nullopt;
  return static_cast<std::uint64_t>(*v);
}

std::optional<std::int32_t> model_i32(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  auto v = digits_value(s, negative ? 2147483648u : 2147483647u);
  if (!v) return std::nullopt;
  const auto n = static_cast<std::int64_t>(*v);
  return static_cast<std::int32_t>(negative ? -n : n);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != b[i]) return false;
  return true;
}

// The float forms: an optional sign (a "+" not followed by a sign), then
// digits with an optional fraction and exponent, or inf, infinity, nan and
// nan(chars) in any case.
bool model_float_form(std::string_view s) {
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s[0] == '-') return false;
  }
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  if (same_nocase(s, "inf") || same_nocase(s, "infinity") || same_nocase(s, "nan")) return true;
  if (s.size() >= 5 && same_nocase(s.substr(0, 4), "nan(") && s.back() == ')') {
    for (char c : s.substr(4, s.size() - 5))
      if (!digit(c) && !(lower(c) >= 'a' && lower(c) <= 'z') && c != '_') return false;
    return true;
  }
  std::size_t i = 0, whole = 0, fraction = 0;
  while (i < s.size() && digit(s[i])) ++i, ++whole;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && digit(s[i])) ++i, ++fraction;
  }
  if (whole + fraction == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent = 0;
    while (i < s.size() && digit(s[i])) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == s.size();
}

template <class T>
void agree(const std::optional<T>& got, const std::optional<T>& want) {
  if (got.has_value() != want.has_value() || (got && *got != *want)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0: agree(parse_setting<std::uint64_t>(text), model_unsigned(text, UINT64_MAX)); break;
    case 1: {
      auto want = model_unsigned(text, UINT32_MAX);
      agree(parse_setting<std::uint32_t>(text),
            want ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*want)) : std::nullopt);
      break;
    }
    case 2: agree(parse_setting<std::int32_t>(text), model_i32(text)); break;
    case 3:
      agree(parse_setting<bool>(text),
            text == "true" ? std::optional<bool>(true) : text == "false" ? std::optional<bool>(false) : std::nullopt);
      break;
    case 4: {
      const auto got = parse_setting<double>(text);
      if (got.has_value() != model_float_form(text)) std::abort();
      if (!got) break;
      std::string owned(text);
      if (!owned.empty() && owned[0] == '+') owned.erase(0, 1);
      static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
      const double want = strtod_l(owned.c_str(), nullptr, c_locale);
      if (std::isnan(want) ? !std::isnan(*got) : std::memcmp(&want, &*got, sizeof want) != 0) std::abort();
      break;
    }
  }
  // Whatever the bytes, the report is one line naming the variable.
  const std::string line = engine::cnf::unread_setting_line("MARQUEE_X", text, "a number", "0");
  if (!line.starts_with("MARQUEE_X: \"") || line.back() != '\n' || line.find('\n') != line.size() - 1) std::abort();
  return 0;
}
