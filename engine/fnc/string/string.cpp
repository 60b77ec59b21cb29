#include "engine/fnc/string/string.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <limits>

#include "base/regex/regex.h"
#include "base/utf8.h"
#include "engine/fnc/builtin.h"
#include "engine/fnc/string/text.h"

namespace engine::fnc::string {

using sql::Value;

namespace {

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) { return a > kSaturated - b ? kSaturated : a + b; }
std::uint64_t mul_sat(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > kSaturated / a) return kSaturated;
  return a * b;
}

// Byte offsets of the character boundaries of s, 0 and s.size() included.
std::vector<std::size_t> boundaries(std::string_view s) {
  std::vector<std::size_t> out;
  out.reserve(s.size() + 1);
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) out.push_back(i);
  out.push_back(s.size());
  return out;
}

std::size_t count_occurrences(std::string_view s, std::string_view pattern) {
  if (pattern.empty()) return char_count(s) + 1;
  std::size_t n = 0;
  for (std::size_t at = s.find(pattern); at != std::string_view::npos; at = s.find(pattern, at + pattern.size())) ++n;
  return n;
}

std::string replace_text(std::string_view s, std::string_view pattern, std::string_view with) {
  std::string out;
  if (pattern.empty()) {
    const auto b = boundaries(s);
    out.reserve(s.size() + with.size() * b.size());
    for (std::size_t i = 0; i < b.size(); ++i) {
      out += with;
      if (i + 1 < b.size()) out.append(s.substr(b[i], b[i + 1] - b[i]));
    }
    return out;
  }
  if (pattern.size() == 1 && with.size() == 1) {
    out.assign(s);
    std::replace(out.begin(), out.end(), pattern[0], with[0]);
    return out;
  }
  std::size_t from = 0;
  for (std::size_t at = s.find(pattern); at != std::string_view::npos; at = s.find(pattern, from)) {
    out.append(s.substr(from, at - from));
    out += with;
    from = at + pattern.size();
  }
  out.append(s.substr(from));
  return out;
}

Value strands(std::vector<std::string> parts) {
  sql::Array a;
  a.reserve(parts.size());
  for (auto& p : parts) a.push_back(Value(sql::Strand(std::move(p))));
  return Value(std::move(a));
}

}  // namespace

std::string case_map(std::string_view s, bool upper) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
  if (upper) u.toUpper(icu::Locale::getRoot());
  else u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

Result<Value> concat(std::span<const Value> args) {
  std::vector<std::string> parts;
  parts.reserve(args.size());
  std::uint64_t size = 0;
  for (const Value& v : args) {
    parts.push_back(v.as_raw_string());
    size = add_sat(size, parts.back().size());
  }
  TRY(fnc::check_output_limit("string::concat", size));
  std::string out;
  out.reserve(static_cast<std::size_t>(size));
  for (const auto& p : parts) out += p;
  return Value(sql::Strand(std::move(out)));
}

Result<Value> join(std::span<const Value> args) {
  if (args.empty()) return fail(err::InvalidArguments("string::join", "Expected at least one argument"));
  const std::string sep = args[0].as_raw_string();
  std::vector<std::string> parts;
  parts.reserve(args.size() - 1);
  std::uint64_t size = 0;
  for (const Value& v : args.subspan(1)) {
    parts.push_back(v.as_raw_string());
    size = add_sat(size, parts.back().size());
  }
  // One separator more than the result holds, as the guard has always counted.
  size = add_sat(size, mul_sat(sep.size(), parts.size()));
  TRY(fnc::check_output_limit("string::join", size));
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return Value(sql::Strand(std::move(out)));
}

Value len(std::string_view s) { return Value(static_cast<std::int64_t>(char_count(s))); }

Value lowercase(std::string_view s) { return Value(sql::Strand(case_map(s, false))); }

Value uppercase(std::string_view s) { return Value(sql::Strand(case_map(s, true))); }

Result<Value> repeat(std::string_view s, std::uint64_t count) {
  TRY(fnc::check_output_limit("string::repeat", mul_sat(s.size(), count)));
  std::string out;
  out.reserve(s.size() * count);
  for (std::uint64_t i = 0; i < count; ++i) out += s;
  return Value(sql::Strand(std::move(out)));
}

Result<Value> replace(std::string s, const Value& pattern, std::string_view replacement) {
  if (pattern.is_strand()) {
    const std::string& p = pattern.as_strand();
    if (replacement.size() > p.size()) {
      const std::uint64_t grow = mul_sat(count_occurrences(s, p), replacement.size() - p.size());
      TRY(fnc::check_output_limit("string::replace", add_sat(s.size(), grow)));
    }
    return Value(sql::Strand(replace_text(s, p, replacement)));
  }
  if (const auto* re = pattern.get_if<sql::Regex>()) {
    if (!re->compiled) return Value(sql::Strand(std::move(s)));
    return Value(sql::Strand(re->compiled->replace_all(s, replacement)));
  }
  return fail(err::InvalidArguments("string::replace",
                                    "Argument 2 was the wrong type. Expected a string but found " + pattern.to_string()));
}

Value reverse(std::string_view s) {
  const auto b = boundaries(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = b.size() - 1; i > 0; --i) out.append(s.substr(b[i - 1], b[i] - b[i - 1]));
  return Value(sql::Strand(std::move(out)));
}

Value slice(std::string s, std::optional<std::int64_t> start, std::optional<std::int64_t> length) {
  const auto n = static_cast<std::int64_t>(char_count(s));
  std::int64_t from = 0;
  if (start) from = *start >= 0 ? *start : std::max<std::int64_t>(0, n + *start);
  if (from == 0 && !length) return Value(sql::Strand(std::move(s)));
  if (from >= n) return Value(sql::Strand());
  std::int64_t count = n - from;
  if (length) {
    if (*length >= 0) count = std::min(count, *length);
    else count = std::max<std::int64_t>(0, count + *length);
  }
  const auto b = boundaries(s);
  const std::size_t lo = b[static_cast<std::size_t>(from)];
  const std::size_t hi = b[static_cast<std::size_t>(from + count)];
  return Value(sql::Strand(s.substr(lo, hi - lo)));
}

Value slug(std::string_view s) { return Value(sql::Strand(slugify(s))); }

std::string slugify(std::string_view s) {
  // Lower-case, every character outside [a-z0-9-_] a dash, runs of dashes
  // one dash, none at either end.
  std::string out;
  for (char c : transliterate(s)) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (keep) out.push_back(c);
    else if (!out.empty() && out.back() != '-') out.push_back('-');
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

Value split(std::string_view s, std::string_view separator) {
  std::vector<std::string> parts;
  if (separator.empty()) {
    const auto b = boundaries(s);
    parts.emplace_back();
    for (std::size_t i = 0; i + 1 < b.size(); ++i) parts.emplace_back(s.substr(b[i], b[i + 1] - b[i]));
    parts.emplace_back();
    return strands(std::move(parts));
  }
  std::size_t from = 0;
  for (std::size_t at = s.find(separator); at != std::string_view::npos; at = s.find(separator, from)) {
    parts.emplace_back(s.substr(from, at - from));
    from = at + separator.size();
  }
  parts.emplace_back(s.substr(from));
  return strands(std::move(parts));
}

Value words(std::string_view s) {
  std::vector<std::string> parts;
  std::size_t start = std::string_view::npos;
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t at = pos;
    auto c = base::decode_utf8(s, pos);
    const bool space = c && is_white_space(*c);
    if (space && start != std::string_view::npos) {
      parts.emplace_back(s.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) parts.emplace_back(s.substr(start));
  return strands(std::move(parts));
}

Value trim(std::string_view s) {
  std::size_t lo = s.size(), hi = 0;
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t at = pos;
    auto c = base::decode_utf8(s, pos);
    if (c && is_white_space(*c)) continue;
    lo = std::min(lo, at);
    hi = pos;
  }
  if (lo >= hi) return Value(sql::Strand());
  return Value(sql::Strand(s.substr(lo, hi - lo)));
}

Value starts_with(std::string_view s, std::string_view prefix) { return Value(s.starts_with(prefix)); }
Value ends_with(std::string_view s, std::string_view suffix) { return Value(s.ends_with(suffix)); }
Value contains(std::string_view s, std::string_view sub) { return Value(s.find(sub) != std::string_view::npos); }
Value matches(std::string_view s, const sql::Regex& pattern) { return Value(pattern.is_match(s)); }

Value html_encode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '\0': out += "&#65533;"; break;
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\f': out += "&#12;"; break;
      case '\r': out += "&#13;"; break;
      case ' ': out += "&#32;"; break;
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '/': out += "&#47;"; break;
      case '<': out += "&lt;"; break;
      case '=': out += "&#61;"; break;
      case '>': out += "&gt;"; break;
      case '`': out += "&grave;"; break;
      default: out.push_back(c);
    }
  }
  return Value(sql::Strand(std::move(out)));
}

}  // namespace engine::fnc::string
