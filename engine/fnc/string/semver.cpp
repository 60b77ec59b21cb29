/*
 * Reads, orders and rewrites semantic versions. parse_semver is the only way in: the query
 * functions turn text into a Semver through it, then compare, read one number or change one and
 * print the result with to_string. Pre-release and build parts stay as unsplit text after
 * validation and are cut at their dots only when two versions are compared. Failures carry the
 * name of the query function that was called, which is why the helpers take a name.
 */
#include "engine/fnc/string/semver.h"

#include <vector>

namespace engine::fnc::string {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// ASCII only: the bytes of a letter such as é fail here, so they are refused inside identifiers.
bool is_ident_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }
// True for an empty view as well; the callers pass identifiers that have already been checked to
// be non-empty.
bool all_digits(std::string_view s) {
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

// A number without a leading zero, within 64 bits.
std::optional<std::uint64_t> read_number(std::string_view s, std::size_t& pos) {
  const std::size_t start = pos;
  std::uint64_t v = 0;
  while (pos < s.size() && is_digit(s[pos])) {
    const std::uint64_t d = static_cast<std::uint64_t>(s[pos] - '0');
    // Tests before multiplying, because a wrapped value could not be told from a good one. With v
    // at 1844674407370955161, a next digit of 5 reaches exactly UINT64_MAX and passes, while 6
    // lowers the bound to 1844674407370955160 and is refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
    ++pos;
  }
  // Refuses a missing number and a leading zero: 0 alone passes, 01 does not.
  if (pos == start || (pos - start > 1 && s[start] == '0')) return std::nullopt;
  return v;
}

// The flag is set for pre-release text and clear for build text, so 1.2.3-01 is refused while
// 1.2.3+007 is accepted.
bool valid_identifiers(std::string_view s, bool numeric_no_leading_zero) {
  if (s.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    const std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Catches doubled dots and also a trailing one: after the last dot start equals s.size(),
    // where substr still gives an empty view.
    if (id.empty()) return false;
    for (char c : id)
      if (!is_ident_char(c)) return false;
    if (numeric_no_leading_zero && id.size() > 1 && id[0] == '0' && all_digits(id)) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// The pieces are views into s and must not outlive it. The result holds at least one piece, even
// for an empty text.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Two digit strings by value, leading zeros ignored.
int compare_digits(std::string_view a, std::string_view b) {
  // A run of zeros strips to nothing, so 0 and 00 compare as equal.
  auto strip = [](std::string_view s) {
    const std::size_t nz = s.find_first_not_of('0');
    return nz == std::string_view::npos ? std::string_view() : s.substr(nz);
  };
  const std::string_view sa = strip(a), sb = strip(b);
  // Without leading zeros the longer number is the larger, and at equal length byte order is
  // numeric order. Nothing is converted to an integer, so identifiers of any length compare
  // without overflow.
  if (sa.size() != sb.size()) return sa.size() < sb.size() ? -1 : 1;
  return sign(sa.compare(sb));
}

// Identifier lists; `build` breaks ties of equal value by the count of
// leading zeros (fewer ranks below).
int compare_identifiers(std::string_view a, std::string_view b, bool build) {
  const auto xs = split_dots(a), ys = split_dots(b);
  for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
    const bool dx = all_digits(xs[i]), dy = all_digits(ys[i]);
    int c;
    // Two numeric identifiers compare by value, so 2 ranks below 10. A numeric one ranks below one
    // with letters or hyphens, and two of the latter compare byte by byte.
    if (dx && dy) {
      c = compare_digits(xs[i], ys[i]);
      if (c == 0 && build && xs[i].size() != ys[i].size()) c = xs[i].size() < ys[i].size() ? -1 : 1;
    } else if (dx) {
      c = -1;
    } else if (dy) {
      c = 1;
    } else {
      c = sign(xs[i].compare(ys[i]));
    }
    if (c != 0) return c;
  }
  // All shared positions are equal, so the shorter list ranks below: alpha comes before alpha.1.
  if (xs.size() == ys.size()) return 0;
  return xs.size() < ys.size() ? -1 : 1;
}

int compare_u64(std::uint64_t a, std::uint64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

err::Error invalid(std::string_view name) { return err::InvalidArguments(std::string(name), "Invalid semantic version"); }

// name is the query function's full name and is used only for the error.
Result<Semver> read(std::string_view name, std::string_view v) {
  auto s = parse_semver(v);
  if (!s) return fail(invalid(name));
  return std::move(*s);
}

Result<sql::Value> number(std::string_view name, std::uint64_t n) {
  if (n > static_cast<std::uint64_t>(INT64_MAX))
    return fail(err::InvalidArguments(std::string(name), "Semantic version number exceeds the integer range"));
  return sql::Value(static_cast<std::int64_t>(n));
}

Result<std::uint64_t> incremented(std::string_view name, std::uint64_t n) {
  if (n == UINT64_MAX)
    return fail(err::InvalidArguments(std::string(name), "Semantic version number cannot be incremented"));
  return n + 1;
}

}  // namespace

// Writes the pre-release before the build text, the order parse_semver expects, so a parsed
// version prints back to the same text.
std::string Semver::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + pre;
  if (!build.empty()) out += "+" + build;
  return out;
}

std::optional<Semver> parse_semver(std::string_view s) {
  Semver v;
  std::size_t pos = 0;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      // The dot is required here, and read_number then demands a digit, so both 1.2 and 1..3 fail.
      if (pos >= s.size() || s[pos] != '.') return std::nullopt;
      ++pos;
    }
    auto n = read_number(s, pos);
    if (!n) return std::nullopt;
    *parts[i] = *n;
  }
  std::string_view rest = s.substr(pos);
  if (rest.empty()) return v;
  if (rest[0] == '-') {
    // The first plus ends the pre-release text. A plus is no identifier character, so a second
    // one, as in 1.2.3-a+b+c, lands in the build text and fails there.
    const std::size_t plus = rest.find('+');
    const std::string_view pre = rest.substr(1, plus == std::string_view::npos ? std::string_view::npos : plus - 1);
    if (!valid_identifiers(pre, true)) return std::nullopt;
    v.pre = std::string(pre);
    rest = plus == std::string_view::npos ? std::string_view() : rest.substr(plus);
    if (rest.empty()) return v;
  }
  if (rest[0] != '+') return std::nullopt;
  const std::string_view build = rest.substr(1);
  if (!valid_identifiers(build, false)) return std::nullopt;
  v.build = std::string(build);
  return v;
}

int compare_semver(const Semver& a, const Semver& b) {
  if (int c = compare_u64(a.major, b.major)) return c;
  if (int c = compare_u64(a.minor, b.minor)) return c;
  if (int c = compare_u64(a.patch, b.patch)) return c;
  // A pre-release ranks below its release: 1.0.0-alpha comes before 1.0.0.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  if (!a.pre.empty())
    if (int c = compare_identifiers(a.pre, b.pre, false)) return c;
  // The direction is reversed for build text: the version without it ranks below, so 1.0.0 comes
  // before 1.0.0+x.
  if (a.build.empty() != b.build.empty()) return a.build.empty() ? -1 : 1;
  if (!a.build.empty()) return compare_identifiers(a.build, b.build, true);
  return 0;
}

Result<sql::Value> semver_compare(std::string_view a, std::string_view b) {
  constexpr const char* name = "string::semver::compare";
  // The left text is read first, so when both are unreadable the error names the left argument.
  auto x = parse_semver(a);
  if (!x) return fail(err::InvalidArguments(name, "Invalid semantic version string for left argument"));
  auto y = parse_semver(b);
  if (!y) return fail(err::InvalidArguments(name, "Invalid semantic version string for right argument"));
  return sql::Value(static_cast<std::int64_t>(compare_semver(*x, *y)));
}

Result<sql::Value> semver_major(std::string_view v) {
  constexpr std::string_view name = "string::semver::major";
  return number(name, TRY(read(name, v)).major);
}
Result<sql::Value> semver_minor(std::string_view v) {
  constexpr std::string_view name = "string::semver::minor";
  return number(name, TRY(read(name, v)).minor);
}
Result<sql::Value> semver_patch(std::string_view v) {
  constexpr std::string_view name = "string::semver::patch";
  return number(name, TRY(read(name, v)).patch);
}

Result<sql::Value> semver_inc_major(std::string_view v) {
  constexpr std::string_view name = "string::semver::inc::major";
  Semver s = TRY(read(name, v));
  s.major = TRY(incremented(name, s.major));
  // Lower numbers restart at zero, but pre-release and build text are kept: 1.2.3-rc.1+b7 becomes
  // 2.0.0-rc.1+b7.
  s.minor = s.patch = 0;
  return sql::Value(s.to_string());
}
Result<sql::Value> semver_inc_minor(std::string_view v) {
  constexpr std::string_view name = "string::semver::inc::minor";
  Semver s = TRY(read(name, v));
  s.minor = TRY(incremented(name, s.minor));
  s.patch = 0;
  return sql::Value(s.to_string());
}
Result<sql::Value> semver_inc_patch(std::string_view v) {
  constexpr std::string_view name = "string::semver::inc::patch";
  Semver s = TRY(read(name, v));
  s.patch = TRY(incremented(name, s.patch));
  return sql::Value(s.to_string());
}

// The setters replace one number and leave the lower ones alone, unlike the increments. The result
// is text, so n may use the whole unsigned range, even where semver_major could not return it as
// an integer.
Result<sql::Value> semver_set_major(std::string_view v, std::uint64_t n) {
  Semver s = TRY(read("string::semver::set::major", v));
  s.major = n;
  return sql::Value(s.to_string());
}
Result<sql::Value> semver_set_minor(std::string_view v, std::uint64_t n) {
  Semver s = TRY(read("string::semver::set::minor", v));
  s.minor = n;
  return sql::Value(s.to_string());
}
Result<sql::Value> semver_set_patch(std::string_view v, std::uint64_t n) {
  Semver s = TRY(read("string::semver::set::patch", v));
  s.patch = n;
  return sql::Value(s.to_string());
}

}  // namespace engine::fnc::string
