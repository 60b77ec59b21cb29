/*
 * Tests whether text has a given form (character classes, coordinates, IP addresses, domains,
 * emails, URLs, identifiers, record ids) and parses or prints some of those forms. Several
 * yes-or-no tests run the matching parser and drop its result, so a test and its parser cannot
 * disagree. The larger checks build on the smaller ones: an email needs a valid local part and
 * then a domain or a bracketed IP address, and an IPv6 address may end in an IPv4 one. Bad input
 * gives false or an empty optional; only the record test can return an error. The sole state kept
 * between calls is a pair of compiled patterns.
 */
#include "engine/fnc/string/is.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/regex/regex.h"
#include "base/url/url.h"
#include "base/utf8.h"
#include "engine/fnc/string/semver.h"
#include "engine/fnc/string/text.h"
#include "engine/sql/value_ops.h"
#include "engine/syn/parser.h"
#include "engine/syn/record_id.h"

namespace engine::fnc::string {

namespace {

// Empty text passes, since no character fails the test, so is_alpha, is_alphanum and is_numeric
// are true for it. Text that does not decode as UTF-8 fails. The loop has no step of its own:
// decode_utf8 moves pos forward.
template <class F>
bool all_chars(std::string_view s, F&& f) {
  for (std::size_t pos = 0; pos < s.size();) {
    auto c = base::decode_utf8(s, pos);
    if (!c || !f(*c)) return false;
  }
  return true;
}

// Takes letter numbers and other numbers besides decimal digits, so "Ⅷ" and "½" pass, while a sign
// or a decimal point does not.
bool numeric_char(char32_t c) {
  const auto gc = u_charType(static_cast<UChar32>(c));
  return gc == U_DECIMAL_DIGIT_NUMBER || gc == U_LETTER_NUMBER || gc == U_OTHER_NUMBER;
}

bool alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_hex(char c) { return ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Both patterns are compiled on the first call, whichever is asked for, and then reused. The
// limits are in the expressions: 89.9 matches the first latitude branch, while 90 may be followed
// only by zeros, so 90.0 passes and 90.5 does not. Longitude treats 180 the same way.
const base::regex::Regex& pattern(int which) {
  // "\d" is any decimal digit, as everywhere in the engine's expressions.
  static const base::regex::Regex latitude =
      *base::regex::Regex::compile(R"(^[-+]?([1-8]?\p{Nd}(\.\p{Nd}+)?|90(\.0+)?)$)");
  static const base::regex::Regex longitude =
      *base::regex::Regex::compile(R"(^[-+]?(180(\.0+)?|((1[0-7]\p{Nd})|([1-9]?\p{Nd}))(\.\p{Nd}+)?)$)");
  return which == 0 ? latitude : longitude;
}

// One to four hex digits, so the value cannot overflow 16 bits. "1F" gives 1, then 1 * 16 + 15 =
// 31.
std::optional<std::uint16_t> hex_group(std::string_view g) {
  if (g.empty() || g.size() > 4) return std::nullopt;
  std::uint16_t v = 0;
  for (char c : g) {
    if (!ascii_hex(c)) return std::nullopt;
    const char l = ascii_lower(c);
    v = static_cast<std::uint16_t>(v * 16 + (ascii_digit(l) ? l - '0' : l - 'a' + 10));
  }
  return v;
}

// Groups separated by ":"; an IPv4 address may stand last.
bool read_groups(std::string_view part, bool v4_last, std::vector<std::uint16_t>& out) {
  // An empty side of "::" is valid and adds no groups; parse_ipv6 turns away wholly empty text
  // before it gets here.
  if (part.empty()) return true;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = part.find(':', start);
    const std::string_view g = part.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    if (colon == std::string_view::npos && v4_last && g.find('.') != std::string_view::npos) {
      auto v4 = parse_ipv4(g);
      if (!v4) return false;
      out.push_back(static_cast<std::uint16_t>((*v4)[0] << 8 | (*v4)[1]));
      out.push_back(static_cast<std::uint16_t>((*v4)[2] << 8 | (*v4)[3]));
      return true;
    }
    // A stray colon leaves an empty group, which hex_group refuses, so "1:" fails here.
    auto v = hex_group(g);
    if (!v) return false;
    out.push_back(*v);
    if (colon == std::string_view::npos) return true;
    start = colon + 1;
  }
}

// Decimal digits with an optional exponent, or inf, infinity, nan: what a
// float reader accepts from text that can form a label.
bool reads_as_float(std::string_view label) {
  std::string l;
  for (char c : label) l.push_back(ascii_lower(c));
  if (l == "inf" || l == "infinity" || l == "nan") return true;
  std::size_t i = 0;
  while (i < l.size() && ascii_digit(l[i])) ++i;
  if (i == 0) return false;
  if (i == l.size()) return true;
  if (l[i] != 'e') return false;
  ++i;
  if (i < l.size() && (l[i] == '-' || l[i] == '+')) ++i;
  const std::size_t digits = i;
  while (i < l.size() && ascii_digit(l[i])) ++i;
  // At least one digit must follow the exponent mark: "1e5" reads as a float, "1e" and "1e+" do
  // not.
  return i == l.size() && i > digits;
}

bool valid_label(std::string_view label) {
  const std::size_t n = char_count(label);
  // Refusing an empty label here also keeps front() and back() below from being called on an empty
  // view.
  if (n < 1 || n > 63) return false;
  for (char c : label)
    if (static_cast<unsigned char>(c) < 0x80 && !ascii_alpha(c) && !ascii_digit(c) && c != '-') return false;
  // Bytes of 0x80 and above pass as they stand, both inside and at the edges, so a hyphen is the
  // one permitted character that may not begin or end a label.
  auto edge_ok = [](char c) { return static_cast<unsigned char>(c) >= 0x80 || ascii_alpha(c) || ascii_digit(c); };
  return edge_ok(label.front()) && edge_ok(label.back());
}

bool local_char(char32_t c) {
  if (c >= 0x80) return true;
  const char a = static_cast<char>(c);
  return ascii_alpha(a) || ascii_digit(a) || std::string_view("!#$%&'*+-/=?^_`{|}~.").find(a) != std::string_view::npos;
}

bool valid_local(std::string_view local) {
  const std::u32string cs = chars(local);
  if (cs.empty() || cs.size() > 65) return false;
  if (cs[0] == U'"') {
    if (cs.size() < 3 || cs.back() != U'"') return false;
    // Between the quotes only control characters and DEL are refused, so spaces and "@" are
    // allowed there.
    for (std::size_t i = 1; i + 1 < cs.size(); ++i)
      if (cs[i] < 0x20 || cs[i] == 0x7F) return false;
    return true;
  }
  if (cs[0] == U' ' || cs[0] == U'.') return false;
  for (std::size_t i = 1; i < cs.size(); ++i) {
    if (!local_char(cs[i])) return false;
    // A dot may not come last or follow another dot; a leading one was refused above. In "a..b"
    // the second dot fails at i = 2.
    if (cs[i] == U'.' && (i + 1 == cs.size() || cs[i - 1] == U'.')) return false;
  }
  return true;
}

}  // namespace

bool is_alpha(std::string_view s) { return all_chars(s, alphabetic); }
bool is_alphanum(std::string_view s) { return all_chars(s, [](char32_t c) { return alphabetic(c) || numeric_char(c); }); }
// Eight bytes at a time: a whole content is tested on every search row.
bool is_ascii(std::string_view s) {
  std::size_t i = 0;
  std::uint64_t high = 0;
  for (; i + 8 <= s.size(); i += 8) {
    // memcpy reads the word without needing aligned data. Bits are only gathered with OR, so byte
    // order does not matter, and the one test at the end finds a high bit from any byte.
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    high |= w;
  }
  for (; i < s.size(); ++i) high |= static_cast<unsigned char>(s[i]);
  return (high & 0x8080808080808080ull) == 0;
}
bool is_numeric(std::string_view s) { return all_chars(s, numeric_char); }
// Works on bytes and takes no prefix: "0x1F" fails on the "x", and empty text passes.
bool is_hexadecimal(std::string_view s) { return std::all_of(s.begin(), s.end(), ascii_hex); }
bool is_latitude(std::string_view s) { return pattern(0).is_match(s); }
bool is_longitude(std::string_view s) { return pattern(1).is_match(s); }

std::optional<std::array<std::uint8_t, 4>> parse_ipv4(std::string_view s) {
  // Four numbers of three digits and three dots make 15 characters, the longest form possible.
  if (s.size() > 15) return std::nullopt;
  std::array<std::uint8_t, 4> out{};
  std::size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (pos >= s.size() || s[pos] != '.') return std::nullopt;
      ++pos;
    }
    const std::size_t start = pos;
    unsigned v = 0;
    while (pos < s.size() && ascii_digit(s[pos]) && pos - start < 3) v = v * 10 + static_cast<unsigned>(s[pos++] - '0');
    const std::size_t len = pos - start;
    // Leading zeros are refused, so "0" is a valid part and "01" is not.
    if (len == 0 || v > 255 || (len > 1 && s[start] == '0')) return std::nullopt;
    // The loop above stops after three digits, which keeps v small; a fourth digit is caught here.
    if (pos < s.size() && ascii_digit(s[pos])) return std::nullopt;
    out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
  }
  if (pos != s.size()) return std::nullopt;
  return out;
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const std::size_t gap = s.find("::");
  std::vector<std::uint16_t> head, tail;
  // Without "::" all eight groups must be written out, a trailing IPv4 address counting as two.
  if (gap == std::string_view::npos) {
    if (!read_groups(s, true, head) || head.size() != 8) return std::nullopt;
  } else {
    // Searching from gap + 1 finds a second "::" and also the overlapping one in ":::".
    if (s.find("::", gap + 1) != std::string_view::npos) return std::nullopt;
    if (!read_groups(s.substr(0, gap), false, head) || !read_groups(s.substr(gap + 2), true, tail)) return std::nullopt;
    // The gap must stand for at least one group. This bound also keeps the two copies below within
    // the array and apart from each other.
    if (head.size() + tail.size() > 7) return std::nullopt;
  }
  std::array<std::uint16_t, 8> out{};
  std::copy(head.begin(), head.end(), out.begin());
  // The tail is set against the end and the zeros between are the gap: "1::2" gives 1, six zeros,
  // then 2.
  std::copy(tail.begin(), tail.end(), out.end() - static_cast<std::ptrdiff_t>(tail.size()));
  return out;
}

std::string ipv6_text(const std::array<std::uint16_t, 8>& a) {
  auto hex = [](std::uint16_t v) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s;
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int d = (v >> shift) & 0xF;
      // Leading zeros are skipped, but the last digit is always written, so a zero group comes out
      // as "0".
      if (d || started || shift == 0) s.push_back(digits[d]), started = true;
    }
    return s;
  };
  const bool mapped = a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0 && a[4] == 0 && a[5] == 0xFFFF;
  if (mapped)
    return "::ffff:" + std::to_string(a[6] >> 8) + "." + std::to_string(a[6] & 0xFF) + "." + std::to_string(a[7] >> 8) +
           "." + std::to_string(a[7] & 0xFF);
  // The longest run of two or more zero groups, the first of equals.
  int best = -1, best_len = 0;
  for (int i = 0; i < 8;) {
    if (a[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > best_len && j - i >= 2) best = i, best_len = j - i;
    i = j;
  }
  std::string out;
  for (int i = 0; i < 8; ++i) {
    // For 1,0,0,2,0,0,0,3 best is 4 and best_len 3: "::" replaces groups 4 to 6, the loop's own
    // step moves on to 7, and the result is "1:0:0:2::3". With no run of two, best stays -1 and
    // all groups are written.
    if (i == best) {
      out += "::";
      i += best_len - 1;
      continue;
    }
    // No colon is added after "::", which already ends in one.
    if (!out.empty() && out.back() != ':') out.push_back(':');
    out += hex(a[static_cast<std::size_t>(i)]);
  }
  return out;
}

bool is_ipv4(std::string_view s) { return parse_ipv4(s).has_value(); }
bool is_ipv6(std::string_view s) { return parse_ipv6(s).has_value(); }
bool is_ip(std::string_view s) { return is_ipv4(s) || is_ipv6(s); }

bool is_domain(std::string_view s) {
  if (s.empty()) return false;
  // One trailing dot, marking a fully qualified name, is allowed; a second would leave an empty
  // last label, which fails.
  if (s.back() == '.') s.remove_suffix(1);
  if (s.empty()) return false;
  // The total length is checked only for dotted names, since valid_label already limits a single
  // label to 63.
  if (s.find('.') != std::string_view::npos) {
    if (char_count(s) > 253) return false;
    if (std::count(s.begin(), s.end(), '.') > 126) return false;
  }
  std::string_view last;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    last = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!valid_label(last)) return false;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return !reads_as_float(last);
}

std::optional<EmailParts> split_email(std::string_view s) {
  if (char_count(s) >= 255) return std::nullopt;
  // The last "@" splits the address, because a quoted local part may hold others.
  const std::size_t at = s.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view local = s.substr(0, at), host = s.substr(at + 1);
  if (!valid_local(local)) return std::nullopt;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    const std::string_view inner = host.substr(1, host.size() - 2);
    if (inner.empty() || !is_ip(inner)) return std::nullopt;
  } else if (!is_domain(host)) {
    return std::nullopt;
  }
  // For an address literal, host still has its square brackets.
  return EmailParts{local, host};
}

bool is_email(std::string_view s) { return split_email(s).has_value(); }

bool is_url(std::string_view s) { return base::url::parse(s).has_value(); }

bool is_uuid(std::string_view s) {
  auto hyphenated = [](std::string_view t) {
    if (t.size() != 36) return false;
    for (std::size_t i = 0; i < 36; ++i) {
      const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      if (dash ? t[i] != '-' : !ascii_hex(t[i])) return false;
    }
    return true;
  };
  // The length alone picks the form: 32 bare hex digits, 36 with hyphens, 38 with braces around
  // that, or 45 with the nine-character "urn:uuid:" prefix. The case constants are what keep the
  // substr calls in range.
  switch (s.size()) {
    case 32: return is_hexadecimal(s);
    case 36: return hyphenated(s);
    case 38: return s.front() == '{' && s.back() == '}' && hyphenated(s.substr(1, 36));
    case 45: return s.starts_with("urn:uuid:") && hyphenated(s.substr(9));
    default: return false;
  }
}

// Accepts 26 digits and letters of either case, without I, L, O and U.
bool is_ulid(std::string_view s) {
  if (s.size() != 26) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    const char u = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return ascii_digit(u) || (u >= 'A' && u <= 'Z' && u != 'I' && u != 'L' && u != 'O' && u != 'U');
  });
}

bool is_semver(std::string_view s) { return parse_semver(s).has_value(); }

// Text that is no record id gives false before the table argument is looked at, so a table of the
// wrong type raises the error only when the text parses. Without a table, any record id passes;
// with one, given as a string or a table value, the names must be equal.
Result<bool> is_record(std::string_view s, const std::optional<sql::Value>& table) {
  auto thing = syn::thing_with_range(s);
  if (!thing) return false;
  if (!table) return true;
  if (table->is_strand()) return thing->tb == table->as_strand();
  if (const auto* t = table->get_if<sql::Table>()) return thing->tb == t->name;
  return fail(err::InvalidArguments("string::is::record", "Expected an optional string or table type for the second argument"));
}

}  // namespace engine::fnc::string
