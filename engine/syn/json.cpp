/*
 * Picks a reader from the first token of each value. Arrays and objects call parse_json again for
 * their members, and whatever matches no other form is tried as a record id.
 */
#include "engine/syn/json.h"

#include "engine/syn/grammar.h"
#include "engine/syn/record_id.h"
#include "engine/syn/value_steps.h"

namespace engine::syn {
namespace {


// Expects the `[` to be consumed, with its span in `open` for the error on a missing `]`. Checking
// for the close before each element admits `[]` and `[1,]`.
PResult<sql::Value> json_array(Parser& p, Span open) {
  sql::Array out;
  while (true) {
    if (p.eat(kCloseBracket)) break;
    out.push_back(TRY(parse_json(p)));
    if (p.eat(TokenTag::Comma)) continue;
    TRY(p.expect_closing(kCloseBracket, open));
    break;
  }
  return sql::Value(std::move(out));
}

PResult<sql::Value> json_object(Parser& p, Span open) {
  sql::Object out;
  while (true) {
    if (p.eat(kCloseBrace)) break;
    std::string key = TRY(parse_object_key(p));
    TRY(expect_token(p, TokenTag::Colon, ":"));
    sql::Value v = TRY(parse_json(p));
    // A repeated key overwrites the earlier value, so `{a: 1, a: 2}` keeps 2.
    out.insert_or_assign(std::move(key), std::move(v));
    if (p.eat(TokenTag::Comma)) continue;
    TRY(p.expect_closing(kCloseBrace, open));
    break;
  }
  return sql::Value(std::move(out));
}

}  // namespace

PResult<sql::Value> parse_json(Parser& p) {
  // JSON takes no nesting budget; the stack check alone bounds its depth,
  // failing with the depth error instead of running out of stack.
  TRY(p.check_stack());
  Token t = p.peek();
  switch (t.kind.tag) {
    case TokenTag::Keyword:
      if (t.kind == TokenKind(Keyword::True) || t.kind == TokenKind(Keyword::False)) {
        p.pop_peek();
        return sql::Value(t.kind == TokenKind(Keyword::True));
      }
      if (t.kind == TokenKind(Keyword::Null)) {
        p.pop_peek();
        return sql::Value(sql::Null{});
      }
      // Other keywords are not an error yet: they leave the switch and may still be read as a
      // table name.
      break;
    case TokenTag::Operator:
      if (t.kind != TokenKind(OperatorKind::Add) && t.kind != TokenKind(OperatorKind::Subtract)) break;
      [[fallthrough]];
    case TokenTag::Digits:
      // The token is consumed before lexing goes on, so it is handed over for its text and
      // position to stay known.
      p.pop_peek();
      return lex_numeric_value(p, t);
    case TokenTag::Glued:
      // A glued token was already merged by earlier lookahead. The parse functions consume it
      // themselves, so nothing is popped here.
      if (t.kind == TokenKind(GluedKind::Duration)) return sql::Value(TRY(p.parse_duration()));
      if (t.kind == TokenKind(GluedKind::Strand)) return sql::Value(sql::Strand(TRY(p.parse_strand())));
      break;
    case TokenTag::Qoute:
      if (t.kind == TokenKind(QuoteKind::Plain) || t.kind == TokenKind(QuoteKind::PlainDouble))
        return sql::Value(sql::Strand(TRY(p.parse_strand())));
      break;
    case TokenTag::OpenDelim:
      if (t.kind == TokenKind::open(DelimKind::Bracket)) {
        p.pop_peek();
        return json_array(p, t.span);
      }
      if (t.kind == TokenKind::open(DelimKind::Brace)) {
        p.pop_peek();
        return json_object(p, t.span);
      }
      break;
    default:
      break;
  }
  // Every break above ends here with its token still unread. It must be a name, the table of a
  // record id; otherwise parse_ident reports the error.
  std::string tb = TRY(p.parse_ident());
  return sql::Value(TRY(parse_thing_with_table(p, std::move(tb))));
}

Result<sql::Value> json(std::string_view text) { return parse_entry(text, true, parse_json); }

}  // namespace engine::syn
