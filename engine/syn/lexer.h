#pragma once
// The on-demand lexer: one token per next_token() call, never looking past
// the token it produces, so the parser can hand the rest of a literal to a
// compound lexer (strings, uuids, regexes, script bodies, numbers,
// durations, datetimes). Errors are stored and signalled by an Invalid token.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/decimal/decimal.h"
#include "base/regex/regex.h"
#include "base/time/time.h"
#include "base/uuid/uuid.h"
#include "engine/sql/literal_text.h"
#include "engine/syn/error.h"
#include "engine/syn/token.h"

namespace engine::syn {

inline constexpr std::uint64_t MAX_SOURCE_LEN = 0xFFFF'FFFFull;

// The UTF-8 form of one character.
std::string to_utf8(char32_t c);
void append_utf8(std::string& out, char32_t c);

// The character of a one-byte escape shared by strings and escaped
// identifiers (\\ \/ \b \f \n \r \t), given the byte after the backslash.
std::optional<char> simple_escape(int b);

enum class CharError : std::uint8_t { Eof, Unicode };
std::string_view char_error_text(CharError e);
// "Invalid, non valid UTF-8 bytes, in source", pending when the text ended.
SyntaxError utf8_error(CharError e);
// A text reader's error as a syntax error with the same message and places.
SyntaxError syntax_error(sql::TextError e);

class BytesReader {
 public:
  explicit BytesReader(std::string_view src) : src_(src) {}
  std::uint32_t offset() const { return pos_; }
  std::string_view source() const { return src_; }
  std::size_t len() const { return src_.size(); }
  bool at_end() const { return pos_ >= src_.size(); }
  // The next byte (or the one after), -1 at the end.
  int peek() const { return pos_ < src_.size() ? static_cast<unsigned char>(src_[pos_]) : -1; }
  int peek1() const { return pos_ + 1 < src_.size() ? static_cast<unsigned char>(src_[pos_ + 1]) : -1; }
  int next() { return pos_ < src_.size() ? static_cast<unsigned char>(src_[pos_++]) : -1; }
  bool eat(std::uint8_t b) {
    if (peek() != b) return false;
    ++pos_;
    return true;
  }
  // The rest of a character whose lead byte (0x80 or above) was just
  // consumed; overlong forms, surrogates and code points beyond U+10FFFF
  // are refused as Unicode, a text ending inside a character as Eof.
  std::expected<char32_t, CharError> complete_char(std::uint8_t lead);
  std::expected<char32_t, CharError> convert_to_char(std::uint8_t b) {
    if (b < 0x80) return char32_t(b);
    return complete_char(b);
  }
  void backup(std::uint32_t to) { pos_ = to; }

 private:
  std::string_view src_;
  std::uint32_t pos_ = 0;
};

enum class NumberKind : std::uint8_t { Integer, Float, Decimal };

// A number value as the lexer produces it.
using Number = std::variant<std::int64_t, double, base::decimal::Decimal>;
using Duration = base::time::Duration;
using Datetime = base::time::DateTime;
using Uuid = base::uuid::Uuid;
using Regex = base::regex::Regex;
using Numeric = std::variant<Number, Duration>;

class Lexer {
 public:
  // Precondition: source.size() <= MAX_SOURCE_LEN (callers check first).
  explicit Lexer(std::string_view source);

  Token next_token();
  Token finish_token(TokenKind kind);
  Token invalid_token(SyntaxError e);

  // Reads one character that must be `c`.
  PResult<void> expect(char32_t c);
  // The source under a span (a span the lexer produced).
  std::string_view span_str(Span s) const;
  std::string_view source() const { return reader.source(); }

  // Compound lexers; each takes the token that opened the literal, which the
  // parser has just consumed (start token checks are the caller's contract).
  PResult<std::string> lex_strand(Token start);
  PResult<Uuid> lex_uuid(Token start);
  // After the opening slash (consumed): the pattern up to the closing slash.
  PResult<Regex> lex_regex(Token start);
  PResult<void> lex_js_function(Token start);
  PResult<Numeric> lex_numeric(Token start);
  PResult<Number> lex_number(Token start);
  PResult<NumberKind> lex_number_kind(Token start);
  PResult<Duration> lex_duration(Token start);
  PResult<std::uint64_t> lex_only_integer(Token start);
  PResult<void> lex_digits_after(std::uint32_t start);
  // After a Digits token: whether the byte that follows makes it a duration.
  bool digits_start_duration() const;
  PResult<Datetime> lex_datetime(Token start);
  // The datetime grammar without quotes, from the reader position.
  PResult<Datetime> lex_datetime_body();

  // The reader position as a text cursor anchored at last_offset.
  sql::TextCursor cursor() const { return {reader.source(), reader.offset(), last_offset}; }
  // Runs a text reader from the reader position, its error spans anchored
  // at last_offset, and moves the reader to where it stopped.
  template <class F>
  auto with_cursor(F&& read) -> PResult<typename std::invoke_result_t<F&, sql::TextCursor&>::value_type> {
    using T = typename std::invoke_result_t<F&, sql::TextCursor&>::value_type;
    sql::TextCursor c = cursor();
    auto r = read(c);
    reader.backup(c.pos);
    if (!r) return fail(syntax_error(std::move(r).error()));
    if constexpr (std::is_void_v<T>)
      return {};
    else
      return std::move(*r);
  }

  // Points last_offset at a compound's start token, which must be the
  // latest token lexed.
  void start_compound(Token start);
  // The span from last_offset to the reader position.
  Span current_span() const { return {last_offset, reader.offset() - last_offset}; }
  Span span_to_end() const { return {last_offset, std::uint32_t(reader.len()) - last_offset}; }
  // Moves last_offset to the reader position, ending a compound.
  Span end_compound() {
    Span s = current_span();
    last_offset = reader.offset();
    return s;
  }

  BytesReader reader;
  std::uint32_t last_offset = 0;
  std::string scratch;
  std::optional<std::string> string;  // of the latest Identifier or Parameter
  std::optional<SyntaxError> error;   // behind the latest Invalid token

 private:
  Token lex_ascii(std::uint8_t b);
  // Out of line and cold, so the hot lexing paths build no error text.
  [[gnu::cold, gnu::noinline]] Token invalid_here(std::string message);
  [[gnu::cold, gnu::noinline]] Token invalid_char(char32_t c);
  Token lex_char(char32_t c);
  Token lex_whitespace();
  Token lex_line_comment();
  Token lex_block_comment();
  Token lex_word();
  Token lex_param();
  Token lex_escaped_ident(char32_t close, TokenKind kind);
  Token eat_digits();
  PResult<char32_t> lex_unicode_escape();
  PResult<std::uint16_t> lex_hex4();
};

// The value of a scanned number's source text (underscores, `f` and `dec`
// dropped); a bad integer fails with `integer_message` and the reason.
PResult<Number> number_value(NumberKind kind, std::string_view text, Span span, std::string_view integer_message);

// Removes underscores from a number's text (the text itself when it has none).
std::string_view strip_underscores(std::string_view text, std::string& buf);

// Reads a decimal integer like the standard parser, with its messages
// ("number too large to fit in target type", ...).
std::expected<std::int64_t, std::string_view> parse_i64(std::string_view text);
std::expected<std::uint64_t, std::string_view> parse_u64(std::string_view text);
// Nearest float; out-of-range texts give infinity or zero.
std::expected<double, std::string_view> parse_f64(std::string_view text);
std::expected<float, std::string_view> parse_f32(std::string_view text);

}  // namespace engine::syn
