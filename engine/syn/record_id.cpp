#include "engine/syn/record_id.h"

#include "engine/syn/grammar.h"
#include "engine/syn/text.h"

namespace engine::syn {
namespace {

// The expected-token error where white space is a token of its own.
SyntaxError unexpected_here(Parser& p, Token t, std::string_view what) {
  if (t.kind.tag == TokenTag::WhiteSpace)
    return error_at(cat("Unexpected whitespace, expected token ", what, " to continue"), t.span);
  return p.unexpected(t, what);
}

// Digits read as a signed integer key, or kept as text when out of range.
sql::Id integer_key(std::string_view digits) {
  if (auto v = parse_i64(digits)) return sql::Id(*v);
  return sql::Id(std::string(digits));
}

PResult<sql::Bound<sql::Id>> upper_bound(Parser& p) {
  if (p.peek_whitespace().kind == TokenKind(OperatorKind::Equal)) {
    p.next_whitespace();
    return sql::Bound<sql::Id>::included(TRY(parse_record_id_key(p)));
  }
  if (kind_starts_record_id_key(p.peek_whitespace().kind))
    return sql::Bound<sql::Id>::excluded(TRY(parse_record_id_key(p)));
  return sql::Bound<sql::Id>::unbounded();
}

PResult<sql::Thing> range_thing(std::string tb, sql::Bound<sql::Id> beg, sql::Bound<sql::Id> end) {
  // Keys are never ranges here, so building the range cannot fail.
  auto r = sql::IdRange::try_from_bounds(std::move(beg), std::move(end));
  if (!r) return fail(SyntaxError("invalid record-id range"));
  return sql::Thing{std::move(tb), sql::Id(std::move(*r))};
}

}  // namespace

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
  std::string tb = TRY(p.parse_ident());
  return parse_thing_with_table(p, std::move(tb));
}

PResult<sql::Thing> parse_thing_with_table(Parser& p, std::string tb) {
  Token t = p.next();
  if (t.kind.tag != TokenTag::Colon) return fail(p.unexpected(t, ":"));
  // Blanks after the colon are dropped here, so `person: 1` keys the number
  // 1 as `person:1` does rather than the text "1".
  p.peek();
  return sql::Thing{std::move(tb), TRY(parse_record_id_key(p))};
}

PResult<sql::Thing> parse_record_id(Parser& p, std::string tb) {
  Token colon = p.next_whitespace();
  if (colon.kind.tag != TokenTag::Colon) return fail(unexpected_here(p, colon, ":"));

  if (p.peek_whitespace().kind.tag == TokenTag::DotDot) {
    p.next_whitespace();
    auto end = TRY(upper_bound(p));
    return range_thing(std::move(tb), sql::Bound<sql::Id>::unbounded(), std::move(end));
  }
  auto beg = sql::Bound<sql::Id>::unbounded();
  if (kind_starts_record_id_key(p.peek_whitespace().kind)) {
    sql::Id key = TRY(parse_record_id_key(p));
    if (p.eat_whitespace(TokenTag::RightChefron))
      beg = sql::Bound<sql::Id>::excluded(std::move(key));
    else
      beg = sql::Bound<sql::Id>::included(std::move(key));
  }
  if (p.peek_whitespace().kind.tag == TokenTag::DotDot) {
    p.next_whitespace();
    auto end = TRY(upper_bound(p));
    return range_thing(std::move(tb), std::move(beg), std::move(end));
  }
  switch (beg.v.index()) {
    case 0:
      return sql::Thing{std::move(tb), std::move(std::get<0>(beg.v).value)};
    case 1:
      return fail(unexpected_here(p, p.peek_whitespace(), "the range operator `..`"));
    default:
      break;
  }
  Token t = p.peek_whitespace();
  if (t.kind.tag != TokenTag::Parameter) return fail(unexpected_here(p, t, "a record-id key"));
  std::string name = TRY(p.parse_param());
  return fail(SyntaxError("Unexpected token `$param` expected a record-id key")
                  .with_labeled_span(t.span, cat("Record-id's can be create from a param with `type::thing(\"", tb,
                                                 "\",$", name, ")`")));
}

PResult<sql::Id> parse_record_id_key(Parser& p) {
  Token t = p.peek_whitespace();
  Lexer& lx = p.lexer();

  if (t.kind == TokenKind(Keyword::Rand) || t.kind == TokenKind(Keyword::Ulid) || t.kind == TokenKind(Keyword::Uuid)) {
    p.pop_peek();
    if (!p.eat(TokenKind::open(DelimKind::Paren))) return sql::Id(std::string(lx.span_str(t.span)));
    Token close = p.peek();
    if (close.kind != TokenKind::close(DelimKind::Paren)) return fail(p.unexpected(close, ")"));
    p.pop_peek();
    if (t.kind == TokenKind(Keyword::Rand)) return sql::Id(sql::Gen::Rand);
    if (t.kind == TokenKind(Keyword::Ulid)) return sql::Id(sql::Gen::Ulid);
    return sql::Id(sql::Gen::Uuid);
  }

  if (t.kind == TokenKind(OperatorKind::Subtract)) {
    p.pop_peek();
    Token digits = p.next();
    if (digits.kind.tag != TokenTag::Digits) return fail(p.unexpected(digits, "a number"));
    const std::string text = "-" + std::string(lx.span_str(digits.span));
    if (lx.last_offset != digits.span.end()) return sql::Id(text);
    const std::uint32_t after = lx.reader.offset();
    auto v = lx.lex_only_integer(digits);
    if (!v) {
      // The failed read is dropped: the key is the text, and lexing resumes
      // right after the digits.
      lx.reader.backup(after);
      lx.last_offset = after;
      return sql::Id(text);
    }
    if (*v <= 9223372036854775807ull) return sql::Id(-static_cast<std::int64_t>(*v));
    if (*v == 9223372036854775808ull) return sql::Id(INT64_MIN);
    return sql::Id(text);
  }

  if (t.kind == TokenKind(OperatorKind::Add)) {
    p.pop_peek();
    Token digits = p.peek_whitespace();
    if (digits.kind.tag != TokenTag::Digits) return fail(unexpected_here(p, digits, "an integer"));
    p.pop_peek();
    Token after = p.peek_whitespace();
    if (after.kind.tag == TokenTag::Dot)
      return fail(SyntaxError("Unexpected token `.`, expected an integer")
                      .with_labeled_span(after.span, "Numeric Record-id keys can only be integers"));
    if (after.kind.tag == TokenTag::Identifier || after.kind.is_keyword_like())
      return fail(error_at(cat("Unexpected token `", after.kind.display(), "` expected an integer"),
                           t.span.covers(after.span)));
    return integer_key(lx.span_str(digits.span));
  }

  if (t.kind == TokenKind::open(DelimKind::Bracket)) {
    p.pop_peek();
    return sql::Id(TRY(parse_array_literal(p, t.span)));
  }
  if (t.kind == TokenKind::open(DelimKind::Brace)) {
    p.pop_peek();
    if (p.object_depth() == 0) return fail(error_at("Exceeded query recursion depth limit", t.span));
    auto guard = TRY(p.enter(Budget::Object));
    return sql::Id(TRY(parse_object(p, {}, t.span)));
  }

  if (t.kind == TokenKind(QuoteKind::Uuid) || t.kind == TokenKind(QuoteKind::UuidDouble) ||
      t.kind == TokenKind(GluedKind::Uuid))
    return sql::Id(TRY(p.parse_uuid()));

  if (t.kind.tag == TokenTag::Digits) {
    Token after = p.peek_whitespace1();
    if (after.kind.tag == TokenTag::Identifier || after.kind.is_keyword_like())
      return sql::Id(TRY(p.parse_lenient_ident()));
    p.pop_peek();
    return integer_key(lx.span_str(t.span));
  }

  if (t.kind.tag == TokenTag::Glued) {
    if (t.kind != TokenKind(GluedKind::Duration))
      return fail(error_at("Glueing tokens used in parsing a record id would result in inproper parsing", t.span));
    std::string_view text = lx.span_str(t.span);
    for (unsigned char c : text)
      if (c >= 0x80) return fail(error_at("Unexpected token `a duration`, expected a identifier", t.span));
    TRY(p.parse_duration());
    return sql::Id(std::string(text));
  }

  return sql::Id(TRY(p.parse_lenient_ident()));
}

PResult<sql::Thing> parse_record_string(Parser& p, bool double_quoted) {
  sql::Thing th = TRY(parse_thing(p));
  Token close = p.next_whitespace();
  if (close.kind != TokenKind(double_quoted ? QuoteKind::PlainDouble : QuoteKind::Plain))
    return fail(unexpected_here(p, close, "a strand"));
  return th;
}

Result<sql::Thing> thing(std::string_view text) { return parse_entry(text, true, parse_thing); }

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
    auto t = thing_with_range(text);
    if (!t) return std::nullopt;
    return std::move(*t);
  };
  return r;
}

}  // namespace engine::syn
