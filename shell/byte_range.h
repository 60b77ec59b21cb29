#pragma once
// The one span of bytes a request's Range asks for, as the host answers it:
// a single range of bytes, or nothing to honour. Several ranges, another
// unit, or a value that does not read as a range are all answered with the
// whole content, as HTTP lets a server do.
#include <cstdint>
#include <optional>
#include <string_view>

namespace shell {

// `first`-`last` (`last` absent: to the end), or, with `first` absent, the
// last `last` bytes.
struct ByteRange {
  std::optional<std::uint64_t> first;
  std::optional<std::uint64_t> last;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// A blank of a header field: a space or a tab.
inline bool blank(char c) { return c == ' ' || c == '\t'; }

// The Range value (its field's blanks trimmed) when it names exactly one
// range of bytes, each number within 63 bits; nullopt for anything else.
std::optional<ByteRange> parse_byte_range(std::string_view value);

// The bytes `range` covers of a content of `size` bytes, inclusive; nullopt
// when it covers none (answered 416).
struct ByteSpan {
  std::uint64_t from, to;
  friend bool operator==(const ByteSpan&, const ByteSpan&) = default;
};
std::optional<ByteSpan> span_of(const ByteRange& range, std::uint64_t size);

}  // namespace shell
