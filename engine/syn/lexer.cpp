/*
 * Splits source text into tokens and converts number texts to values. next_token reads one byte
 * and hands it to lex_ascii, or decodes a multi-byte character for lex_char; apart from end of
 * input, each path ends in finish_token, which spans the bytes from last_offset to the reader's
 * position. Tokens carry no text: names are left in the member string and failures in error, to be
 * picked up before a later token replaces them. A quote yields a token for the opening alone, and
 * start_compound lets a longer token begin at one already returned.
 */
#include "engine/syn/lexer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "base/utf8.h"
#include "engine/syn/text.h"

namespace engine::syn {
namespace {

// ASCII only, so a word ends at the first byte of 0x80 or above.
constexpr bool ident_byte(int b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_';
}
// Filled at compile time so that scanning costs one lookup per byte. With 256 entries no range
// check is needed, provided the index is an unsigned byte; a plain char may be negative.
constexpr auto kIdentBytes = [] {
  std::array<bool, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = ident_byte(b);
  return t;
}();

// Moves the reader past a run of identifier bytes.
void skip_ident_bytes(BytesReader& r) {
  const std::string_view s = r.source();
  std::size_t at = r.offset();
  while (at < s.size() && kIdentBytes[std::uint8_t(s[at])]) ++at;
  // backup takes an absolute offset, and here it moves the reader forward to the end of the run.
  r.backup(std::uint32_t(at));
}

}  // namespace

void append_utf8(std::string& s, char32_t c) { base::append_utf8(s, c); }

std::string to_utf8(char32_t c) {
  std::string s;
  append_utf8(s, c);
  return s;
}

// Covers the escapes that don't depend on the delimiter. An escaped closing character gives
// nullopt, so the caller has to handle it, as lex_escaped_ident does.
std::optional<char> simple_escape(int b) {
  switch (b) {
    case '\\':
      return '\\';
    case '/':
      return '/';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return std::nullopt;
  }
}

// Peeks at what follows a run of digits and consumes nothing. It is a guess from the first letter:
// `10ms` gives true, `1dec` false, and the end of input, where peek is negative, false.
bool Lexer::digits_start_duration() const {
  const int b = reader.peek();
  switch (b) {
    case 'h':
    case 'm':
    case 'n':
    case 's':
    case 'u':
    case 'w':
    case 'y':
      return true;
    case 'd':
      // 1dec is a decimal number, 1d a day.
      return reader.peek1() != 'e';
    default:
      // Any non-ASCII byte counts, so that a unit such as `µs` is tried as a duration.
      return b >= 0x80;
  }
}

std::string_view char_error_text(CharError e) {
  return e == CharError::Eof ? "found eof inside multi byte character" : "string is not valid utf-8";
}

// Pending only if the source ends inside a character, since more bytes could complete it;
// malformed bytes stay wrong whatever follows.
SyntaxError utf8_error(CharError e) {
  return SyntaxError("Invalid, non valid UTF-8 bytes, in source").pending(e == CharError::Eof);
}

SyntaxError syntax_error(sql::TextError e) {
  SyntaxError s(std::move(e.message));
  if (e.span) {
    const Span span{e.span->offset, e.span->len};
    // The with_ functions take over the error and give it back, hence the moves and the
    // reassignment. A label is used only when there is a span to attach it to.
    s = e.label ? std::move(s).with_labeled_span(span, std::move(*e.label)) : std::move(s).with_span(span);
  }
  return std::move(s).pending(e.pending);
}

// Must follow a next() that returned the lead byte, so pos_ is at least 1. The parameter goes
// unused because the byte is read again from the source.
std::expected<char32_t, CharError> BytesReader::complete_char(std::uint8_t) {
  // The lead byte was consumed; decoding starts again from it.
  std::size_t pos = pos_ - 1;
  auto c = base::decode_utf8(src_, pos);
  // Stored before the result is checked, so after a failure too the reader stands where the
  // decoder stopped.
  pos_ = static_cast<std::uint32_t>(pos);
  if (!c) return std::unexpected(c.error() == base::Utf8Error::Truncated ? CharError::Eof : CharError::Unicode);
  return *c;
}

// Offsets are 32-bit; callers refuse longer texts first, and anything past
// the limit is never read rather than misaddressed.
Lexer::Lexer(std::string_view source)
    : reader(source.substr(0, std::min<std::size_t>(source.size(), MAX_SOURCE_LEN))) {}

// Call this once per token, after its last byte is consumed: the end of one token becomes the
// start of the next. In `a <=` the operator starts with last_offset at 2 and ends with the reader
// at 4, giving offset 2 and length 2.
Token Lexer::finish_token(TokenKind kind) {
  Token t{{last_offset, reader.offset() - last_offset}, kind};
  last_offset = reader.offset();
  return t;
}

// The error and its span are built before finish_token moves last_offset, so they still refer to
// the bad token.
Token Lexer::invalid_here(std::string message) { return invalid_token(error_at(std::move(message), current_span())); }

Token Lexer::invalid_char(char32_t c) { return invalid_here(cat("Invalid token `", to_utf8(c), "`")); }

// The token bears just the Invalid tag. The bytes read so far become its span, so the next call
// goes on after them.
Token Lexer::invalid_token(SyntaxError e) {
  error = std::move(e);
  return finish_token(TokenTag::Invalid);
}

// Returns a view into the source, or an empty one if the span runs past its end. The sum is made
// in size_t so that two 32-bit values don't wrap where that type is wider.
std::string_view Lexer::span_str(Span s) const {
  auto src = reader.source();
  if (std::size_t(s.offset) + s.len > src.size()) return {};
  return src.substr(s.offset, s.len);
}

PResult<void> Lexer::expect(char32_t c) {
  return with_cursor([c](sql::TextCursor& cur) { return sql::expect_char(cur, c); });
}

// Moves the start of the coming token back while the reader stays put. If a quote was returned at
// offset 4 and the string ends at 9, the next finish_token gives offset 4 and length 5.
void Lexer::start_compound(Token start) {
  // The parser only hands over the token it has just taken from the lexer.
  last_offset = start.span.offset;
}

Token Lexer::next_token() {
  int b = reader.next();
  // Reading on past the end keeps giving this empty token, as neither offset changes.
  if (b < 0) return Token{{last_offset, 0}, TokenTag::Eof};
  if (b >= 0x80) {
    auto c = reader.complete_char(std::uint8_t(b));
    if (!c) return invalid_token(utf8_error(c.error()));
    return lex_char(*c);
  }
  return lex_ascii(std::uint8_t(b));
}

// `…` gives the same token as `...`. But `×` and `÷` give operators, while ASCII `*` and `/` give
// the tags Star and ForwardSlash, so code that takes multiplication or division meets two kinds
// for each.
Token Lexer::lex_char(char32_t c) {
  switch (c) {
    case 0xD7:
      return finish_token(OperatorKind::Mult);
    case 0xF7:
      return finish_token(OperatorKind::Divide);
    case 0x2026:
      return finish_token(TokenTag::DotDotDot);
    case 0x2208:
      return finish_token(OperatorKind::Inside);
    case 0x2209:
      return finish_token(OperatorKind::NotInside);
    case 0x220B:
      return finish_token(OperatorKind::Contains);
    case 0x220C:
      return finish_token(OperatorKind::NotContains);
    case 0x2282:
      return finish_token(OperatorKind::AnyInside);
    case 0x2283:
      return finish_token(OperatorKind::ContainsAny);
    case 0x2284:
      return finish_token(OperatorKind::NoneInside);
    case 0x2285:
      return finish_token(OperatorKind::ContainsNone);
    case 0x2286:
      return finish_token(OperatorKind::AllInside);
    case 0x2287:
      return finish_token(OperatorKind::ContainsAll);
    // `⟨` opens an escaped identifier that runs to `⟩`; the backtick form shares the same
    // function.
    case 0x27E8:
      return lex_escaped_ident(0x27E9, TokenTag::Identifier);
    default:
      return invalid_char(c);
  }
}

// The byte b is already consumed, so each eat tests the one after it. Longer spellings are tried
// before the bare symbol is returned, otherwise `<=` would fall apart into `<` and `=`.
Token Lexer::lex_ascii(std::uint8_t b) {
  auto op = [&](OperatorKind k) { return finish_token(k); };
  switch (b) {
    case '\t':
    case '\n':
    case 0x0B:
    case 0x0C:
    case '\r':
    case ' ':
      return lex_whitespace();
    case '#':
      return lex_line_comment();
    case '/':
      if (reader.eat('/')) return lex_line_comment();
      if (reader.eat('*')) return lex_block_comment();
      return finish_token(TokenTag::ForwardSlash);
    case '!':
      if (reader.eat('~')) return op(OperatorKind::NotLike);
      if (reader.eat('=')) return op(OperatorKind::NotEqual);
      return op(OperatorKind::Not);
    case '%':
      return op(OperatorKind::Modulo);
    case '~':
      return op(OperatorKind::Like);
    case '&':
      if (reader.eat('&')) return op(OperatorKind::And);
      return invalid_here("Invalid token `&`, single `&` are not a valid token, did you mean `&&`?");
    case '*':
      if (reader.eat('~')) return op(OperatorKind::AllLike);
      if (reader.eat('=')) return op(OperatorKind::AllEqual);
      if (reader.eat('*')) return op(OperatorKind::Power);
      return finish_token(TokenTag::Star);
    case '+':
      if (reader.eat('=')) return op(OperatorKind::Inc);
      // `+?` is no token by itself. Both bytes are consumed by then, so the invalid token covers
      // the two.
      if (reader.eat('?')) {
        if (reader.eat('=')) return op(OperatorKind::Ext);
        return invalid_here("Invalid token `+?` did you maybe mean `+?=` ?");
      }
      return op(OperatorKind::Add);
    case '-':
      // Two dashes start a comment anywhere, so `1--2` is the digit 1 followed by a comment.
      if (reader.eat('-')) return lex_line_comment();
      if (reader.eat('=')) return op(OperatorKind::Dec);
      if (reader.eat('>')) return finish_token(TokenTag::ArrowRight);
      return op(OperatorKind::Subtract);
    case '<':
      if (reader.eat('|')) return op(OperatorKind::KnnOpen);
      if (reader.eat('=')) return op(OperatorKind::LessEqual);
      return finish_token(TokenTag::LeftChefron);
    case '=':
      if (reader.eat('=')) return op(OperatorKind::Exact);
      return op(OperatorKind::Equal);
    case '>':
      if (reader.eat('=')) return op(OperatorKind::GreaterEqual);
      return finish_token(TokenTag::RightChefron);
    case '?':
      if (reader.eat(':')) return op(OperatorKind::Tco);
      if (reader.eat('=')) return op(OperatorKind::AnyEqual);
      if (reader.eat('?')) return op(OperatorKind::Nco);
      if (reader.eat('~')) return op(OperatorKind::AnyLike);
      return finish_token(TokenTag::Question);
    case '|':
      if (reader.eat('>')) return op(OperatorKind::KnnClose);
      if (reader.eat('|')) return op(OperatorKind::Or);
      return finish_token(TokenTag::Vert);
    case '.':
      if (reader.eat('.')) {
        if (reader.eat('.')) return finish_token(TokenTag::DotDotDot);
        return finish_token(TokenTag::DotDot);
      }
      return finish_token(TokenTag::Dot);
    case ':':
      if (reader.eat(':')) return finish_token(TokenTag::PathSeperator);
      return finish_token(TokenTag::Colon);
    case ';':
      return finish_token(TokenTag::SemiColon);
    case ',':
      return finish_token(TokenTag::Comma);
    case '@':
      return finish_token(TokenTag::At);
    case '(':
      return finish_token(TokenKind::open(DelimKind::Paren));
    case '[':
      return finish_token(TokenKind::open(DelimKind::Bracket));
    case '{':
      return finish_token(TokenKind::open(DelimKind::Brace));
    case ')':
      return finish_token(TokenKind::close(DelimKind::Paren));
    case ']':
      return finish_token(TokenKind::close(DelimKind::Bracket));
    case '}':
      return finish_token(TokenKind::close(DelimKind::Brace));
    // Only the quote is consumed here; the body of the string is still unread when the token is
    // returned.
    case '\'':
      return finish_token(QuoteKind::Plain);
    case '"':
      return finish_token(QuoteKind::PlainDouble);
    case '`':
      return lex_escaped_ident('`', TokenTag::Identifier);
    case '$':
      return lex_param();
    default:
      break;
  }
  if (b >= '0' && b <= '9') return eat_digits();
  if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_') {
    // A prefix is a single letter directly before a quote: `r'` opens a record id, but in `user'`
    // the letter u is followed by s, so it is a word. A letter without a meaning here, as in
    // `x'a'`, becomes a word too, and the quote a token of its own.
    int q = reader.peek();
    if (q == '\'' || q == '"') {
      bool dbl = q == '"';
      std::optional<QuoteKind> k;
      switch (b) {
        case 's':
          k = dbl ? QuoteKind::PlainDouble : QuoteKind::Plain;
          break;
        case 'r':
          k = dbl ? QuoteKind::RecordIdDouble : QuoteKind::RecordId;
          break;
        case 'u':
          k = dbl ? QuoteKind::UuidDouble : QuoteKind::Uuid;
          break;
        case 'd':
          k = dbl ? QuoteKind::DateTimeDouble : QuoteKind::DateTime;
          break;
        default:
          break;
      }
      if (k) {
        // The quote is consumed as well, so the token spans both prefix and quote.
        reader.next();
        return finish_token(*k);
      }
    }
    return lex_word();
  }
  // What is left is ASCII without a role, such as `^`, a backslash or a null byte; below 0x80 the
  // byte is also the code point.
  return invalid_char(b);
}

// Takes digits and underscores alone, so `1_000.5` comes out as digits, a dot and digits.
// Underscores stay in the span; strip_underscores drops them before conversion.
Token Lexer::eat_digits() {
  while (true) {
    int b = reader.peek();
    if (!((b >= '0' && b <= '9') || b == '_')) break;
    reader.next();
  }
  return finish_token(TokenTag::Digits);
}

Token Lexer::lex_whitespace() {
  sql::TextCursor c = cursor();
  sql::skip_space_run(c);
  // The skipping ran on a cursor, so its position has to go back to the reader before finish_token
  // measures the span.
  reader.backup(c.pos);
  return finish_token(TokenTag::WhiteSpace);
}

Token Lexer::lex_line_comment() {
  sql::TextCursor c = cursor();
  sql::skip_line_comment(c);
  reader.backup(c.pos);
  // Comments get the whitespace tag, so whoever skips blanks skips them too.
  return finish_token(TokenTag::WhiteSpace);
}

Token Lexer::lex_block_comment() {
  const Span open{last_offset, reader.offset() - last_offset};
  sql::TextCursor c = cursor();
  const bool closed = sql::skip_block_comment(c);
  reader.backup(c.pos);
  if (!closed)
    return invalid_token(SyntaxError("Unexpected end of file, expected multi-line comment to end.")
                             .with_labeled_span(open, "Comment starts here."));
  return finish_token(TokenTag::WhiteSpace);
}

// Words are looked up straight from the source, so keywords cost no
// allocation; only identifiers and parameters copy their text.
Token Lexer::lex_word() {
  skip_ident_bytes(reader);
  std::string_view word = reader.source().substr(last_offset, reader.offset() - last_offset);
  // Keywords win over names. For a keyword, string is left as it was, so it means nothing with
  // such a token.
  if (const TokenKind k = keyword_or_identifier(word); k.tag != TokenTag::Identifier) return finish_token(k);
  // Compared exactly as written, so another casing doesn't get this tag here.
  if (word == "NaN") return finish_token(TokenTag::NaN);
  string.emplace(word);
  return finish_token(TokenTag::Identifier);
}

// A `$` that no name follows is a token by itself: `$1` gives a dollar and then digits.
Token Lexer::lex_param() {
  int b = reader.peek();
  if (b < 0) return finish_token(TokenTag::Dollar);
  if (b == '_' || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) {
    const std::uint32_t name = reader.offset();
    skip_ident_bytes(reader);
    // The name is stored without the `$`, though the span includes it: `$abc` stores "abc" with a
    // length of 4.
    string.emplace(reader.source().substr(name, reader.offset() - name));
    return finish_token(TokenTag::Parameter);
  }
  if (b == '`') {
    reader.next();
    return lex_escaped_ident('`', TokenTag::Parameter);
  }
  if (b >= 0x80) {
    // Decoding is only a look ahead for `⟨`. For any other character the reader returns to this
    // offset, so the dollar token ends right after `$` and the character is lexed next.
    std::uint32_t at = reader.offset();
    reader.next();
    auto c = reader.complete_char(std::uint8_t(b));
    if (!c) return invalid_token(utf8_error(c.error()));
    if (*c == 0x27E8) return lex_escaped_ident(0x27E9, TokenTag::Parameter);
    reader.backup(at);
  }
  return finish_token(TokenTag::Dollar);
}

// Starts after the opening delimiter and collects the unescaped text in scratch, which moves to
// string only on success. A failure leaves string alone. If the delimiter closes at once, the
// result is an identifier with an empty name.
Token Lexer::lex_escaped_ident(char32_t close, TokenKind kind) {
  const bool angle = close == 0x27E9;
  scratch.clear();
  auto fail_with = [&](SyntaxError e) {
    scratch.clear();
    return invalid_token(std::move(e));
  };
  // Pending, since further text could still bring the closing delimiter.
  auto eof = [&] {
    return fail_with(
        error_at(cat("Unexpected end of file, expected identifier to end with `", to_utf8(close), "`"), span_to_end())
            .pending());
  };
  while (true) {
    int b = reader.next();
    if (b < 0) return eof();
    if (b == 0)
      return fail_with(
          error_at("Invalid null byte in source, null bytes are not valid MarqueeQL characters", current_span()));
    if (b == '\\') {
      int e = reader.next();
      if (e < 0) return eof();
      if (auto c = simple_escape(e)) {
        scratch += *c;
        continue;
      }
      // An escaped backtick is accepted in both forms, an escaped `⟩` only between angle brackets.
      if (e == '`') {
        scratch += '`';
        continue;
      }
      // The escaped byte may be the lead of a longer character, so it is decoded before being
      // compared or quoted in the message.
      auto c = reader.convert_to_char(std::uint8_t(e));
      if (!c) return fail_with(utf8_error(c.error()));
      if (angle && *c == 0x27E9) {
        append_utf8(scratch, *c);
        continue;
      }
      return fail_with(
          error_at(angle ? cat("Invalid escape character `", to_utf8(*c),
                               "` for identifier, valid characters are `\\`, `⟩`, `/`, `b`, `f`, `n`, `r`, or `t`")
                         : cat("Invalid escape character `", to_utf8(*c),
                               "` for identifier, valid characters are `\\`, ```, `/`, `b`, `f`, `n`, `r`, or `t`"),
                   current_span()));
    }
    char32_t c = char32_t(b);
    if (b >= 0x80) {
      auto r = reader.complete_char(std::uint8_t(b));
      if (!r) return fail_with(utf8_error(r.error()));
      c = *r;
    }
    // Escapes were handled above and went on with the loop, so an escaped delimiter never gets
    // here to end the name.
    if (c == close) {
      string = std::move(scratch);
      // A moved-from string has an unspecified value, so it is emptied explicitly.
      scratch.clear();
      return finish_token(kind);
    }
    append_utf8(scratch, c);
  }
}

// The result views either text or buf, so both must outlive it and buf must stay unchanged
// meanwhile. `1_000` becomes `1000` in buf; a text without underscores is returned as it is, with
// no copy.
std::string_view strip_underscores(std::string_view text, std::string& buf) {
  if (text.find('_') == std::string_view::npos) return text;
  buf.clear();
  for (char c : text)
    if (c != '_') buf += c;
  return buf;
}

namespace {
// Accepts one optional sign and then decimal digits only. The errors are views of string literals,
// so they stay valid after the call.
template <class T>
std::expected<T, std::string_view> parse_int(std::string_view text) {
  if (text.empty()) return std::unexpected("cannot parse integer from empty string");
  const bool neg = text[0] == '-';
  std::string_view digits = text;
  if (text[0] == '+' || neg) digits.remove_prefix(1);
  if (digits.empty()) return std::unexpected("invalid digit found in string");
  // Checked by hand because the plus sign is already cut off: for `+-5` the rest is `-5`, which
  // from_chars would accept.
  for (char c : digits)
    if (c < '0' || c > '9') return std::unexpected("invalid digit found in string");
  // Any minus sign is refused for an unsigned type, even in `-0`.
  if (neg && std::is_unsigned_v<T>) return std::unexpected("invalid digit found in string");
  // from_chars takes a minus sign but no plus sign.
  std::string_view t = neg ? text : digits;
  T v{};
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // For 64-bit signed values 9223372036854775808 is too large, while the same digits with a minus
  // sign just fit.
  if (ec == std::errc::result_out_of_range)
    return std::unexpected(neg ? "number too small to fit in target type" : "number too large to fit in target type");
  if (ec != std::errc() || p != t.data() + t.size()) return std::unexpected("invalid digit found in string");
  return v;
}

// Whether a decimal float text that is out of range is too large (rather
// than too small): the power of ten of its first significant digit.
bool overflows(std::string_view t) {
  std::size_t e = t.find_first_of("eE");
  std::string_view mant = t.substr(0, e);
  std::int64_t mag = 0;
  std::size_t dot = mant.find('.');
  std::string_view whole = mant.substr(0, dot);
  // Skips a sign along with leading zeros, so `-007` counts one digit.
  std::size_t nz = whole.find_first_not_of("0+-");
  if (nz != std::string_view::npos) {
    mag = std::int64_t(whole.size() - nz);
  } else if (dot != std::string_view::npos) {
    std::string_view frac = mant.substr(dot + 1);
    // If the fraction is all zeros the search gives npos, which min cuts down to its length.
    mag = -std::int64_t(std::min(frac.find_first_not_of('0'), frac.size()));
  }
  if (e != std::string_view::npos) {
    std::string_view x = t.substr(e + 1);
    bool neg = !x.empty() && x[0] == '-';
    if (!x.empty() && (x[0] == '-' || x[0] == '+')) x.remove_prefix(1);
    // Saturates: any exponent past this bound decides on its own.
    std::int64_t v = 0;
    // The cap also keeps v * 10 well within 64 bits, however many digits the exponent has.
    for (char c : x) v = std::min<std::int64_t>(v * 10 + (c - '0'), std::int64_t(1) << 40);
    mag += neg ? -v : v;
  }
  return mag > 0;
}

template <class T>
std::expected<T, std::string_view> parse_float(std::string_view text) {
  if (text.empty()) return std::unexpected("cannot parse float from empty string");
  std::string_view t = text;
  // from_chars reads a minus sign itself but rejects a plus.
  if (t[0] == '+') t.remove_prefix(1);
  T v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole text must be used up, so `1.5x` fails. An out-of-range value is let through here and
  // settled below.
  if (p != t.data() + t.size() || (ec != std::errc() && ec != std::errc::result_out_of_range))
    return std::unexpected("invalid float literal");
  // Out of range rounds to infinity or zero rather than failing.
  if (ec == std::errc::result_out_of_range) {
    // The sign goes on after the size is decided: `-1e400` gives minus infinity and `-1e-400`
    // negative zero.
    const bool neg = !t.empty() && t[0] == '-';
    const T mag = overflows(t) ? std::numeric_limits<T>::infinity() : T(0);
    return neg ? -mag : mag;
  }
  return v;
}
}  // namespace

std::expected<std::int64_t, std::string_view> parse_i64(std::string_view text) { return parse_int<std::int64_t>(text); }
std::expected<std::uint64_t, std::string_view> parse_u64(std::string_view text) {
  return parse_int<std::uint64_t>(text);
}
std::expected<double, std::string_view> parse_f64(std::string_view text) { return parse_float<double>(text); }
// Converted directly to float, since going through double would round twice.
std::expected<float, std::string_view> parse_f32(std::string_view text) { return parse_float<float>(text); }

}  // namespace engine::syn
