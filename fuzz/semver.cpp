// Semantic versions: the reader accepts exactly what the grammar written
// here as a regular expression accepts, and the order is a total order over
// what it reads (reflexive, antisymmetric, transitive, zero only for the
// same text) that agrees with a model of the ranking rules. The input is
// up to three versions, as text or, when the first byte is odd, spelt from
// a small vocabulary so that most of them read and many nearly tie.
#include <re2/re2.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fnc/string/semver.h"

namespace {

using engine::fnc::string::compare_semver;
using engine::fnc::string::parse_semver;
using engine::fnc::string::Semver;

// The grammar: three numbers without leading zeros; a pre-release of
// identifiers where an all-digit one has no leading zero; a build of any
// identifiers. The 64-bit bound on the numbers is checked apart.
const RE2& grammar() {
  static const RE2 re(
      R"((0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*))"
      R"((?:-((?:0|[1-9][0-9]*|[0-9]*[A-Za-z-][0-9A-Za-z-]*)(?:\.(?:0|[1-9][0-9]*|[0-9]*[A-Za-z-][0-9A-Za-z-]*))*))?)"
      R"((?:\+([0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*))?)");
  return re;
}

bool fits_u64(std::string_view digits) {
  static constexpr std::string_view kMax = "18446744073709551615";
  return digits.size() < kMax.size() || (digits.size() == kMax.size() && digits <= kMax);
}

struct Model {
  std::string numbers[3];
  std::vector<std::string> pre, build;
};

std::vector<std::string> identifiers(std::string_view s) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= s.size(); ++i)
    if (i == s.size() || s[i] == '.') out.emplace_back(s.substr(from, i - from)), from = i + 1;
  return out;
}

std::optional<Model> model_read(std::string_view text) {
  std::string n[3], pre, build;
  if (!RE2::FullMatch(text, grammar(), &n[0], &n[1], &n[2], &pre, &build)) return std::nullopt;
  Model m;
  for (int i = 0; i < 3; ++i) {
    if (!fits_u64(n[i])) return std::nullopt;
    m.numbers[i] = n[i];
  }
  m.pre = identifiers(pre);
  m.build = identifiers(build);
  return m;
}

int sign_of(int c) { return (c > 0) - (c < 0); }
bool numeric(const std::string& s) { return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }); }
std::string significant(const std::string& s) {
  const std::size_t nz = s.find_first_not_of('0');
  return nz == std::string::npos ? std::string() : s.substr(nz);
}
// Digit strings by value: fewer significant digits rank below, then digit by digit.
int by_value(const std::string& a, const std::string& b) {
  const std::string x = significant(a), y = significant(b);
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  return sign_of(x.compare(y));
}

// Two identifier lists as the ranking rules say; in the build an equal
// value with fewer leading zeros ranks below.
int lists(const std::vector<std::string>& a, const std::vector<std::string>& b, bool build) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool na = numeric(a[i]), nb = numeric(b[i]);
    int c;
    if (na && nb) {
      c = by_value(a[i], b[i]);
      if (c == 0 && build) c = a[i].size() < b[i].size() ? -1 : a[i].size() > b[i].size() ? 1 : 0;
    } else if (na != nb) {
      c = na ? -1 : 1;
    } else {
      c = sign_of(a[i].compare(b[i]));
    }
    if (c) return c;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

int model_compare(const Model& a, const Model& b) {
  for (int i = 0; i < 3; ++i)
    if (int c = by_value(a.numbers[i], b.numbers[i])) return c;
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  if (int c = lists(a.pre, b.pre, false)) return c;
  if (a.build.empty() != b.build.empty()) return a.build.empty() ? -1 : 1;
  return lists(a.build, b.build, true);
}

// A version spelt from tokens: numbers and identifiers that tie, nearly
// tie or pass the bounds, and the separators between them.
std::string spelt(const std::uint8_t*& p, const std::uint8_t* end) {
  static constexpr std::string_view kTokens[] = {
      "0", "1", "2", "9", "10", "00", "01", "007", "18446744073709551615", "18446744073709551616",
      "a", "b", "A", "-", "a1", "1a", "-1", "alpha", "beta", "rc", "x-y", ".", ".", ".", "-", "+"};
  std::string out;
  while (p < end && *p != 0xFF) out += kTokens[*p++ % std::size(kTokens)];
  if (p < end) ++p;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::vector<std::string> texts;
  const std::uint8_t* p = data + 1;
  const std::uint8_t* end = data + size;
  if (data[0] & 1) {
    while (p < end && texts.size() < 3) texts.push_back(spelt(p, end));
  } else {
    const std::string_view rest(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
    std::size_t from = 0;
    while (texts.size() < 3) {
      const std::size_t nl = rest.find('\n', from);
      texts.emplace_back(rest.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from));
      if (nl == std::string_view::npos) break;
      from = nl + 1;
    }
  }

  std::vector<Semver> read;
  std::vector<Model> models;
  std::vector<std::string_view> spelling;
  for (const std::string& t : texts) {
    const auto v = parse_semver(t);
    const auto m = model_read(t);
    if (v.has_value() != m.has_value()) __builtin_trap();
    if (!v) continue;
    // What is read is written back as it was given.
    if (v->to_string() != t) __builtin_trap();
    read.push_back(*v);
    models.push_back(*m);
    spelling.push_back(t);
  }
  const std::size_t n = read.size();
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      const int c = compare_semver(read[i], read[j]);
      if (c < -1 || c > 1) __builtin_trap();
      if (c != model_compare(models[i], models[j])) __builtin_trap();
      if (c != -compare_semver(read[j], read[i])) __builtin_trap();
      if ((c == 0) != (spelling[i] == spelling[j])) __builtin_trap();
      // Transitivity over every ordered triple of what read.
      for (std::size_t k = 0; k < n; ++k) {
        const int d = compare_semver(read[j], read[k]);
        const int e = compare_semver(read[i], read[k]);
        if (c <= 0 && d <= 0 && e > 0) __builtin_trap();
        if (c == 0 && d == 0 && e != 0) __builtin_trap();
      }
    }
  // The body answers the same, and names the side it could not read.
  if (texts.size() >= 2) {
    const auto r = engine::fnc::string::semver_compare(texts[0], texts[1]);
    const auto a = parse_semver(texts[0]), b = parse_semver(texts[1]);
    if (a && b) {
      if (!r || !r->eq(engine::sql::Value(std::int64_t{compare_semver(*a, *b)}))) __builtin_trap();
    } else {
      const std::string_view side = a ? "right" : "left";
      if (r || r.error().message().find(side) == std::string::npos) __builtin_trap();
    }
  }
  return 0;
}
