/*
 * Parses what follows an opening `{`, which may be an object, a block of statements or an object
 * whose first key leads to the geometry parsers. parse_object_like decides by looking at no more
 * than two tokens before it consumes a key. The object and block readers here go on through the
 * matching `}`, and carry the span of the opening brace along so that an error about a missing one
 * can point back to it.
 */
#include "engine/sql/statement/statement.h"
#include "engine/syn/geometry_literal.h"
#include "engine/syn/grammar.h"
#include "engine/syn/value_steps.h"

namespace engine::syn {
namespace {

// The entries up to `}`, read into the object that holds them.
PResult<void> read_entries(Parser& p, sql::Object& entries, Span open) {
  // Testing for `}` at the top of the loop accepts both `{}` and a trailing comma: in `{a: 1,}`
  // the comma leads back here, where the brace ends the object.
  while (true) {
    if (p.eat(kCloseBrace)) return {};
    std::string key = TRY(parse_object_key(p));
    TRY(expect_token(p, TokenTag::Colon, ":"));
    sql::Value v = TRY(parse_expression(p, 0));
    // A repeated key keeps its last value: `{a: 1, a: 2}` ends with `a` as 2.
    entries.insert_or_assign(std::move(key), std::move(v));
    if (p.eat(TokenTag::Comma)) continue;
    return p.expect_closing(kCloseBrace, open);
  }
}

// The value of `key`, its `:` read, then the rest of the entries.
PResult<void> read_from_key(Parser& p, std::string&& key, sql::Object& entries, Span open) {
  sql::Value v = TRY(parse_expression(p, 0));
  entries.insert_or_assign(std::move(key), std::move(v));
  if (p.eat(TokenTag::Comma)) return read_entries(p, entries, open);
  return p.expect_closing(kCloseBrace, open);
}
}  // namespace

PResult<sql::Value> parse_object_like(Parser& p, Span open) {
  Token t = p.peek();
  if (t.kind == kCloseBrace) {
    p.pop_peek();
    // An empty object holds nothing deeper and takes no guard, but with no depth left it is
    // refused just like a filled one.
    if (p.object_depth() == 0) return fail(error_at("Exceeded query recursion depth limit", t.span));
    return sql::Value(sql::Object{});
  }
  // In `{"a": 1}` the front token is just the opening quote. Gluing turns the whole key into one
  // token, so the second token is the `:` that tells an object from a block.
  Token second = TRY(p.glue_and_peek1());
  if (second.kind.tag != TokenTag::Colon) return sql::Value(TRY(parse_block(p, open)));

  // The guard is named so that it lives until this function returns, past the parsing of the
  // nested values.
  auto guard = TRY(p.enter(Budget::Object));
  std::string key = TRY(parse_object_key(p));
  // Compared by text, so `type` and `"type"` act alike. These three calls are made with the key
  // read but its `:` still unread.
  if (key == "type") return parse_object_from_type(p, open);
  if (key == "coordinates") return parse_object_from_coordinates(p, open);
  if (key == "geometries") return parse_object_from_geometries(p, open);
  TRY(expect_token(p, TokenTag::Colon, ":"));
  sql::Box<sql::Object> object(new sql::Object());
  TRY(read_from_key(p, std::move(key), *object, open));
  return sql::Value(std::move(object));
}

PResult<std::string> parse_object_key(Parser& p) {
  Token t = p.peek();
  Lexer& lx = p.lexer();
  if (t.kind.is_keyword_like()) {
    p.pop_peek();
    // The key is the source text, so a keyword keeps its spelling: `{Select: 1}` has the key
    // `Select`.
    return std::string(lx.span_str(t.span));
  }
  switch (t.kind.tag) {
    case TokenTag::Identifier: {
      p.pop_peek();
      PResult<std::string> s(std::in_place);
      if (lx.string) *s = std::move(*lx.string);
      lx.string.reset();
      return s;
    }
    case TokenTag::Qoute:
      // Quotes with another prefix, such as `d'`, are no keys and fall through to the error at the
      // end.
      if (t.kind == TokenKind(QuoteKind::Plain) || t.kind == TokenKind(QuoteKind::PlainDouble)) return p.parse_strand();
      break;
    case TokenTag::Glued:
      if (t.kind == TokenKind(GluedKind::Strand)) return p.parse_strand();
      if (t.kind == TokenKind(GluedKind::Number)) {
        // The key is the literal as written; its value is of no use here.
        (void)p.parse_number();
        return std::string(lx.span_str(t.span));
      }
      break;
    case TokenTag::Digits: {
      p.pop_peek();
      // lex_number reads on from the lexer's position, which follows these digits only if no later
      // token has been lexed.
      if (lx.last_offset != t.span.end())
        return fail(error_at("The start token given to compound was not the last token consumed.", t.span));
      TRY(lx.lex_number(t));
      return std::string(lx.span_str({t.span.offset, lx.last_offset - t.span.offset}));
    }
    default:
      break;
  }
  return fail(p.unexpected(t, "an object key"));
}

// Here the `:` after `key` has already been read, and `entries` may hold earlier entries, which
// are kept.
PResult<sql::Object> parse_object_from_key(Parser& p, std::string key, sql::Object entries, Span open) {
  TRY(read_from_key(p, std::move(key), entries, open));
  return entries;
}

PResult<sql::Object> parse_object(Parser& p, sql::Object entries, Span open) {
  TRY(read_entries(p, entries, open));
  return entries;
}

PResult<sql::Block> parse_block(Parser& p, Span open) {
  Gather<sql::BlockEntry, 4> entries;
  while (true) {
    // Runs of semicolons count as nothing, so `{;;}` is an empty block.
    while (p.eat(TokenTag::SemiColon)) {
    }
    if (p.eat(kCloseBrace)) break;
    // The entry is filled in place. If it fails, the early return destroys `entries` and with it
    // what was read so far.
    TRY(parse_block_entry(p, entries.emplace()));
    if (p.eat(TokenTag::SemiColon)) continue;
    TRY(p.expect_closing(kCloseBrace, open));
    break;
  }
  return sql::Block{std::move(entries).take()};
}

}  // namespace engine::syn
