/*
 * Turns path text such as `a.b[*]->knows` into a list of parts. The entry readers take the first
 * part themselves and hand the list to parts_loop, which appends parts until it peeks a token that
 * can't continue a path; that token stays unread for the caller. Brackets, dots and arrows each
 * have their own reader, and those for recursions and destructurings call the loop again for the
 * paths inside them. Only the value form of the loop may give an edges value instead of a path.
 * The basic and local readers run a smaller loop of their own.
 */
#include "engine/sql/clause.h"
#include "engine/syn/expr.h"
#include "engine/syn/grammar.h"
#include "engine/syn/stmt_steps.h"
#include "engine/syn/text.h"

namespace engine::syn {
namespace {

using sql::Part;
using sql::Value;


// Keywords count as names here, so a graph step or an aliased path may start with one; parse_ident
// then reads the token.
bool is_ident_like(Token t) { return t.kind.tag == TokenTag::Identifier || t.kind.is_keyword_like(); }

Part graph_part(sql::Graph g) { return Part{Part::Graph{sql::Box<sql::Graph>(std::move(g))}}; }

// At a `<`: the direction when `-` or `->` follows with no blank, both
// consumed; nothing (and nothing consumed) otherwise.
std::optional<sql::Dir> eat_left_arrow(Parser& p) {
  const Span lt = p.peek().span;
  Token n = p.peek_whitespace1();
  // The arrow must be written without a blank. For `< -knows` nothing is consumed: parts_loop then
  // ends the path before `<`, while parse_plain_idiom reports an error.
  if (n.span.offset != lt.end()) return std::nullopt;
  sql::Dir d;
  // `<-` arrives as `<` and a minus, but `<->` as `<` and a whole `->` token, so the second token
  // alone tells the direction.
  if (n.kind == TokenKind(OperatorKind::Subtract)) d = sql::Dir::In;
  else if (n.kind.tag == TokenTag::ArrowRight) d = sql::Dir::Both;
  else return std::nullopt;
  // Both tokens go only once the direction is known, which keeps the promise that a failed match
  // consumes nothing.
  p.pop_peek();
  p.next_whitespace();
  return d;
}

SyntaxError dotdot_in_idiom(Parser& p) {
  // The loop has only peeked the `..`, so the label lands on the token consumed before it: column
  // 1 for `a..b`.
  return SyntaxError("Unexpected token `..` expected and idiom")
      .with_labeled_span(p.last_span(), "Did you maybe intent to use the flatten operator `...`");
}

// The loop of path parts after `parts`; `value` decides whether graph
// steps may turn a record id into an edges value (then the result; else
// the idiom is the parts gathered).
PResult<std::optional<Value>> parts_loop(Parser& p, PartList& parts, bool value) {
  // Recursions and destructurings re-enter this loop for their inner paths, so every entry checks
  // the stack.
  TRY(p.check_stack());
  while (true) {
    Token t = p.peek();
    std::optional<sql::Dir> dir;
    switch (t.kind.tag) {
      case TokenTag::OpenDelim:
        // Of the opening delimiters only `[` continues a path; a `(` or `{` ends it and is left
        // for the caller.
        if (t.kind != kOpenBracket) return std::nullopt;
        p.pop_peek();
        parts.push(TRY(parse_bracket_part(p, t.span)));
        continue;
      case TokenTag::LeftChefron:
        dir = eat_left_arrow(p);
        // A `<` that heads no arrow is not an error here: it ends the path, as in a comparison `a
        // < b`.
        if (!dir) return std::nullopt;
        break;
      case TokenTag::Question:
        p.pop_peek();
        parts.emplace(Part::Optional{});
        continue;
      case TokenTag::ArrowRight:
        p.pop_peek();
        dir = sql::Dir::Out;
        break;
      case TokenTag::Dot:
        p.pop_peek();
        parts.push(TRY(parse_dot_part(p)));
        continue;
      case TokenTag::DotDot:
        return fail(dotdot_in_idiom(p));
      case TokenTag::DotDotDot:
        p.pop_peek();
        parts.emplace(Part::Flatten{});
        continue;
      default:
        return std::nullopt;
    }
    // Only the arrow cases reach this point, each with `dir` set; the others have continued or
    // returned.
    sql::Graph g = TRY(parse_graph_part(p, *dir));
    const sql::Thing* from = nullptr;
    // An edges value is built from a direction, a record id and tables alone. A step with a
    // condition, an alias or a clause would lose it, so `person:one->(likes WHERE x)` stays a
    // start value and a graph part.
    const bool plain = !g.cond && !g.alias && !g.split && !g.group && !g.order && !g.limit && !g.start;
    // The record id must be the sole part so far, so only the first step after it can become
    // edges. In `person:one->likes->person` the list restarts with an edges value, which holds no
    // record id, and the second step is pushed as a graph part.
    if (value && parts.size() == 1 && plain) {
      if (const auto* s = std::get_if<Part::Start>(&parts[0].v)) from = s->v.get_if<sql::Thing>();
      else if (const auto* v = std::get_if<Part::Value>(&parts[0].v)) from = v->v.get_if<sql::Thing>();
    }
    if (!from) {
      parts.push(graph_part(std::move(g)));
      continue;
    }
    // A record id and one plain step: the edges out of that record.
    Value edges(sql::Edges{g.dir, *from, std::move(g.what)});
    // With nothing after it the edges value is the whole result: `person:one->likes` gives edges,
    // but `person:one->likes.name` gives a path that starts with them.
    if (!peek_continues_idiom(p)) return edges;
    // `from` points into parts[0], so the record id has to be copied into `edges` before the list
    // is cleared.
    parts.clear();
    parts.emplace(Part::Start{std::move(edges)});
  }
}

// After `.{` (the `{` at `open`): the destructuring entries up to `}`.
PResult<Part> parse_destructure(Parser& p, Span open) {
  std::vector<sql::DestructurePart> list;
  while (true) {
    // Testing for `}` before each entry admits both `{}` and a trailing comma, as in `{ x, }`.
    if (p.eat(TokenKind::close(DelimKind::Brace))) return Part{Part::Destructure{std::move(list)}};
    std::string name = TRY(p.parse_ident());
    if (p.eat(TokenTag::Dot)) {
      // Kept for the error message, since parse_dot_part consumes this token.
      Token after = p.peek();
      Part part = TRY(parse_dot_part(p));
      // The dot reader accepts more than an entry may hold. Only `y.*` and `y.{ ... }` pass; a
      // field, method, recursion or `@` is rejected after it has been read.
      if (std::holds_alternative<Part::All>(part.v)) {
        list.push_back({sql::DestructurePart::All{std::move(name)}});
      } else if (auto* d = std::get_if<Part::Destructure>(&part.v)) {
        list.push_back({sql::DestructurePart::Destructure{std::move(name), std::move(d->parts)}});
      } else {
        return fail(error_at(cat("Unexpected token `", after.kind.display(), "` expected a `*` or a destructuring"),
                             p.last_span()));
      }
    } else if (p.eat(TokenTag::Colon)) {
      Token t = p.peek();
      PartList path;
      // An aliased path needs a first part of its own, a name or a graph step, before the loop can
      // extend it: `z: q.r` gives Field(q), then Field(r).
      if (is_ident_like(t)) {
        path.emplace(Part::Field{TRY(p.parse_ident())});
      } else if (t.kind.tag == TokenTag::ArrowRight) {
        p.pop_peek();
        path.push(graph_part(TRY(parse_graph_part(p, sql::Dir::Out))));
      } else if (auto dir = t.kind.tag == TokenTag::LeftChefron ? eat_left_arrow(p) : std::nullopt) {
        path.push(graph_part(TRY(parse_graph_part(p, *dir))));
      } else {
        if (t.kind.tag == TokenTag::Invalid) return fail(p.unexpected(t, ""));
        return fail(error_at(
            cat("Unexpected token `", t.kind.display(), "` expected an identifier, `->`, `<-` or `<->`"),
            p.recent_span()));
      }
      // With `value` false the loop never returns a value, so its result is dropped and `path`
      // holds everything.
      TRY(parts_loop(p, path, false));
      list.push_back({sql::DestructurePart::Aliased{std::move(name), sql::Idiom(std::move(path).take())}});
    } else {
      list.push_back({sql::DestructurePart::Field{std::move(name)}});
    }
    if (!p.eat(TokenTag::Comma)) {
      TRY(p.expect_closing(TokenKind::close(DelimKind::Brace), open));
      return Part{Part::Destructure{std::move(list)}};
    }
  }
}

// After `.{` (the `{` at `open`): a recursion or a destructuring.
PResult<Part> parse_brace_part(Parser& p, Span open) {
  TRY(p.check_stack());
  Token t = p.peek();
  // Digits, `..` or `*` select a recursion, anything else a destructuring. `{*}` therefore goes to
  // the range reader, which refuses it.
  if (t.kind.tag != TokenTag::DotDot && t.kind.tag != TokenTag::Digits && t.kind.tag != TokenTag::Star)
    return parse_destructure(p, open);
  Parser::RecurseRange r = TRY(p.parse_recurse_range());
  TRY(p.expect_closing(TokenKind::close(DelimKind::Brace), open));
  // An exact `{2}` becomes Fixed with the depth taken from `min`, which must be set when `exact`
  // is. `{1..3}` keeps both bounds, and `{1..}` leaves `max` empty.
  sql::Recurse depth = r.exact ? sql::Recurse{sql::Recurse::Fixed{*r.min}} : sql::Recurse{sql::Recurse::Range{r.min, r.max}};
  std::optional<sql::Idiom> path;
  if (Token paren = p.peek(); paren.kind == kOpenParen) {
    p.pop_peek();
    // The inner path starts with no parts, so it opens with a step rather than a bare name:
    // `(.friends)` or `(->knows)`.
    PartList inner;
    TRY(parts_loop(p, inner, false));
    TRY(p.expect_closing(TokenKind::close(DelimKind::Paren), paren.span));
    path = sql::Idiom(std::move(inner).take());
  }
  return Part{Part::Recurse{std::move(depth), std::move(path)}};
}

// Inside the brackets of a basic path: `*`, `$` or a number.
PResult<Part> basic_index(Parser& p) {
  Token t = p.peek();
  if (t.kind.tag == TokenTag::Star) {
    p.pop_peek();
    return Part{Part::All{}};
  }
  if (t.kind.tag == TokenTag::Dollar) {
    p.pop_peek();
    return Part{Part::Last{}};
  }
  // A number may show up as raw digits, as a number already glued by lookahead, or behind a plus
  // sign; parse_number takes all three, so `[+1]` gives index 1.
  if (t.kind.tag == TokenTag::Digits || t.kind == TokenKind(GluedKind::Number) ||
      t.kind == TokenKind(OperatorKind::Add))
    return Part{Part::Index{to_sql_number(TRY(p.parse_number()))}};
  if (t.kind == TokenKind(OperatorKind::Subtract)) {
    // A minus directly before digits gets a message of its own, labelled over both tokens. With a
    // blank, as in `[- 1]`, the general error below applies.
    Token n = p.peek_whitespace1();
    if (n.kind.tag == TokenTag::Digits && n.span.offset == t.span.end())
      return fail(SyntaxError("Unexpected token `-` expected $, *, or a number")
                      .with_labeled_span(t.span.covers(n.span), "an index can't be negative"));
  }
  return fail(p.unexpected(t, "$, * or a number"));
}

}  // namespace

// The caller's list is moved from, so it must not be read afterwards.
PResult<sql::Idiom> parse_idiom_parts(Parser& p, PartList& parts) {
  TRY(parts_loop(p, parts, false));
  return sql::Idiom(std::move(parts).take());
}

PResult<Value> parse_remaining_value_idiom(Parser& p, PartList& parts) {
  // When the loop yields edges, they replace the gathered parts, which are then left unused.
  if (auto edges = TRY(parts_loop(p, parts, true))) return std::move(*edges);
  return Value(sql::Idiom(std::move(parts).take()));
}

PResult<Part> parse_dot_part(Parser& p) {
  Token t = p.peek();
  if (t.kind.tag == TokenTag::Star) {
    p.pop_peek();
    return Part{Part::All{}};
  }
  if (t.kind.tag == TokenTag::At) {
    p.pop_peek();
    return Part{Part::RepeatRecurse{}};
  }
  if (t.kind == kOpenBrace) {
    p.pop_peek();
    return parse_brace_part(p, t.span);
  }
  std::string name = TRY(p.parse_ident());
  // A `(` after the name makes it a method call, even across a blank: `a.len ()` equals `a.len()`.
  if (Token paren = p.peek(); paren.kind == kOpenParen) {
    p.pop_peek();
    auto args = TRY(parse_call_args(p, paren.span));
    return Part{Part::Method{std::move(name), std::move(args)}};
  }
  return Part{Part::Field{std::move(name)}};
}

// Expects the `[` to be consumed already; `open` is its span, used to point at it when the `]` is
// missing.
PResult<Part> parse_bracket_part(Parser& p, Span open) {
  Token t = p.peek();
  Part part;
  if (t.kind == TokenKind(Keyword::Where) || t.kind.tag == TokenTag::Question) {
    p.pop_peek();
    part.v = Part::Where{TRY(parse_value(p))};
  } else if (t.kind.tag == TokenTag::Star) {
    p.pop_peek();
    part.v = Part::All{};
  } else if (t.kind.tag == TokenTag::Dollar) {
    // Only a lone `$` means the last element. A parameter such as `$i` is a different token and is
    // read as a value below.
    p.pop_peek();
    part.v = Part::Last{};
  } else {
    Value v = TRY(parse_value_current(p));
    // Only a value that is already a number becomes an index. `[1 + 1]` is not folded and stays a
    // value part.
    if (v.is_number()) part.v = Part::Index{v.as_number()};
    else part.v = Part::Value{std::move(v)};
  }
  TRY(p.expect_closing(TokenKind::close(DelimKind::Bracket), open));
  return part;
}

PResult<sql::Graph> parse_graph_part(Parser& p, sql::Dir dir) {
  sql::Graph g;
  g.dir = dir;
  // `->?` and `->(?)` are one step (any table, every field): they read back
  // the same way.
  g.expr.fields.push_back(sql::Field{sql::Field::All{}});
  Token t = p.peek();
  if (is_ident_like(t)) {
    // A bare name is a complete step; several tables, conditions and clauses need the parentheses.
    g.what.push_back(sql::Table{TRY(p.parse_ident())});
    return g;
  }
  if (t.kind.tag == TokenTag::Question) {
    // An empty `what` stands for any table.
    p.pop_peek();
    return g;
  }
  if (t.kind != kOpenParen) return fail(p.unexpected(t, "`?`, `(` or an identifier"));
  p.pop_peek();
  Token first = p.peek();
  if (first.kind.tag == TokenTag::Question) {
    p.pop_peek();
  } else if (is_ident_like(first)) {
    // Each comma demands another name, so `(x,)` fails. `?` takes no list at all, and `(?, x)`
    // fails at its comma.
    do {
      g.what.push_back(sql::Table{TRY(p.parse_ident())});
    } while (p.eat(TokenTag::Comma));
  } else {
    return fail(p.unexpected(first, "`?` or an identifier"));
  }
  // The order is fixed from here to the alias. In `(x LIMIT 1 WHERE y)` no reader is left for
  // WHERE, so the check for `)` reports it.
  if (p.eat(Keyword::Where)) g.cond = sql::Cond{TRY(parse_value(p))};
  // The selection clauses a step's text may hold, in the order it writes
  // them; the step selects every field, so no path is checked.
  const Span none = p.recent_span();
  g.split = TRY(try_parse_split(p, g.expr, none));
  g.group = TRY(try_parse_group(p, g.expr, none));
  g.order = TRY(try_parse_orders(p, g.expr, none));
  g.limit = TRY(try_parse_limit(p));
  g.start = TRY(try_parse_start(p));
  if (p.eat(Keyword::As)) g.alias = TRY(parse_plain_idiom(p));
  TRY(p.expect_closing(TokenKind::close(DelimKind::Paren), t.span));
  return g;
}

// Reads a path that starts with a name or an arrow; it has no case for a record id or another
// value as the start.
PResult<sql::Idiom> parse_plain_idiom(Parser& p) {
  Token t = p.peek();
  PartList parts;
  if (t.kind.tag == TokenTag::ArrowRight) {
    p.pop_peek();
    parts.push(graph_part(TRY(parse_graph_part(p, sql::Dir::Out))));
  } else if (t.kind.tag == TokenTag::LeftChefron) {
    auto dir = eat_left_arrow(p);
    if (!dir) return fail(error_at("Unexpected token `<`, expected either `<-` `<->` or `->`", t.span));
    parts.push(graph_part(TRY(parse_graph_part(p, *dir))));
  } else {
    parts.emplace(Part::Field{TRY(p.parse_ident())});
  }
  return parse_idiom_parts(p, parts);
}

PResult<std::vector<sql::Idiom>> parse_idiom_list(Parser& p) {
  Gather<sql::Idiom, 4> out;
  do {
    out.push(TRY(parse_plain_idiom(p)));
  } while (p.eat(TokenTag::Comma));
  return std::move(out).take();
}

PResult<sql::Fields> parse_fields(Parser& p) {
  Gather<sql::Field, 4> list;
  auto single = [&p, &list]() -> PResult<void> {
    sql::Value expr = TRY(parse_value(p));
    std::optional<sql::Idiom> alias;
    // The alias is a full path, so `a + 1 AS x.y` gives it two parts.
    if (p.eat(Keyword::As)) alias = TRY(parse_plain_idiom(p));
    list.emplace(sql::Field::Single{std::move(expr), std::move(alias)});
    return {};
  };
  sql::Fields f;
  if (p.eat(Keyword::Value)) {
    // VALUE takes exactly one expression, so a comma after it is left unread.
    TRY(single());
    f.value_only = true;
  } else {
    do {
      // `*` takes no alias: in `* AS x` the reader stops before AS.
      if (p.eat(TokenTag::Star)) list.emplace(sql::Field::All{});
      else TRY(single());
    } while (p.eat(TokenTag::Comma));
  }
  f.fields = std::move(list).take();
  return f;
}

// This loop knows only dots and brackets holding `*`, `$` or a number, so graph steps, `?`, `...`
// and filters can't follow directly. The dot reader is the shared one.
PResult<sql::Idiom> parse_basic_idiom(Parser& p) {
  PartList parts;
  parts.emplace(Part::Field{TRY(p.parse_ident())});
  while (true) {
    Token t = p.peek();
    if (t.kind.tag == TokenTag::Dot) {
      p.pop_peek();
      parts.push(TRY(parse_dot_part(p)));
    } else if (t.kind == kOpenBracket) {
      p.pop_peek();
      parts.push(TRY(basic_index(p)));
      TRY(p.expect_closing(TokenKind::close(DelimKind::Bracket), t.span));
    } else {
      return sql::Idiom(std::move(parts).take());
    }
  }
}

PResult<sql::Idiom> parse_local_idiom(Parser& p) {
  sql::Idiom i = TRY(parse_basic_idiom(p));
  if (!p.eat(TokenTag::DotDotDot)) return i;
  Token n = p.peek();
  // Only `.` and `[` could extend a basic path, so only they are rejected after the flatten; other
  // tokens are the caller's. `a....b` splits into `...` and `.`, and fails here.
  if (n.kind.tag == TokenTag::Dot || n.kind == kOpenBracket)
    return fail(SyntaxError("Unexpected token `...` expected a local idiom to end.")
                    .with_labeled_span(n.span, "Flattening can only be done at the end of a local idiom"));
  i.parts.push_back(Part{Part::Flatten{}});
  return i;
}

PResult<std::vector<Value>> parse_what_list(Parser& p) {
  std::vector<Value> out;
  do {
    out.push_back(TRY(parse_target_value(p)));
  } while (p.eat(TokenTag::Comma));
  return out;
}

Result<sql::Idiom> idiom(std::string_view text) {
  return parse_entry(text, true, [](Parser& p) { return parse_plain_idiom(p); });
}

}  // namespace engine::syn
