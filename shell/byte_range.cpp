/*
 * Turns the text of a Range value into at most one range, and that range into actual offsets once
 * the content's size is known. parse_byte_range checks the unit and walks the list, handing each
 * member to one_range, which reads its numbers. span_of relies on what one_range ensures: at least
 * one of the two numbers is present.
 */
#include "shell/byte_range.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>

namespace shell {

namespace {

// Keeps every number within a signed 64-bit offset.
constexpr std::uint64_t kMost = std::numeric_limits<std::int64_t>::max();

// Decimal digits only, at least one, at most kMost.
std::optional<std::uint64_t> number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so n * 10 + d can neither wrap nor pass kMost. With n =
    // 922337203685477580, a final digit 7 gives exactly kMost, and 8 is refused.
    if (n > (kMost - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

std::optional<ByteRange> one_range(std::string_view spec) {
  const std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view first = spec.substr(0, dash), last = spec.substr(dash + 1);
  ByteRange r;
  // The condition also stores the number. "5-" sets only first and "-5" only last; "1-2-3" splits
  // at its first dash and fails on "2-3".
  if (!first.empty() && !(r.first = number(first))) return std::nullopt;
  if (!last.empty() && !(r.last = number(last))) return std::nullopt;
  if (!r.last && !r.first) return std::nullopt;
  if (r.first && r.last && *r.last < *r.first) return std::nullopt;
  return r;
}

}  // namespace

std::optional<ByteRange> parse_byte_range(std::string_view value) {
  const std::size_t eq = value.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  const std::string_view unit = value.substr(0, eq), set = value.substr(eq + 1);
  constexpr std::string_view kBytes = "bytes";
  if (!std::equal(unit.begin(), unit.end(), kBytes.begin(), kBytes.end(),
                  [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
    return std::nullopt;
  // The set is a list: blanks only around its commas, empty members
  // allowed.
  if (set.empty() || blank(set.front()) || blank(set.back())) return std::nullopt;
  std::optional<ByteRange> found;
  int members = 0;
  for (std::string_view rest = set;;) {
    const std::size_t comma = rest.find(',');
    std::string_view member = rest.substr(0, comma);
    while (!member.empty() && blank(member.front())) member.remove_prefix(1);
    while (!member.empty() && blank(member.back())) member.remove_suffix(1);
    if (!member.empty()) {
      // One bad member refuses the whole value, even beside a good one. "0-4, ," counts one member
      // and is taken; "0-1,2-3" counts two and is not.
      found = one_range(member);
      if (!found) return std::nullopt;
      ++members;
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (members != 1) return std::nullopt;
  return found;
}

std::optional<ByteSpan> span_of(const ByteRange& range, std::uint64_t size) {
  if (!range.first) {
    const std::uint64_t last = *range.last;
    if (last == 0 || size == 0) return std::nullopt;
    // For 100 bytes, the last 30 are 70 to 99; asking for the last 500 gives 0 to 99, as min keeps
    // the subtraction from wrapping.
    return ByteSpan{size - std::min(size, last), size - 1};
  }
  // Also catches an empty content, so size - 1 below cannot wrap. For 100 bytes, "90-200" becomes
  // 90 to 99, while "100-" covers nothing.
  if (*range.first >= size) return std::nullopt;
  return ByteSpan{*range.first, range.last && *range.last < size ? *range.last : size - 1};
}

}  // namespace shell
