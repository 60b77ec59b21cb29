/*
 * Reads record ids, a table name with a colon and a key or key range, from tokens or from plain
 * text. Two routes lead to read_key, which recognises each form of key: read_record_id allows
 * ranges and treats blanks as tokens, while read_thing_key takes a single key and tolerates blanks
 * around the colon. The key is written straight into the id that will hold it. The order of the
 * tests in read_key matters, since the last one takes whatever is left as a name.
 */
#include "engine/syn/record_id.h"

#include "engine/syn/grammar.h"
#include "engine/syn/text.h"
#include "engine/syn/value_steps.h"

namespace engine::syn {
namespace {

// The expected-token error where white space is a token of its own.
SyntaxError unexpected_here(Parser& p, Token t, std::string_view what) {
  if (t.kind.tag == TokenTag::WhiteSpace)
    return error_at(cat("Unexpected whitespace, expected token ", what, " to continue"), t.span);
  return p.unexpected(t, what);
}

// Digits read as a signed integer key, or kept as text when out of range.
void set_integer_key(sql::Id& out, std::string_view digits) {
  // 9223372036854775807 becomes an integer key; 9223372036854775808 no longer fits and stays text.
  if (auto v = parse_i64(digits)) out.v.emplace<std::int64_t>(*v);
  else out.v.emplace<std::string>(digits);
}

// Keys are read into the record id that holds them, so a key moves once
// at most on its way into the value.
PResult<void> read_key(Parser& p, sql::Id& out);

// Runs after the `..` was consumed: `..=5` includes 5, `..5` excludes it, and a bare `..` has no
// end. Blanks count as tokens here, so a blank after the dots also means no end, and what follows
// it is left unread.
PResult<sql::Bound<sql::Id>> upper_bound(Parser& p) {
  if (p.peek_whitespace().kind == TokenKind(OperatorKind::Equal)) {
    p.next_whitespace();
    return sql::Bound<sql::Id>::included(TRY(parse_record_id_key(p)));
  }
  if (kind_starts_record_id_key(p.peek_whitespace().kind))
    return sql::Bound<sql::Id>::excluded(TRY(parse_record_id_key(p)));
  return sql::Bound<sql::Id>::unbounded();
}

PResult<void> set_range(sql::Thing& th, sql::Bound<sql::Id> beg, sql::Bound<sql::Id> end) {
  // Keys are never ranges here, so building the range cannot fail.
  auto r = sql::IdRange::try_from_bounds(std::move(beg), std::move(end));
  if (!r) return fail(SyntaxError("invalid record-id range"));
  th.id = sql::Id(std::move(*r));
  return {};
}

// The colon and key, or key range, of `th`, whose table is read.
PResult<void> read_record_id(Parser& p, sql::Thing& th) {
  Token colon = p.next_whitespace();
  if (colon.kind.tag != TokenTag::Colon) return fail(unexpected_here(p, colon, ":"));

  // No lower key, as in `person:..5`.
  if (p.peek_whitespace().kind.tag == TokenTag::DotDot) {
    p.next_whitespace();
    auto end = TRY(upper_bound(p));
    return set_range(th, sql::Bound<sql::Id>::unbounded(), std::move(end));
  }
  if (kind_starts_record_id_key(p.peek_whitespace().kind)) {
    // The key is read into `th` before it is known whether a range follows. If `..` comes next, it
    // is moved out as the lower bound and set_range puts the range in its place. `person:1>..=5`
    // thus starts after 1 and ends with 5.
    TRY(read_key(p, th.id));
    const bool excluded = p.eat_whitespace(TokenTag::RightChefron);
    if (p.peek_whitespace().kind.tag == TokenTag::DotDot) {
      p.next_whitespace();
      auto beg = excluded ? sql::Bound<sql::Id>::excluded(std::move(th.id))
                          : sql::Bound<sql::Id>::included(std::move(th.id));
      auto end = TRY(upper_bound(p));
      return set_range(th, std::move(beg), std::move(end));
    }
    // A `>` behind the key only has meaning as part of a range.
    if (excluded) return fail(unexpected_here(p, p.peek_whitespace(), "the range operator `..`"));
    return {};
  }
  // This branch always ends in an error. A parameter gets a message of its own that spells out the
  // function call to use, with the table and parameter names filled in.
  Token t = p.peek_whitespace();
  if (t.kind.tag != TokenTag::Parameter) return fail(unexpected_here(p, t, "a record-id key"));
  std::string name = TRY(p.parse_param());
  return fail(SyntaxError("Unexpected token `$param` expected a record-id key")
                  .with_labeled_span(t.span, cat("Record-id's can be create from a param with `type::thing(\"", th.tb,
                                                 "\",$", name, ")`")));
}

// The colon (white space allowed around it) and key of `th`.
PResult<void> read_thing_key(Parser& p, sql::Thing& th) {
  Token t = p.next();
  if (t.kind.tag != TokenTag::Colon) return fail(p.unexpected(t, ":"));
  // Blanks after the colon are dropped here, so `person: 1` keys the number
  // 1 as `person:1` does rather than the text "1".
  p.peek();
  return read_key(p, th.id);
}

PResult<void> read_key(Parser& p, sql::Id& out) {
  // The peek keeps blanks, so a blank that was not dropped by the caller is seen as a token.
  Token t = p.peek_whitespace();
  Lexer& lx = p.lexer();

  if (t.kind == TokenKind(Keyword::Rand) || t.kind == TokenKind(Keyword::Ulid) || t.kind == TokenKind(Keyword::Uuid)) {
    p.pop_peek();
    // Without brackets the word is an ordinary text key, copied as spelled in the source; only
    // `rand()`, `ulid()` and `uuid()` select a generator.
    if (!p.eat(TokenKind::open(DelimKind::Paren))) {
      out.v.emplace<std::string>(lx.span_str(t.span));
      return {};
    }
    Token close = p.peek();
    if (close.kind != TokenKind::close(DelimKind::Paren)) return fail(p.unexpected(close, ")"));
    p.pop_peek();
    if (t.kind == TokenKind(Keyword::Rand)) out.v.emplace<sql::Gen>(sql::Gen::Rand);
    else if (t.kind == TokenKind(Keyword::Ulid)) out.v.emplace<sql::Gen>(sql::Gen::Ulid);
    else out.v.emplace<sql::Gen>(sql::Gen::Uuid);
    return {};
  }

  if (t.kind == TokenKind(OperatorKind::Subtract)) {
    p.pop_peek();
    Token digits = p.next();
    if (digits.kind.tag != TokenTag::Digits) return fail(p.unexpected(digits, "a number"));
    std::string text = "-" + std::string(lx.span_str(digits.span));
    // The digits can only be lexed further if the lexer still stands right behind them; otherwise
    // the text with its sign is the key.
    if (lx.last_offset != digits.span.end()) {
      out.v.emplace<std::string>(std::move(text));
      return {};
    }
    const std::uint32_t after = lx.reader.offset();
    // Only the magnitude is read, as an unsigned number, so that the lowest signed value can be
    // told from one that is out of range.
    auto v = lx.lex_only_integer(digits);
    if (!v) {
      // The failed read is dropped: the key is the text, and lexing resumes
      // right after the digits.
      lx.reader.backup(after);
      lx.last_offset = after;
      out.v.emplace<std::string>(std::move(text));
    } else if (*v <= 9223372036854775807ull) {
      out.v.emplace<std::int64_t>(-static_cast<std::int64_t>(*v));
    } else if (*v == 9223372036854775808ull) {
      // This magnitude has no positive signed counterpart to negate, so the minimum is written
      // directly.
      out.v.emplace<std::int64_t>(INT64_MIN);
    } else {
      out.v.emplace<std::string>(std::move(text));
    }
    return {};
  }

  if (t.kind == TokenKind(OperatorKind::Add)) {
    p.pop_peek();
    Token digits = p.peek_whitespace();
    if (digits.kind.tag != TokenTag::Digits) return fail(unexpected_here(p, digits, "an integer"));
    p.pop_peek();
    // Looks at what touches the digits, so `+1.5` and `+5a` are refused, while the range in
    // `+1..5` passes because `..` is a token of its own. The plus sign itself is not part of the
    // key.
    Token after = p.peek_whitespace();
    if (after.kind.tag == TokenTag::Dot)
      return fail(SyntaxError("Unexpected token `.`, expected an integer")
                      .with_labeled_span(after.span, "Numeric Record-id keys can only be integers"));
    if (after.kind.tag == TokenTag::Identifier || after.kind.is_keyword_like())
      return fail(error_at(cat("Unexpected token `", after.kind.display(), "` expected an integer"),
                           t.span.covers(after.span)));
    set_integer_key(out, lx.span_str(digits.span));
    return {};
  }

  if (t.kind == TokenKind::open(DelimKind::Bracket)) {
    p.pop_peek();
    out = sql::Id(TRY(parse_array_literal(p, t.span)));
    return {};
  }
  if (t.kind == TokenKind::open(DelimKind::Brace)) {
    p.pop_peek();
    // Tested before entering the budget so that the error carries the position of the brace.
    // Arrays need no guard here, as parse_array_literal takes its own.
    if (p.object_depth() == 0) return fail(error_at("Exceeded query recursion depth limit", t.span));
    auto guard = TRY(p.enter(Budget::Object));
    out = sql::Id(TRY(parse_object(p, {}, t.span)));
    return {};
  }

  if (t.kind == TokenKind(QuoteKind::Uuid) || t.kind == TokenKind(QuoteKind::UuidDouble) ||
      t.kind == TokenKind(GluedKind::Uuid)) {
    out.v.emplace<sql::Uuid>(TRY(p.parse_uuid()));
    return {};
  }

  if (t.kind.tag == TokenTag::Digits) {
    // Looks behind the digits without consuming them, so that `1abc` can still be read as one text
    // key; digits on their own become an integer.
    Token after = p.peek_whitespace1();
    if (after.kind.tag == TokenTag::Identifier || after.kind.is_keyword_like()) {
      out.v.emplace<std::string>(TRY(p.parse_lenient_ident()));
      return {};
    }
    p.pop_peek();
    set_integer_key(out, lx.span_str(t.span));
    return {};
  }

  if (t.kind.tag == TokenTag::Glued) {
    if (t.kind != TokenKind(GluedKind::Duration))
      return fail(error_at("Glueing tokens used in parsing a record id would result in inproper parsing", t.span));
    // A key such as `1h` looks like a duration but is meant as text. The duration is parsed only
    // to consume and check it, its value is dropped, and the source text becomes the key. Units
    // with characters outside ASCII, such as `µs`, are refused.
    std::string_view text = lx.span_str(t.span);
    for (unsigned char c : text)
      if (c >= 0x80) return fail(error_at("Unexpected token `a duration`, expected a identifier", t.span));
    TRY(p.parse_duration());
    out.v.emplace<std::string>(text);
    return {};
  }

  out.v.emplace<std::string>(TRY(p.parse_lenient_ident()));
  return {};
}

}  // namespace

// Tells a range that stops at `..` from one with a further key, so it must be kept in step with
// read_key. True means only that a key may begin here: `+` qualifies, yet `+a` fails later. A
// parameter is left out, which leads read_record_id to its special message.
bool kind_starts_record_id_key(TokenKind k) {
  switch (k.tag) {
    case TokenTag::Keyword:
    case TokenTag::Algorithm:
    case TokenTag::Language:
    case TokenTag::Distance:
    case TokenTag::VectorType:
    case TokenTag::Identifier:
    case TokenTag::Digits:
      return true;
    case TokenTag::Operator:
      return k == TokenKind(OperatorKind::Add) || k == TokenKind(OperatorKind::Subtract);
    case TokenTag::OpenDelim:
      return k == TokenKind::open(DelimKind::Bracket) || k == TokenKind::open(DelimKind::Brace);
    case TokenTag::Qoute:
      return k == TokenKind(QuoteKind::Plain) || k == TokenKind(QuoteKind::PlainDouble) ||
             k == TokenKind(QuoteKind::Uuid) || k == TokenKind(QuoteKind::UuidDouble);
    case TokenTag::Glued:
      return k == TokenKind(GluedKind::Strand) || k == TokenKind(GluedKind::Uuid);
    default:
      return false;
  }
}

PResult<sql::Thing> parse_thing(Parser& p) {
  sql::Thing th{TRY(p.parse_ident()), {}};
  TRY(read_thing_key(p, th));
  return th;
}

// For callers that have already consumed the table name.
PResult<sql::Thing> parse_thing_with_table(Parser& p, std::string tb) {
  sql::Thing th{std::move(tb), {}};
  TRY(read_thing_key(p, th));
  return th;
}

PResult<sql::Value> parse_thing_value(Parser& p) {
  // The table first: a failure inside the new-expression's initializer
  // would return past its allocation and leak it.
  std::string tb = TRY(p.parse_ident());
  sql::Box<sql::Thing> th(new sql::Thing{std::move(tb), {}});
  TRY(read_thing_key(p, *th));
  return sql::Value(std::move(th));
}

// Unlike parse_thing_with_table, this accepts ranges and does not skip blanks around the colon.
PResult<sql::Thing> parse_record_id(Parser& p, std::string tb) {
  sql::Thing th{std::move(tb), {}};
  TRY(read_record_id(p, th));
  return th;
}

PResult<sql::Value> parse_record_id_value(Parser& p, std::string&& tb) {
  sql::Box<sql::Thing> th(new sql::Thing{std::move(tb), {}});
  TRY(read_record_id(p, *th));
  return sql::Value(std::move(th));
}

// Reads a key alone, without table or colon; upper_bound uses it for the end of a range.
PResult<sql::Id> parse_record_id_key(Parser& p) {
  sql::Id id;
  TRY(read_key(p, id));
  return id;
}

// The opening quote must already be consumed. Since parse_thing does the reading, a quoted record
// id takes a single key and no range.
PResult<sql::Thing> parse_record_string(Parser& p, bool double_quoted) {
  sql::Thing th = TRY(parse_thing(p));
  // Blanks count here, so one before the closing quote is an error. The closing quote must also be
  // of the same sort as the opening one.
  Token close = p.next_whitespace();
  if (close.kind != TokenKind(double_quoted ? QuoteKind::PlainDouble : QuoteKind::Plain))
    return fail(unexpected_here(p, close, "a strand"));
  return th;
}

Result<sql::Thing> thing(std::string_view text) { return parse_entry(text, true, parse_thing); }

// Goes through parse_record_id, so `person:1..5` is read as a range, which parse_thing does not
// do.
Result<sql::Thing> thing_with_range(std::string_view text) {
  return parse_entry(text, true, [](Parser& p) -> PResult<sql::Thing> {
    std::string tb = TRY(p.parse_ident());
    return parse_record_id(p, std::move(tb));
  });
}

sql::TextReaders cast_readers() {
  sql::TextReaders r;
  // The parse error is of no use to a cast and is dropped.
  r.record_id = [](std::string_view text) -> std::optional<sql::Thing> {
    // The reader with ranges is used, so a cast from text accepts key ranges as well as single
    // keys.
    auto t = thing_with_range(text);
    if (!t) return std::nullopt;
    return std::move(*t);
  };
  return r;
}

}  // namespace engine::syn
