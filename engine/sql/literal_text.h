#pragma once
// The datetime and duration literal grammars and the blanks (white space and
// comments) between tokens, read from text. The lexer lexes with them and
// casts from text read with them, so both follow one grammar; the errors
// carry the lexer's messages and places, which the lexer turns into syntax
// errors and casts drop.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/time/time.h"

namespace engine::sql {

struct TextSpan {
  std::uint32_t offset = 0;
  std::uint32_t len = 0;
};

struct TextError {
  std::string message;
  std::optional<TextSpan> span;
  std::optional<std::string> label;  // the span's own text, when it has one
  bool pending = false;              // the text ended where more could have fixed it
};

template <class T>
using TextResult = std::expected<T, TextError>;

// A position in a text (at most 2^32 − 1 bytes) and the start of the
// literal being read, where the spans of "to the end" errors begin.
struct TextCursor {
  std::string_view src;
  std::uint32_t pos = 0;
  std::uint32_t anchor = 0;

  int peek() const { return pos < src.size() ? static_cast<unsigned char>(src[pos]) : -1; }
  int peek1() const { return pos + 1 < src.size() ? static_cast<unsigned char>(src[pos + 1]) : -1; }
  int next() { return pos < src.size() ? static_cast<unsigned char>(src[pos++]) : -1; }
  bool eat(std::uint8_t b) {
    if (peek() != b) return false;
    ++pos;
    return true;
  }
  bool at_end() const { return pos >= src.size(); }
};

// One character that must be `want`.
TextResult<void> expect_char(TextCursor& c, char32_t want);

// A datetime without quotes: [+-]YYYY-MM-DD, optionally followed by
// Thh:mm:ss, up to 9 fraction digits and Z or an offset.
TextResult<base::time::DateTime> read_datetime(TextCursor& c);

// A duration from its first digit (at c.pos): digit runs with underscores,
// each followed by a unit (ns us µs ms s m h d w y).
TextResult<base::time::Duration> read_duration(TextCursor& c);

// After an ASCII space: the run of ASCII and Unicode spaces.
void skip_space_run(TextCursor& c);
// After the comment opener: the rest of the line and its line break.
void skip_line_comment(TextCursor& c);
// After "/*": through "*/"; false at the end of the text without one.
bool skip_block_comment(TextCursor& c);
// Every blank token from the position on, as the lexer splits them; false
// when a block comment is left open.
bool skip_blanks(TextCursor& c);

// Whole texts, as casts read them: a datetime with nothing around it; a
// duration with only blanks around it. Nothing for any other text.
std::optional<base::time::DateTime> datetime_from_text(std::string_view text);
std::optional<base::time::Duration> duration_from_text(std::string_view text);

}  // namespace engine::sql
