/*
 * Implements the string functions of the query language over UTF-8 text. Positions and lengths are
 * counted in characters, found by stepping over continuation bytes, while searching works on
 * bytes. Results that need building grow in a Built container whose operations can refuse, and TRY
 * passes that refusal to the caller. Functions that can multiply their input, such as repeat and
 * join, work out the output size first and check it against a limit before building.
 */
#include "engine/fnc/string/string.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "base/regex/regex.h"
#include "base/utf8.h"
#include "engine/fnc/builtin.h"
#include "engine/fnc/string/text.h"
#include "engine/sql/payload.h"

namespace engine::fnc::string {

using sql::Value;

namespace {

using Text = sql::memory::Built<std::string>;
using Parts = sql::memory::Built<sql::Array>;

constexpr std::string_view kText = "a text";
constexpr std::string_view kParts = "the parts of a text";

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

// Sizes stop at the maximum instead of wrapping, since a wrapped sum could look small and slip
// under the output limit.
std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) { return a > kSaturated - b ? kSaturated : a + b; }
std::uint64_t mul_sat(std::uint64_t a, std::uint64_t b) {
  // The test for zero keeps the division defined.
  if (a != 0 && b > kSaturated / a) return kSaturated;
  return a * b;
}

// The byte offset of the character boundary after the one at `at`.
std::size_t next_boundary(std::string_view s, std::size_t at) {
  // Steps over the lead byte first, then over continuation bytes, which have the form 10xxxxxx.
  // For é, two bytes long, the result is at + 2.
  ++at;
  while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) ++at;
  return at;
}

// Must count the same matches replace_text replaces, since replace sizes its output from it.
// Matches do not overlap, so aa occurs once in aaa. An empty pattern matches before each character
// and at the end: three times in ab.
std::size_t count_occurrences(std::string_view s, std::string_view pattern) {
  if (pattern.empty()) return char_count(s) + 1;
  std::size_t n = 0;
  for (std::size_t at = s.find(pattern); at != std::string_view::npos; at = s.find(pattern, at + pattern.size())) ++n;
  return n;
}

Result<void> replace_text(std::string_view s, std::string_view pattern, std::string_view with, Text& out) {
  // An empty pattern puts the replacement around every character: ab with - becomes -a-b-.
  if (pattern.empty()) {
    for (std::size_t at = 0; at < s.size();) {
      const std::size_t next = next_boundary(s, at);
      TRY(out.append(with));
      TRY(out.append(s.substr(at, next - at)));
      at = next;
    }
    return out.append(with);
  }
  // One byte for one byte leaves the length unchanged, so the copy can be edited in place.
  if (pattern.size() == 1 && with.size() == 1) {
    TRY(out.append(s));
    std::replace(out.get().begin(), out.get().end(), pattern[0], with[0]);
    return {};
  }
  std::size_t from = 0;
  for (std::size_t at = s.find(pattern); at != std::string_view::npos; at = s.find(pattern, from)) {
    TRY(out.append(s.substr(from, at - from)));
    TRY(out.append(with));
    // The search resumes after the match in the source, so inserted text is never searched again.
    from = at + pattern.size();
  }
  return out.append(s.substr(from));
}

Result<void> add_part(Parts& parts, std::string_view piece) { return parts.push_back(Value(sql::Strand(piece))); }

Result<Value> text_value(Text&& t) { return Value(sql::Strand(TRY(std::move(t).take()))); }

// The text of each argument: a string's own, any other value's rendering.
struct Pieces {
  std::vector<std::string> rendered;
  std::vector<std::string_view> views;
  std::uint64_t size = 0;
  explicit Pieces(std::span<const Value> args) {
    // This reserve is required, not just faster: views point into these strings, and a
    // reallocation would leave the views of short ones dangling. Views of Strand arguments point
    // into args, which must outlive the Pieces.
    rendered.reserve(args.size());
    views.reserve(args.size());
    for (const Value& v : args) {
      if (v.is_strand()) {
        views.emplace_back(v.as_strand());
      } else {
        rendered.push_back(v.as_raw_string());
        views.emplace_back(rendered.back());
      }
      size = add_sat(size, views.back().size());
    }
  }
};

}  // namespace

namespace {

std::int32_t map_case(bool upper, char16_t* to, std::int32_t room, const char16_t* from, std::int32_t len,
                      UErrorCode* e) {
  // The empty locale is ICU's root locale, so results do not depend on the machine's language
  // settings; a null one would pick the default locale.
  return upper ? u_strToUpper(to, room, from, len, "", e) : u_strToLower(to, room, from, len, "", e);
}

// A word's worth of text, what an analyzer maps, on the stack: a
// character's full mapping is at most three UTF-16 units, each at most
// three bytes of UTF-8. nullopt where it does not fit after all.
constexpr std::int32_t kShortText = 64;
std::optional<std::string> short_case_map(std::string_view s, bool upper) {
  char16_t wide[kShortText];
  char16_t mapped[3 * kShortText];
  char out[9 * kShortText];
  UErrorCode e = U_ZERO_ERROR;
  std::int32_t units = 0;
  // Malformed UTF-8 becomes U+FFFD rather than an error. The calls share one status, so a single
  // check at the end covers all three.
  u_strFromUTF8WithSub(wide, kShortText, &units, s.data(), static_cast<std::int32_t>(s.size()), 0xFFFD, nullptr, &e);
  const std::int32_t mapped_units = map_case(upper, mapped, 3 * kShortText, wide, units, &e);
  std::int32_t bytes = 0;
  u_strToUTF8(out, sizeof out, &bytes, mapped, mapped_units, &e);
  // An overflow is a failure too, and ICU's calls do nothing after one.
  if (U_FAILURE(e)) return std::nullopt;
  return std::string(out, static_cast<std::size_t>(bytes));
}

}  // namespace

// A longer text has each of ICU's buffers taken through a checked
// container, where ICU's own would be out of the query's sight.
Result<std::string> case_map(std::string_view s, bool upper) {
  // A failure on the short path is not reported; the text goes through the checked path below
  // instead.
  if (s.size() <= static_cast<std::size_t>(kShortText))
    if (auto out = short_case_map(s, upper)) return std::move(*out);
  // ICU takes lengths as 32-bit signed integers, so a longer text is refused before the cast below
  // could cut its size.
  if (s.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    return fail(sql::memory::refused(base::memory::Over::Own, s.size(), kText));
  using Wide = sql::memory::Built<std::u16string>;
  auto sized = [](auto& b, std::int32_t n) -> Result<void> {
    // Reserving first lets the container refuse the memory; the resize then stays within what was
    // granted.
    TRY(b.reserve(static_cast<std::size_t>(n)));
    b.get().resize(static_cast<std::size_t>(n));
    return {};
  };
  // A preflight ends with U_BUFFER_OVERFLOW_ERROR, a filled buffer without
  // its terminator with a warning: neither is a failure.
  UErrorCode e = U_ZERO_ERROR;
  // Clears the status after each look. Otherwise the overflow left by a preflight would make the
  // next ICU call return without doing anything.
  auto failed = [&e] {
    const bool bad = U_FAILURE(e) && e != U_BUFFER_OVERFLOW_ERROR;
    e = U_ZERO_ERROR;
    return bad;
  };
  const Error broken = err::Unreachable("the case mapping of a text failed");
  const auto n = static_cast<std::int32_t>(s.size());
  Wide wide(kText);
  // One UTF-16 unit at most for each byte of UTF-8.
  TRY(sized(wide, n));
  std::int32_t units = 0;
  u_strFromUTF8WithSub(wide.get().data(), n, &units, s.data(), n, 0xFFFD, nullptr, &e);
  if (failed()) return fail(broken);
  // With no buffer ICU only reports the length needed. Mapping can change it: ß becomes SS in
  // upper case.
  const std::int32_t mapped_units = map_case(upper, nullptr, 0, wide.get().data(), units, &e);
  if (failed()) return fail(broken);
  Wide mapped(kText);
  TRY(sized(mapped, mapped_units));
  map_case(upper, mapped.get().data(), mapped_units, wide.get().data(), units, &e);
  if (failed()) return fail(broken);
  // Gives up the UTF-16 source before the output is allocated, so the three buffers are not all
  // held at once.
  wide = Wide(kText);
  std::int32_t bytes = 0;
  u_strToUTF8(nullptr, 0, &bytes, mapped.get().data(), mapped_units, &e);
  if (failed()) return fail(broken);
  Text out(kText);
  TRY(sized(out, bytes));
  u_strToUTF8(out.get().data(), bytes, nullptr, mapped.get().data(), mapped_units, &e);
  if (failed()) return fail(broken);
  return TRY(std::move(out).take());
}

Result<Value> concat(std::span<const Value> args) {
  const Pieces p(args);
  // The size is exact here, so an oversized result is refused before any of it is built.
  TRY(fnc::check_output_limit("string::concat", p.size));
  Text out(kText);
  TRY(out.reserve(static_cast<std::size_t>(p.size)));
  for (std::string_view v : p.views) TRY(out.append(v));
  return text_value(std::move(out));
}

Result<Value> join(std::span<const Value> args) {
  if (args.empty()) return fail(err::InvalidArguments("string::join", "Expected at least one argument"));
  // The first argument is the separator and is rendered like the others when it is not a Strand.
  // With nothing after it the result is an empty text.
  const Pieces sep(args.first(1));
  const Pieces p(args.subspan(1));
  // One separator more than the result holds, as the guard has always counted.
  const std::uint64_t size = add_sat(p.size, mul_sat(sep.size, p.views.size()));
  TRY(fnc::check_output_limit("string::join", size));
  Text out(kText);
  for (std::size_t i = 0; i < p.views.size(); ++i) {
    if (i > 0) TRY(out.append(sep.views[0]));
    TRY(out.append(p.views[i]));
  }
  return text_value(std::move(out));
}

Value len(std::string_view s) { return Value(static_cast<std::int64_t>(char_count(s))); }

Result<Value> lowercase(std::string_view s) { return Value(sql::Strand(TRY(case_map(s, false)))); }

Result<Value> uppercase(std::string_view s) { return Value(sql::Strand(TRY(case_map(s, true)))); }

Result<Value> repeat(std::string_view s, std::uint64_t count) {
  const std::uint64_t size = mul_sat(s.size(), count);
  TRY(fnc::check_output_limit("string::repeat", size));
  // An empty text has size 0 whatever the count, so it passes the limit; returning here avoids
  // looping count times for nothing.
  if (s.empty()) return Value(sql::Strand());
  Text out(kText);
  // Clamps rather than truncates where size_t is narrower than 64 bits.
  TRY(out.reserve(size > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(size)));
  for (std::uint64_t i = 0; i < count; ++i) TRY(out.append(s));
  return text_value(std::move(out));
}

Result<Value> replace(std::string s, const Value& pattern, std::string_view replacement) {
  if (pattern.is_strand()) {
    const std::string& p = pattern.as_strand();
    // Only a replacement longer than the pattern can make the text grow. Replacing the empty
    // pattern in ab with two dashes gives three matches of two bytes, so 2 + 6 = 8 bytes.
    if (replacement.size() > p.size()) {
      const std::uint64_t grow = mul_sat(count_occurrences(s, p), replacement.size() - p.size());
      TRY(fnc::check_output_limit("string::replace", add_sat(s.size(), grow)));
    }
    Text out(kText);
    TRY(replace_text(s, p, replacement, out));
    return text_value(std::move(out));
  }
  if (const auto* re = pattern.get_if<sql::Regex>()) {
    // A Regex without a compiled form leaves the text unchanged.
    if (!re->compiled) return Value(sql::Strand(std::move(s)));
    Text out(kText);
    if (!re->compiled->replace_all(s, replacement, out.bounded())) return fail(out.refusal());
    return text_value(std::move(out));
  }
  return fail(err::InvalidArguments("string::replace",
                                    "Argument 2 was the wrong type. Expected a string but found " + sql::excerpt(pattern)));
}

// Walks back from the end and copies whole characters, so the bytes within one keep their order.
// It works by code point: a combining mark ends up before the letter it followed.
Result<Value> reverse(std::string_view s) {
  Text out(kText);
  TRY(out.reserve(s.size()));
  for (std::size_t end = s.size(); end > 0;) {
    std::size_t at = end - 1;
    while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
    TRY(out.append(s.substr(at, end - at)));
    end = at;
  }
  return text_value(std::move(out));
}

// Counts in characters. A negative start counts from the end and stops at 0; a negative length
// drops that many characters from the end. For abcdef, start 1 and length -2 leave 5 - 2 = 3
// characters, bcd; start -3 and length 2 give de.
Value slice(std::string s, std::optional<std::int64_t> start, std::optional<std::int64_t> length) {
  const auto n = static_cast<std::int64_t>(char_count(s));
  std::int64_t from = 0;
  if (start) from = *start >= 0 ? *start : std::max<std::int64_t>(0, n + *start);
  if (from == 0 && !length) return Value(sql::Strand(std::move(s)));
  // Also covers an empty text, so count below starts at one or more.
  if (from >= n) return Value(sql::Strand());
  std::int64_t count = n - from;
  if (length) {
    if (*length >= 0) count = std::min(count, *length);
    else count = std::max<std::int64_t>(0, count + *length);
  }
  std::size_t lo = 0;
  for (std::int64_t i = 0; i < from; ++i) lo = next_boundary(s, lo);
  std::size_t hi = lo;
  for (std::int64_t i = 0; i < count; ++i) hi = next_boundary(s, hi);
  return Value(sql::Strand(s.substr(lo, hi - lo)));
}

Result<Value> slug(std::string_view s) {
  Text out(kText);
  TRY(slugify(s, out));
  return text_value(std::move(out));
}

// Expects out to be empty: the dash rules look at its last character, and the final trim would
// also remove dashes that were already there.
Result<void> slugify(std::string_view s, sql::memory::Built<std::string>& out) {
  // Lower-case, every character outside [a-z0-9-_] a dash, runs of dashes
  // one dash, none at either end.
  Text ascii(kText);
  TRY(transliterate(s, ascii));
  for (char c : ascii.get()) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    // A dash in the input is not kept as such but treated like other separators, which is how runs
    // collapse. In Hello, World! the comma writes a dash, the space adds none, and the dash from
    // the final mark is trimmed: hello-world.
    if (keep) TRY(out.push_back(c));
    else if (!out.get().empty() && out.get().back() != '-') TRY(out.push_back('-'));
  }
  while (!out.get().empty() && out.get().back() == '-') out.get().pop_back();
  return {};
}

Result<Value> split(std::string_view s, std::string_view separator) {
  Parts parts(kParts);
  if (separator.empty()) {
    // An empty separator also matches at both ends, so ab gives an empty part, a, b and another
    // empty part.
    TRY(add_part(parts, {}));
    for (std::size_t at = 0; at < s.size();) {
      const std::size_t next = next_boundary(s, at);
      TRY(add_part(parts, s.substr(at, next - at)));
      at = next;
    }
    TRY(add_part(parts, {}));
    return Value(TRY(std::move(parts).take()));
  }
  std::size_t from = 0;
  for (std::size_t at = s.find(separator); at != std::string_view::npos; at = s.find(separator, from)) {
    TRY(add_part(parts, s.substr(from, at - from)));
    from = at + separator.size();
  }
  // Added even when empty, so a text ending in the separator yields a last empty part and an empty
  // text yields one part.
  TRY(add_part(parts, s.substr(from)));
  return Value(TRY(std::move(parts).take()));
}

Result<Value> words(std::string_view s) {
  Parts parts(kParts);
  // npos means no word is open. Bytes that do not decode are not white space and so belong to a
  // word.
  std::size_t start = std::string_view::npos;
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t at = pos;
    auto c = base::decode_utf8(s, pos);
    const bool space = c && is_white_space(*c);
    if (space && start != std::string_view::npos) {
      TRY(add_part(parts, s.substr(start, at - start)));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
  }
  // Closes a word that runs to the end of the text, which no white space has ended.
  if (start != std::string_view::npos) TRY(add_part(parts, s.substr(start)));
  return Value(TRY(std::move(parts).take()));
}

Value trim(std::string_view s) {
  // The starting values are crossed on purpose: if no character other than white space is found,
  // lo stays at or above hi and the result is empty.
  std::size_t lo = s.size(), hi = 0;
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t at = pos;
    auto c = base::decode_utf8(s, pos);
    if (c && is_white_space(*c)) continue;
    lo = std::min(lo, at);
    // pos is already past the character, so hi ends up just after the last one to keep.
    hi = pos;
  }
  if (lo >= hi) return Value(sql::Strand());
  return Value(sql::Strand(s.substr(lo, hi - lo)));
}

// An empty argument holds for any text in these tests, including an empty one.
Value starts_with(std::string_view s, std::string_view prefix) { return Value(s.starts_with(prefix)); }
Value ends_with(std::string_view s, std::string_view suffix) { return Value(s.ends_with(suffix)); }
Value contains(std::string_view s, std::string_view sub) { return Value(s.find(sub) != std::string_view::npos); }
Value matches(std::string_view s, const sql::Regex& pattern) { return Value(pattern.is_match(s)); }

// Works byte by byte, which suits UTF-8 because the bytes of longer characters match none of the
// cases. Existing entities are encoded again: &amp; becomes &amp;amp;.
Result<Value> html_encode(std::string_view s) {
  Text out(kText);
  TRY(out.reserve(s.size()));
  for (char c : s) {
    std::string_view entity;
    switch (c) {
      // A NUL is replaced by a reference to U+FFFD, so decoding does not bring it back.
      case '\0': entity = "&#65533;"; break;
      case '\t': entity = "&#9;"; break;
      case '\n': entity = "&#10;"; break;
      case '\f': entity = "&#12;"; break;
      case '\r': entity = "&#13;"; break;
      case ' ': entity = "&#32;"; break;
      case '"': entity = "&quot;"; break;
      case '&': entity = "&amp;"; break;
      case '\'': entity = "&apos;"; break;
      case '/': entity = "&#47;"; break;
      case '<': entity = "&lt;"; break;
      case '=': entity = "&#61;"; break;
      case '>': entity = "&gt;"; break;
      case '`': entity = "&grave;"; break;
      // The continue belongs to the for loop and skips the entity append below.
      default: TRY(out.push_back(c)); continue;
    }
    TRY(out.append(entity));
  }
  return text_value(std::move(out));
}

}  // namespace engine::fnc::string
