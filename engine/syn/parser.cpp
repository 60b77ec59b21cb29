/*
 * Stands between the lexer and the grammar: it buffers tokens, passes over whitespace and reads
 * literals. A literal's start token is popped and the lexer then reads on from it, which works
 * only while nothing behind that token has been lexed. Where the grammar must see a second token
 * first, glue_and_peek1 lexes the whole literal, keeps its value in glued_value_ and buffers a
 * single glued token, which the literal's own parse method later accepts. Nesting is limited by
 * depth budgets and by a check of the remaining stack.
 */
#include "engine/syn/parser.h"

#include <algorithm>

#include "base/stack.h"
#include "engine/cnf/settings.h"
#include "engine/syn/text.h"

namespace engine::syn {
namespace {

const char* const kDepthExceeded = "Exceeded query recursion depth limit";
const char* const kNotLastToken = "The start token given to compound was not the last token consumed.";

// A generous bound on what one nesting level of the parse steps takes.
constexpr std::size_t kStackPerLevel = 8u << 10;
constexpr std::size_t kMaxParseStack = std::size_t(1) << 30;

}  // namespace

namespace detail {

std::size_t parse_stack_need(const ParserSettings& s) {
  // The sum is held at UINT64_MAX, since a wrapped one would ask for a tiny stack for huge limits.
  const std::uint64_t levels = s.object_recursion_limit > UINT64_MAX - s.query_recursion_limit
                                   ? UINT64_MAX
                                   : s.object_recursion_limit + s.query_recursion_limit;
  // 1 GiB at 8 KiB a level is 131072 levels; from there on the cap is returned, which also keeps
  // the product from overflowing. Limits of 100 and 20 give 120 levels, or 960 KiB plus the
  // margin.
  if (levels >= kMaxParseStack / kStackPerLevel) return kMaxParseStack;
  return std::size_t(levels) * kStackPerLevel + base::stack::kMargin;
}

void run_with_stack(std::size_t need, void (*fn)(void*), void* ctx) {
  // Without a fresh stack the parse runs here; the stack check still stops it
  // cleanly before the stack runs out.
  if (!base::stack::run_with_room(need, fn, ctx)) fn(ctx);
}

}  // namespace detail

ParserSettings ParserSettings::from_config() {
  ParserSettings s;
  s.object_recursion_limit = cnf::MAX_OBJECT_PARSING_DEPTH.get();
  s.query_recursion_limit = cnf::MAX_QUERY_PARSING_DEPTH.get();
  return s;
}

Parser::Parser(std::string_view source, ParserSettings settings)
    : lexer_(source),
      object_depth_(settings.object_recursion_limit),
      query_depth_(settings.query_recursion_limit),
      settings_(settings),
      stack_thread_(pthread_self()) {
  // The stack grows downwards, so this frame's address less the room left gives roughly its floor.
  // The result holds for the constructing thread's stack, which is why stack_thread_ is recorded
  // too. If the room is SIZE_MAX or no more than two margins, stack_clear_from_ keeps its initial
  // value.
  const auto sp = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  const std::size_t room = base::stack::room();
  // The margin is at most kMargin, so a frame kMargin above the floor is
  // never low.
  if (room != SIZE_MAX && room > 2 * base::stack::kMargin) stack_clear_from_ = sp - room + base::stack::kMargin;
}

PResult<void> Parser::check_stack_slow() const {
  if (base::stack::low()) {
    // The message is the same as for a spent budget; this flag is what tells the two cases apart.
    stack_ran_out_ = true;
    return fail(error_at(kDepthExceeded, last_span_));
  }
  return {};
}

PResult<Parser::DepthGuard> Parser::enter_slow(std::uint64_t& budget) {
  if (budget == 0) return fail(error_at(kDepthExceeded, last_span_));
  // The budget is lowered after the last step that can fail, because a failed call returns no
  // guard for the level. The guard keeps the budget's address, so the budget must outlive it.
  TRY(check_stack());
  --budget;
  return DepthGuard(&budget);
}

Token Parser::lex_non_whitespace() {
  while (true) {
    // Plain blanks are passed over without making a token of them; a run
    // going on into other space characters takes the lexer's own path.
    auto& r = lexer_.reader;
    const std::string_view src = r.source();
    const std::size_t from = r.offset();
    std::size_t at = from;
    while (at < src.size() && (src[at] == ' ' || (src[at] >= '\t' && src[at] <= '\r'))) ++at;
    // A byte of 0x80 or more may begin a space such as U+00A0, so the lexer then gets the whole
    // run, blanks included.
    if (at != from && (at == src.size() || std::uint8_t(src[at]) < 0x80)) {
      // backup takes an absolute offset and is used here to move forward. last_offset follows it,
      // as both mark the end of the consumed text.
      r.backup(std::uint32_t(at));
      lexer_.last_offset = std::uint32_t(at);
    }
    Token t = lexer_.next_token();
    // Comments arrive as whitespace tokens as well, so several may have to be passed over.
    if (t.kind.tag != TokenTag::WhiteSpace) return t;
  }
}

Token Parser::peek_lex() {
  // Whitespace can be in the buffer after peek_whitespace. It is dropped for good here, so code
  // that cares about a blank must look for it before calling peek.
  while (!buffer_.empty()) {
    if (buffer_.front().kind.tag != TokenTag::WhiteSpace) return buffer_.front();
    buffer_.drop_front();
  }
  Token t = lex_non_whitespace();
  buffer_.push(t);
  return t;
}

Token Parser::peek_whitespace() {
  // Returns the very next token, blank or not; callers use it where a space changes the meaning.
  if (auto t = buffer_.first()) return *t;
  Token t = lexer_.next_token();
  buffer_.push(t);
  return t;
}

// Meant to follow peek, which leaves a non-blank token in front. Tokens added here skip
// whitespace, but one already buffered second is returned as it is.
Token Parser::peek1() {
  while (buffer_.len() < 2) buffer_.push(lex_non_whitespace());
  return *buffer_.at(1);
}

Token Parser::peek_whitespace1() {
  while (buffer_.len() < 2) buffer_.push(lexer_.next_token());
  return *buffer_.at(1);
}

// An empty Eof token at the point the lexer has reached, so an error about it has a place in the
// source.
Token Parser::pop_empty() {
  Token t{{lexer_.last_offset, 0}, TokenTag::Eof};
  last_span_ = t.span;
  return t;
}

Token Parser::next() {
  while (auto t = buffer_.pop()) {
    if (t->kind.tag != TokenTag::WhiteSpace) {
      // Set for the returned token and not for skipped blanks, so errors that fall back on
      // last_span_ point at a real token.
      last_span_ = t->span;
      return *t;
    }
  }
  Token t = lex_non_whitespace();
  last_span_ = t.span;
  return t;
}

Token Parser::next_whitespace() {
  Token t = buffer_.empty() ? lexer_.next_token() : *buffer_.pop();
  last_span_ = t.span;
  return t;
}

// On a mismatch the token stays buffered. With a blank before `k` the answer is false, and the
// blank can still be peeked.
bool Parser::eat_whitespace(TokenKind k) {
  Token t = peek_whitespace();
  if (t.kind != k) return false;
  pop_peek();
  return true;
}

PResult<void> Parser::expect_closing(TokenKind k, Span open_span) {
  Token t = peek();
  if (t.kind == k) {
    pop_peek();
    return {};
  }
  // The peek above buffered the wrong token, so recent_span points at it; the labelled span then
  // shows the opening delimiter. Nothing has been consumed.
  return fail(SyntaxError(cat("Unexpected token `", t.kind.display(), "` expected delimiter `", k.display(), "`"))
                  .with_span(recent_span())
                  .with_labeled_span(open_span, "expected this delimiter to close"));
}

Span Parser::recent_span() const {
  if (auto t = buffer_.first()) return t->span;
  return last_span_;
}

PResult<void> Parser::assert_finished() {
  Token t = peek();
  if (t.kind.tag == TokenTag::Eof) return {};
  return fail(error_at(cat("Unexpected token `", t.kind.display(), "`, expected no more tokens"), t.span));
}

SyntaxError Parser::unexpected(Token t, std::string_view expected) {
  // Running out of text is marked pending, unlike a wrong token, so a caller holding part of the
  // input can tell that more may complete it.
  if (t.kind.tag == TokenTag::Eof)
    return error_at(cat("Unexpected end of file, expected ", expected), t.span).pending();
  // The lexer's own error says more than "expected ...", so it replaces that message. It is moved
  // out and cleared so that it is reported once.
  if (t.kind.tag == TokenTag::Invalid && lexer_.error) {
    SyntaxError e = std::move(*lexer_.error);
    lexer_.error.reset();
    return e;
  }
  return error_at(cat("Unexpected token `", t.kind.display(), "`, expected ", expected), t.span);
}

PResult<void> Parser::start_compound(Token t) {
  // For `'abc'` at offset 0 the quote ends at 1, and last_offset must be 1 too. Had a later token
  // been lexed, the lexer would go on from the wrong place.
  if (lexer_.last_offset != t.span.end()) return fail(SyntaxError(kNotLastToken).with_span(t.span));
  lexer_.start_compound(t);
  return {};
}

// A glued token and glued_value_ belong together: the token is popped and the value moved out in
// one call. There is one slot for the value, so one glued token at a time can wait in the buffer.
template <class T>
PResult<T> Parser::take_glued(Token t) {
  pop_peek();
  if (!glued_value_ || !std::holds_alternative<T>(*glued_value_))
    return fail(SyntaxError("Glued value was already taken, while the glue token still in the token buffer.")
                    .with_span(t.span));
  T v = std::move(std::get<T>(*glued_value_));
  glued_value_.reset();
  return v;
}

// Returns to the moment when `t` was the last token lexed and puts it back in front. Buffered
// tokens, glued value, text and error come from later reading and are dropped; an identifier
// passed as `t` therefore comes back without its collected text.
void Parser::rewind_after(Token t) {
  buffer_ = TokenBuffer();
  glued_value_.reset();
  lexer_.string.reset();
  lexer_.error.reset();
  lexer_.reader.backup(t.span.end());
  lexer_.last_offset = t.span.end();
  buffer_.push(t);
}

// Joins a literal at the front into one token and returns the token behind it. For `"a": 1` the
// front changes from the quote {0, 1} to a glued strand {0, 3}, and the result is `:`. Other
// tokens, including one already glued, are left alone.
PResult<Token> Parser::glue_and_peek1() {
  Token t = peek();
  enum { None, Num, Dur, Str, Dt, Uid } what = None;
  if (t.kind.tag == TokenTag::Digits) {
    // Both `10` and `10s` begin with a Digits token, so the lexer has to decide which of the two
    // literals this is.
    what = lexer_.digits_start_duration() ? Dur : Num;
  } else if (t.kind == TokenKind(OperatorKind::Add) || t.kind == TokenKind(OperatorKind::Subtract)) {
    what = Num;
  } else if (t.kind == TokenKind(QuoteKind::Plain) || t.kind == TokenKind(QuoteKind::PlainDouble)) {
    what = Str;
  } else if (t.kind == TokenKind(QuoteKind::Uuid) || t.kind == TokenKind(QuoteKind::UuidDouble)) {
    what = Uid;
  } else if (t.kind == TokenKind(QuoteKind::DateTime) || t.kind == TokenKind(QuoteKind::DateTimeDouble)) {
    what = Dt;
  }
  if (what == None) return peek1();
  if (lexer_.last_offset != t.span.end()) return fail(SyntaxError(kNotLastToken).with_span(t.span));
  // Lex first: on failure the start token stays where it was.
  const std::uint32_t reader_at = lexer_.reader.offset();
  lexer_.start_compound(t);
  GluedValue v;
  GluedKind kind;
  // Undoes the movement of the lexer. `t` is then again the last token consumed, so its parse
  // method can still start from it.
  auto restore = [&] {
    lexer_.reader.backup(reader_at);
    lexer_.last_offset = t.span.end();
  };
  switch (what) {
    case Num: {
      auto r = lexer_.lex_number_kind(t);
      if (!r) return restore(), fail(std::move(r).error());
      // For a number just the kind is stored; parse_number later works out the value from the text
      // under the glued token's span.
      v = *r, kind = GluedKind::Number;
      break;
    }
    case Dur: {
      auto r = lexer_.lex_duration(t);
      if (!r) return restore(), fail(std::move(r).error());
      v = *r, kind = GluedKind::Duration;
      break;
    }
    case Str: {
      auto r = lexer_.lex_strand(t);
      if (!r) return restore(), fail(std::move(r).error());
      v = std::move(*r), kind = GluedKind::Strand;
      break;
    }
    case Dt: {
      auto r = lexer_.lex_datetime(t);
      if (!r) return restore(), fail(std::move(r).error());
      v = *r, kind = GluedKind::Datetime;
      break;
    }
    default: {
      auto r = lexer_.lex_uuid(t);
      if (!r) return restore(), fail(std::move(r).error());
      v = *r, kind = GluedKind::Uuid;
      break;
    }
  }
  buffer_.pop();
  // The span runs from the start token to where the reader stopped, quotes or sign included.
  // Numbers are later read back from the source through it.
  const Span span{t.span.offset, lexer_.reader.offset() - t.span.offset};
  // Has to be set before peek1 below lexes the token behind the literal.
  lexer_.last_offset = lexer_.reader.offset();
  glued_value_ = std::move(v);
  buffer_.push_front(Token{span, kind});
  return peek1();
}

PResult<std::string> Parser::take_string() {
  // Built in place: the text moves once, not through a local and the result.
  PResult<std::string> s(std::in_place);
  if (lexer_.string) *s = std::move(*lexer_.string);
  // A moved-from optional still holds a value, so without the reset a later token could appear to
  // have an empty text. If no text was collected, the result is an empty string.
  lexer_.string.reset();
  return s;
}

PResult<std::string> Parser::parse_ident() {
  Token t = peek();
  if (t.kind.tag == TokenTag::Identifier) {
    pop_peek();
    return take_string();
  }
  // Keywords are accepted as names and give their source spelling, since no text is collected for
  // them.
  if (t.kind.is_keyword_like()) {
    pop_peek();
    return PResult<std::string>(std::in_place, lexer_.span_str(t.span));
  }
  return fail(unexpected(t, "an identifier"));
}

PResult<std::string> Parser::parse_lenient_ident() {
  Token t = next();
  if (t.kind.tag == TokenTag::Identifier) return take_string();
  if (t.kind.is_keyword_like()) return std::string(lexer_.span_str(t.span));
  if (t.kind.tag == TokenTag::Digits) {
    // Names may begin with digits here. `1a` arrives as two tokens and is joined to "1a", while in
    // `1 a` the blank comes next and the result is "1".
    Token after = peek_whitespace();
    if (after.kind.tag == TokenTag::Identifier || after.kind.is_keyword_like()) {
      next_whitespace();
      // The joined name comes from the source, so the text collected for the second part is
      // dropped before it can reach a later token.
      if (after.kind.tag == TokenTag::Identifier) lexer_.string.reset();
      return std::string(lexer_.span_str(t.span.covers(after.span)));
    }
    return std::string(lexer_.span_str(t.span));
  }
  if (t.kind.tag == TokenTag::Eof)
    return fail(error_at("Unexpected end of file, expected an identifier", t.span).pending());
  if (t.kind.tag == TokenTag::Invalid && lexer_.error) {
    SyntaxError e = std::move(*lexer_.error);
    lexer_.error.reset();
    return fail(std::move(e));
  }
  return fail(error_at(cat("Unexpected token `", t.kind.display(), "`, expected an identifier"), t.span));
}

PResult<std::string> Parser::parse_param() {
  Token t = peek();
  if (t.kind.tag != TokenTag::Parameter) return fail(unexpected(t, "a parameter"));
  pop_peek();
  return take_string();
}

PResult<std::string> Parser::parse_strand() {
  Token t = peek();
  if (t.kind == TokenKind(QuoteKind::Plain) || t.kind == TokenKind(QuoteKind::PlainDouble)) {
    // The quote must leave the buffer before the lexer reads on, or it would be handed out again
    // after the string.
    pop_peek();
    TRY(start_compound(t));
    return lexer_.lex_strand(t);
  }
  if (t.kind == TokenKind(GluedKind::Strand)) return take_glued<std::string>(t);
  return fail(unexpected(t, "a strand"));
}

PResult<Datetime> Parser::parse_datetime() {
  Token t = peek();
  if (t.kind == TokenKind(QuoteKind::DateTime) || t.kind == TokenKind(QuoteKind::DateTimeDouble)) {
    pop_peek();
    TRY(start_compound(t));
    return lexer_.lex_datetime(t);
  }
  if (t.kind == TokenKind(GluedKind::Datetime)) return take_glued<Datetime>(t);
  return fail(unexpected(t, "a datetime"));
}

PResult<Uuid> Parser::parse_uuid() {
  Token t = peek();
  if (t.kind == TokenKind(QuoteKind::Uuid) || t.kind == TokenKind(QuoteKind::UuidDouble)) {
    pop_peek();
    TRY(start_compound(t));
    return lexer_.lex_uuid(t);
  }
  if (t.kind == TokenKind(GluedKind::Uuid)) return take_glued<Uuid>(t);
  return fail(unexpected(t, "a uuid"));
}

PResult<Duration> Parser::parse_duration() {
  Token t = peek();
  if (t.kind.tag == TokenTag::Digits) {
    pop_peek();
    TRY(start_compound(t));
    return lexer_.lex_duration(t);
  }
  if (t.kind == TokenKind(GluedKind::Duration)) return take_glued<Duration>(t);
  return fail(unexpected(t, "a duration"));
}

PResult<Number> Parser::parse_number() {
  Token t = peek();
  if (t.kind.tag == TokenTag::Digits || t.kind == TokenKind(OperatorKind::Add) ||
      t.kind == TokenKind(OperatorKind::Subtract)) {
    pop_peek();
    TRY(start_compound(t));
    return lexer_.lex_number(t);
  }
  if (t.kind == TokenKind(GluedKind::Number)) {
    // Checked here before take_glued would do it, to give numbers their own message; the token is
    // consumed even so.
    if (!glued_value_ || !std::holds_alternative<NumberKind>(*glued_value_)) {
      pop_peek();
      return fail(error_at("Glued token was next but glued value was not of the correct value", t.span));
    }
    NumberKind kind = TRY(take_glued<NumberKind>(t));
    return number_value(kind, lexer_.span_str(t.span), t.span, "Failed to parse number: ");
  }
  return fail(unexpected(t, "a number"));
}

PResult<std::uint64_t> Parser::parse_unsigned_integer(unsigned bits) {
  Token t = peek();
  // A minus gets its own message and stays unread; a leading `+` is accepted.
  if (t.kind == TokenKind(OperatorKind::Subtract))
    return fail(SyntaxError("Unexpected token `-`").with_labeled_span(t.span, "Only positive integers allowed here"));
  if (t.kind.tag != TokenTag::Digits && t.kind != TokenKind(OperatorKind::Add))
    return fail(unexpected(t, "an unsigned integer"));
  pop_peek();
  TRY(start_compound(t));
  const std::uint32_t begin = t.span.offset;
  std::uint64_t v = TRY(lexer_.lex_only_integer(t));
  // 32 bits give 4294967295. A shift by 64 would be undefined, so from 64 bits on the full range
  // is used directly.
  const std::uint64_t max = bits >= 64 ? UINT64_MAX : (std::uint64_t(1) << bits) - 1;
  if (v > max)
    return fail(
        error_at("Invalid integer: number too large to fit in target type", {begin, lexer_.last_offset - begin}));
  return v;
}

// The text of a float literal, scanned from its start token; underscores
// and the `f` suffix removed.
static PResult<std::string> scan_float(Lexer& lx, Token t) {
  // A Digits token has its digits behind it already, whereas after a sign they are still to be
  // read. As an example of the whole scan, `-1_0.5e-3f` gives "-10.5e-3".
  if (t.kind.tag != TokenTag::Digits) TRY(lx.lex_digits_after(t.span.offset));
  auto& r = lx.reader;
  if (r.peek() == '.') {
    std::uint32_t dot = r.offset();
    r.next();
    TRY(lx.lex_digits_after(dot));
  }
  if (r.peek() == 'e' || r.peek() == 'E') {
    std::uint32_t e = r.offset();
    r.next();
    // One sign at most is taken, so `e+-3` is left with a `-` where digits belong.
    if (!r.eat('+')) r.eat('-');
    TRY(lx.lex_digits_after(e));
  }
  r.eat('f');
  // A number must not run into a letter. The suffix has been eaten by now, so `1f` passes and
  // `1fx` fails at the `x`; bytes from 0x80 up count as letters too.
  int b = r.peek();
  if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b >= 0x80) {
    r.next();
    auto c = r.convert_to_char(std::uint8_t(b));
    if (!c) return fail(utf8_error(c.error()));
    return fail(error_at(cat("Invalid token, found invalid character `", to_utf8(*c), "` after number token"),
                         lx.current_span()));
  }
  std::string buf;
  std::string text(strip_underscores(lx.span_str(lx.current_span()), buf));
  if (text.ends_with('f')) text.pop_back();
  return text;
}

// The conversion works on the text, so parse_f32 rounds once instead of going through a double
// first. The error span is taken while the compound is still open, as it has to cover the literal.
template <class T, class Convert>
PResult<T> Parser::parse_float_with(Convert convert) {
  Token t = peek();
  if (t.kind.tag != TokenTag::Digits && t.kind != TokenKind(OperatorKind::Add) &&
      t.kind != TokenKind(OperatorKind::Subtract))
    return fail(unexpected(t, "a floating point number"));
  pop_peek();
  TRY(start_compound(t));
  std::string text = TRY(scan_float(lexer_, t));
  auto v = convert(text);
  if (!v) return fail(error_at(cat("Invalid floating point number: ", v.error()), lexer_.current_span()));
  lexer_.end_compound();
  return *v;
}

PResult<double> Parser::parse_float() { return parse_float_with<double>(parse_f64); }
PResult<float> Parser::parse_float32() { return parse_float_with<float>(parse_f32); }

PResult<Regex> Parser::parse_regex() {
  Token t = peek();
  if (t.kind.tag == TokenTag::Eof) return fail(error_at("Unexpected end of file, expected a regex", t.span).pending());
  if (t.kind.tag == TokenTag::Invalid) return fail(unexpected(t, "a regex"));
  if (t.kind.tag != TokenTag::ForwardSlash)
    return fail(error_at(cat("Unexpected token `", t.kind.display(), "`, expected a regex"), t.span));
  pop_peek();
  TRY(start_compound(t));
  return lexer_.lex_regex(t);
}

// Reads `3` as an exact count, `1..4` with both bounds, `1..` or `..4` with one and `..` with
// none. A bound not written keeps its initial value in the result.
PResult<Parser::RecurseRange> Parser::parse_recurse_range() {
  RecurseRange r;
  if (peek().kind.tag == TokenTag::Digits) {
    r.min = std::uint32_t(TRY(parse_unsigned_integer(32)));
    // The dots must touch the first number: in `1 ..4` a blank comes next, so 1 is taken as exact
    // and the rest stays unread.
    if (peek_whitespace().kind.tag != TokenTag::DotDot) {
      r.exact = true;
      return r;
    }
    next_whitespace();
  } else if (peek_whitespace().kind.tag == TokenTag::DotDot) {
    next_whitespace();
  } else {
    Token bad = next();
    // The empty text is never shown, because unexpected returns the lexer's stored error in this
    // case.
    if (bad.kind.tag == TokenTag::Invalid && lexer_.error) return fail(unexpected(bad, ""));
    return fail(error_at(cat("Unexpected token `", bad.kind.display(), "` expected an integer or .."), bad.span));
  }
  if (peek_whitespace().kind.tag == TokenTag::Digits) r.max = std::uint32_t(TRY(parse_unsigned_integer(32)));
  return r;
}

Result<Datetime> datetime(std::string_view text) {
  // Comes before the lexer is made, as offsets into the text are held in 32 bits.
  if (text.size() > MAX_SOURCE_LEN) return engine::fail(err::QueryTooLarge());
  Lexer lx(text);
  auto r = lx.lex_datetime_body();
  // A body that fails reports its own error ("2024-13-01" is a bad month);
  // leftover text matters only after a body that read cleanly.
  if (!r) return engine::fail(invalid_query(r.error(), text));
  if (!lx.reader.at_end()) {
    // The error covers the whole remainder: `2024-01-01T00:00:00Zx` is read up to offset 20, which
    // gives the span {20, 1}.
    std::uint32_t at = lx.reader.offset();
    return engine::fail(invalid_query(error_at("Trailing characters", {at, std::uint32_t(text.size()) - at}), text));
  }
  return *r;
}

}  // namespace engine::syn
