/*
 * Reads type expressions such as `array<int | string, 5>` into kinds. parse_kind reads one kind
 * and then any alternatives after `|`; the single reader handles `any` and `option`, and the
 * concrete reader handles the rest. Literal arrays, literal objects and element types lead back to
 * parse_kind, so types nest. Two or more alternatives are merged into one either or one
 * discriminated object.
 */
#include "engine/syn/expr.h"
#include "engine/syn/grammar.h"
#include "engine/syn/text.h"

namespace engine::syn {
namespace {

using sql::Kind;
using ObjectMap = std::map<std::string, Kind, std::less<>>;

Kind literal(sql::Literal l) { return Kind(Kind::Literal{sql::Box<sql::Literal>(std::move(l))}); }

// The pointer refers into `k`, so it lasts only as long as that kind is unchanged. Null means that
// `k` is not a literal object.
const ObjectMap* literal_object(const Kind& k) {
  const auto* l = std::get_if<Kind::Literal>(&k.v);
  if (!l) return nullptr;
  const auto* o = std::get_if<sql::Literal::Object>(&l->lit->v);
  return o ? &o->fields : nullptr;
}

// Alternatives that are all literal objects with a field whose kinds differ
// pairwise become one discriminated object; anything else an either.
Kind either_or_discriminated(std::vector<Kind> kinds) {
  // These point into `kinds`, which must therefore not be moved or changed until the last use of
  // them.
  std::vector<const ObjectMap*> objects;
  for (const auto& k : kinds) {
    const ObjectMap* o = literal_object(k);
    if (!o) return Kind(Kind::Either{std::move(kinds)});
    objects.push_back(o);
  }
  // A shared key must occur in the first object too, so trying its keys is enough. They come in
  // sorted order and the first that qualifies wins. For `{ a: int, t: 'x' } | { a: int, t: 'y' }`,
  // `a` has equal kinds and is skipped, then `t` differs and is chosen.
  for (const auto& [key, first_kind] : *objects.front()) {
    bool qualifies = true;
    for (std::size_t i = 0; i < objects.size() && qualifies; ++i) {
      auto it = objects[i]->find(key);
      if (it == objects[i]->end()) {
        qualifies = false;
        break;
      }
      // Comparing with the earlier objects covers each pair once. The lookup can't miss, because
      // those objects have already been found to hold the key.
      for (std::size_t j = 0; j < i; ++j) {
        if (objects[j]->find(key)->second == it->second) {
          qualifies = false;
          break;
        }
      }
    }
    if (!qualifies) continue;
    sql::Literal::DiscriminatedObject d{key, {}};
    for (const ObjectMap* o : objects) d.objects.push_back(*o);
    return literal(sql::Literal{std::move(d)});
  }
  return Kind(Kind::Either{std::move(kinds)});
}

// More alternatives after `first`, each a concrete kind.
PResult<Kind> alternatives_after(Parser& p, Kind first) {
  // Without a `|` the kind is returned as it is, so an either built here has at least two
  // alternatives.
  if (p.peek().kind.tag != TokenTag::Vert) return first;
  std::vector<Kind> kinds;
  kinds.push_back(std::move(first));
  while (p.eat(TokenTag::Vert)) kinds.push_back(TRY(parse_concrete_kind(p)));
  return either_or_discriminated(std::move(kinds));
}

// Must stay in step with parse_literal_kind, which treats any token it doesn't recognise as an
// opening brace.
bool starts_literal(Token t) {
  switch (t.kind.tag) {
    case TokenTag::Digits:
      return true;
    case TokenTag::Operator:
      return t.kind == TokenKind(OperatorKind::Add) || t.kind == TokenKind(OperatorKind::Subtract);
    case TokenTag::OpenDelim:
      return t.kind == TokenKind::open(DelimKind::Bracket) || t.kind == TokenKind::open(DelimKind::Brace);
    case TokenTag::Qoute:
      return t.kind == TokenKind(QuoteKind::Plain) || t.kind == TokenKind(QuoteKind::PlainDouble);
    case TokenTag::Glued:
      return t.kind == TokenKind(GluedKind::Number) || t.kind == TokenKind(GluedKind::Duration) ||
             t.kind == TokenKind(GluedKind::Strand);
    default:
      return false;
  }
}

PResult<Kind> parse_literal_kind(Parser& p) {
  Token t = p.peek();
  if (t.kind.tag == TokenTag::Digits) {
    // Digits start a number or a duration: the lexer decides from what follows.
    TRY(p.glue_and_peek1());
    // Gluing replaces the peeked digits, so the token has to be peeked again before its kind is
    // tested.
    t = p.peek();
  }
  if (t.kind == TokenKind(GluedKind::Duration)) return literal({sql::Literal::Duration{TRY(p.parse_duration())}});
  // starts_literal lets through no operators but plus and minus, so any operator here is the sign
  // of a number.
  if (t.kind.tag == TokenTag::Operator || t.kind == TokenKind(GluedKind::Number))
    return literal({sql::Literal::Number{to_sql_number(TRY(p.parse_number()))}});
  if (t.kind.tag == TokenTag::Qoute || t.kind == TokenKind(GluedKind::Strand))
    return literal({sql::Literal::String{TRY(p.parse_strand())}});
  // Only `[` and `{` are left at this point, and both are consumed before their contents are read.
  p.pop_peek();
  if (t.kind == TokenKind::open(DelimKind::Bracket)) {
    sql::Literal::Array a;
    while (!p.eat(TokenKind::close(DelimKind::Bracket))) {
      a.kinds.push_back(TRY(parse_kind(p)));
      p.eat(TokenTag::Comma);
    }
    return literal({std::move(a)});
  }
  sql::Literal::Object o;
  while (!p.eat(TokenKind::close(DelimKind::Brace))) {
    std::string key = TRY(parse_object_key(p));
    Token colon = p.next();
    if (colon.kind.tag != TokenTag::Colon) return fail(p.unexpected(colon, ":"));
    // Field kinds may be any type, not just literals. A repeated key keeps the last kind given.
    o.fields.insert_or_assign(std::move(key), TRY(parse_kind(p)));
    p.eat(TokenTag::Comma);
  }
  return literal({std::move(o)});
}

// `<`, then what `item` reads separated by `|`, then `>`.
template <class Item, class T = typename std::invoke_result_t<Item&, Parser&>::value_type>
PResult<std::vector<T>> bar_list(Parser& p, Span open, Item item) {
  // The first item is read before any check for `>`, so the list is never empty on success.
  std::vector<T> out;
  do {
    out.push_back(TRY(item(p)));
  } while (p.eat(TokenTag::Vert));
  TRY(p.expect_closing(TokenTag::RightChefron, open));
  return out;
}

// After SET or ARRAY: the optional `<kind, length>`.
template <class K>
PResult<Kind> element_kind(Parser& p) {
  // The defaults describe a bare `array` or `set`: elements of any kind and no length limit.
  // `array<int, 5>` replaces the inner kind with int and sets `max` to 5.
  K k{sql::Box<Kind>(Kind(Kind::Any{})), std::nullopt};
  if (!p.eat(TokenTag::LeftChefron)) return Kind(std::move(k));
  // Taken right after the `<` was eaten, so that a missing `>` can be reported against it.
  const Span open = p.last_span();
  *k.inner = TRY(parse_kind(p));
  if (p.eat(TokenTag::Comma)) k.max = TRY(p.parse_unsigned_integer(64));
  TRY(p.expect_closing(TokenTag::RightChefron, open));
  return Kind(std::move(k));
}

}  // namespace

PResult<Kind> parse_kind(Parser& p) {
  TRY(p.check_stack());
  Kind first = TRY(parse_single_kind(p));
  // `any` and `option` take no alternatives, so a `|` after either is left unread for the caller.
  if (std::holds_alternative<Kind::Any>(first.v) || std::holds_alternative<Kind::Option>(first.v)) return first;
  return alternatives_after(p, std::move(first));
}

PResult<Kind> parse_single_kind(Parser& p) {
  Token t = p.peek();
  if (t.kind == TokenKind(Keyword::Any)) {
    p.pop_peek();
    return Kind(Kind::Any{});
  }
  if (t.kind == TokenKind(Keyword::Option)) {
    p.pop_peek();
    Token open = p.next();
    if (open.kind.tag != TokenTag::LeftChefron) return fail(p.unexpected(open, "<"));
    // The content of an option is read as concrete kinds, so `option<any>` and
    // `option<option<int>>` are refused, while `option<int | string>` holds an either.
    Kind inner = TRY(parse_concrete_kind(p));
    inner = TRY(alternatives_after(p, std::move(inner)));
    TRY(p.expect_closing(TokenTag::RightChefron, open.span));
    return Kind(Kind::Option{sql::Box<Kind>(std::move(inner))});
  }
  return parse_concrete_kind(p);
}

PResult<Kind> parse_concrete_kind(Parser& p) {
  // An option reaches this function without passing through parse_kind, so the stack is checked
  // here as well.
  TRY(p.check_stack());
  Token t = p.peek();
  // Tested before anything is consumed, because the literal reader peeks the same token again.
  if (starts_literal(t)) return parse_literal_kind(p);
  p.next();
  if (t.kind.tag == TokenTag::Keyword) {
    switch (Keyword(t.kind.payload)) {
      case Keyword::Bool:
        return Kind(Kind::Bool{});
      case Keyword::Bytes:
        return Kind(Kind::Bytes{});
      case Keyword::Datetime:
        return Kind(Kind::Datetime{});
      case Keyword::Decimal:
        return Kind(Kind::Decimal{});
      case Keyword::Duration:
        return Kind(Kind::Duration{});
      case Keyword::Float:
        return Kind(Kind::Float{});
      case Keyword::Int:
        return Kind(Kind::Int{});
      case Keyword::Number:
        return Kind(Kind::Number{});
      case Keyword::Object:
        return Kind(Kind::Object{});
      case Keyword::Point:
        return Kind(Kind::Point{});
      case Keyword::String:
        return Kind(Kind::String{});
      case Keyword::Uuid:
        return Kind(Kind::Uuid{});
      case Keyword::Null:
        return Kind(Kind::Null{});
      case Keyword::Range:
        return Kind(Kind::Range{});
      case Keyword::Function:
        return Kind(Kind::Function{});
      case Keyword::Record: {
        // A bare `record` leaves `tables` empty; `record<a | b>` lists both names.
        Kind::Record r;
        if (p.eat(TokenTag::LeftChefron)) {
          auto names = TRY(bar_list(p, p.last_span(), [](Parser& q) { return q.parse_ident(); }));
          for (auto& n : names) r.tables.push_back(sql::Table{std::move(n)});
        }
        return Kind(std::move(r));
      }
      case Keyword::Geometry: {
        Kind::Geometry g;
        if (p.eat(TokenTag::LeftChefron))
          g.types = TRY(bar_list(p, p.last_span(), [](Parser& q) { return parse_geometry_kind_name(q); }));
        return Kind(std::move(g));
      }
      case Keyword::Set:
        return element_kind<Kind::Set>(p);
      case Keyword::Array:
        return element_kind<Kind::Array>(p);
      default:
        break;
    }
  }
  // Reached by tokens that aren't keywords and by keywords that name no concrete kind. The token
  // is already consumed, so the error is built from the saved copy.
  return fail(p.unexpected(t, "a kind name"));
}

// For use after the `<` of a cast has been consumed; `open` is its span.
PResult<Kind> parse_cast_kind(Parser& p, Span open) {
  Kind k = TRY(parse_kind(p));
  TRY(p.expect_closing(TokenTag::RightChefron, open));
  return k;
}

PResult<std::string> parse_geometry_kind_name(Parser& p) {
  Token t = p.next();
  if (t.kind.tag == TokenTag::Keyword) {
    switch (Keyword(t.kind.payload)) {
      case Keyword::Feature:
      case Keyword::Line:
      case Keyword::Point:
      case Keyword::Polygon:
      case Keyword::MultiPoint:
      case Keyword::MultiLine:
      case Keyword::MultiPolygon:
      case Keyword::Collection: {
        std::string name(keyword_text(Keyword(t.kind.payload)));
        // The name comes from the keyword table and is lowered, so the result doesn't depend on
        // how the input was cased: `POINT` and `point` both give `point`.
        for (char& c : name)
          if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return name;
      }
      default:
        break;
    }
  }
  return fail(p.unexpected(t, "a geometry kind name"));
}

Result<sql::Kind> kind(std::string_view text) {
  return parse_entry(text, true, [](Parser& p) { return parse_kind(p); });
}

}  // namespace engine::syn
