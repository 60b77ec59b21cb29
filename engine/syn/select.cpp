// SELECT, LIVE SELECT and the selection clauses they share with other
// statements.
#include "base/argon2/argon2.h"
#include "base/uuid/uuid.h"
#include "engine/sql/fmt.h"
#include "engine/sql/statement/statement.h"
#include "engine/syn/grammar.h"
#include "engine/syn/stmt_detail.h"
#include "engine/syn/stmt_steps.h"
#include "engine/syn/text.h"

namespace engine::syn {

using stmt::expect;
using stmt::peek_is;

namespace {

// One `*` anywhere in the list is enough. A statement such as `SELECT *, a` then accepts SPLIT,
// GROUP and ORDER paths that no listed field names, because the callers skip check_idiom.
bool has_all(const sql::Fields& f) {
  for (const auto& e : f.fields)
    if (std::holds_alternative<sql::Field::All>(e.v)) return true;
  return false;
}

// A built-in call compares as the path named by the function; any other
// non-path expression as a path of its text.
bool matches_path(const sql::Value& v, const sql::Idiom& path) {
  // Two paths are compared whole, and a mismatch is final: it doesn't go on to the text comparison
  // below.
  if (const auto* i = v.get_if<sql::Idiom>()) return *i == path;
  // Function names and formatted text are held against a single field name, so a longer path such
  // as `a.b` can match nothing but another path or an alias.
  if (path.parts.size() != 1) return false;
  const auto* f = std::get_if<sql::Part::Field>(&path.parts[0].v);
  if (!f) return false;
  // Arguments play no part here: the path `count` matches the call `count()` whatever stands in
  // its parentheses. Function kinds other than Normal go on to the text comparison.
  if (const auto* fn = v.get_if<sql::Function>()) {
    if (const auto* n = std::get_if<sql::Function::Normal>(&fn->v)) return n->name == f->name;
  }
  // The comparison uses the formatter's spelling, not the one typed in the query, so the field
  // name has to equal that output exactly, spaces included.
  std::string text;
  sql::Out o(text);
  sql::fmt(o, v);
  return text == f->name;
}

// Reads one checked path of SPLIT or GROUP.
template <class Item>
PResult<std::vector<Item>> parse_checked_paths(Parser& p, SelectionCheck kind, const sql::Fields& fields,
                                                Span fields_span) {
  const bool skip = has_all(fields);
  Gather<Item, 4> out;
  do {
    // Taken before the path is read, so that the error span can run from the first token of the
    // path to its last.
    Span start = p.peek().span;
    sql::Idiom path = TRY(parse_basic_idiom(p));
    // The check has to come before the move on the next line, which leaves `path` without its
    // parts.
    if (!skip) TRY(check_idiom(kind, fields, fields_span, path, start.covers(p.last_span())));
    out.emplace(std::move(path));
  } while (p.eat(TokenTag::Comma));
  return std::move(out).take();
}

// The suffixes have a fixed order: COLLATE, then NUMERIC, then the direction. In `a NUMERIC
// COLLATE`, the COLLATE is left unread for whatever parses next.
PResult<sql::Order> parse_order(Parser& p) {
  sql::Order o;
  o.value = TRY(parse_basic_idiom(p));
  o.collate = p.eat(Keyword::Collate);
  o.numeric = p.eat(Keyword::Numeric);
  // With neither word present, `direction` keeps the default that sql::Order gives it.
  if (p.eat(Keyword::Descending)) o.direction = false;
  else if (p.eat(Keyword::Ascending)) o.direction = true;
  return o;
}

// Appends to `out` instead of returning one item, since the TYPE form can yield several fetches
// from one call.
PResult<void> parse_fetch(Parser& p, std::vector<sql::Fetch>& out) {
  Token t = p.peek();
  // TYPE is only peeked at, because parse_fields has to see the keyword itself.
  if (t.kind == TokenKind(Keyword::Type)) {
    sql::Fields f = TRY(parse_fields(p));
    // Entries that aren't single expressions add nothing to `out`, and an alias isn't carried
    // over.
    for (auto& e : f.fields)
      if (auto* s = std::get_if<sql::Field::Single>(&e.v)) out.push_back(sql::Fetch{std::move(s->expr)});
    return {};
  }
  if (t.kind.tag == TokenTag::Parameter) {
    out.push_back(sql::Fetch{sql::Value(sql::Param{TRY(p.parse_param())})});
    return {};
  }
  out.push_back(sql::Fetch{sql::Value(TRY(parse_plain_idiom(p)))});
  return {};
}

// A version-4 UUID from the kernel's random source, or an error when the
// source fails: a live query never goes without its ids.
PResult<sql::Uuid> random_uuid(Span at) {
  base::uuid::Bytes16 b;
  if (auto r = base::argon2::random_bytes(b); !r) return fail(error_at(r.error(), at));
  // The masks keep the random low bits and set the fixed ones: the high half of byte 6 becomes the
  // version, so 0xAB turns into 0x4B, and the top two bits of byte 8 become the variant, so 0xFF
  // turns into 0xBF.
  b[6] = std::uint8_t((b[6] & 0x0F) | 0x40);
  b[8] = std::uint8_t((b[8] & 0x3F) | 0x80);
  return sql::Uuid(b);
}

}  // namespace

// Succeeds at the first field that matches by alias or by expression. With `SELECT a AS b`, both
// `GROUP BY a` and `GROUP BY b` pass. A `*` entry is skipped here, so callers must test has_all
// first, or a path covered by `*` alone would be refused.
PResult<void> check_idiom(SelectionCheck kind, const sql::Fields& fields, Span fields_span, const sql::Idiom& path,
                          Span path_span) {
  for (const auto& e : fields.fields) {
    const auto* s = std::get_if<sql::Field::Single>(&e.v);
    if (!s) continue;
    if ((s->alias && *s->alias == path) || matches_path(s->expr, path)) return {};
  }
  std::string_view word = kind == SelectionCheck::Split ? "split" : kind == SelectionCheck::Order ? "order" : "group";
  // The error marks two places: the path that has no match, and the field list where it was looked
  // for.
  return fail(error_at(cat("Missing ", word, " idiom `", sql::to_string(path), "` in statement selection"), path_span)
                  .with_labeled_span(fields_span, "Idiom missing here"));
}

// Without WITH, nothing is consumed and the result is empty. Once the keyword is eaten there is no
// way back, and anything but an index choice is an error. The other try_parse steps here treat
// their keyword the same way.
PResult<std::optional<sql::With>> try_parse_with(Parser& p) {
  if (!p.eat(Keyword::With)) return std::nullopt;
  Token t = p.next();
  sql::With w;
  if (t.kind == TokenKind(Keyword::NoIndex)) {
    w.v = sql::With::NoIndex{};
  } else if (t.kind == TokenKind(Keyword::No)) {
    // `NO INDEX` and `NOINDEX` end as the same value, so later code can't tell which was written.
    TRY(expect(p, Keyword::Index));
    w.v = sql::With::NoIndex{};
  } else if (t.kind == TokenKind(Keyword::Index)) {
    sql::With::Index idx;
    // The body runs before the comma test, so INDEX needs at least one name, and a trailing comma
    // makes parse_ident look for another.
    do idx.v.push_back(TRY(p.parse_ident()));
    while (p.eat(TokenTag::Comma));
    w.v = std::move(idx);
  } else {
    return fail(p.unexpected(t, "`NO`, `NOINDEX` or `INDEX`"));
  }
  return w;
}

PResult<std::optional<sql::Cond>> try_parse_condition(Parser& p) {
  if (!p.eat(Keyword::Where)) return std::nullopt;
  return sql::Cond{TRY(parse_value(p))};
}

PResult<std::optional<sql::Splits>> try_parse_split(Parser& p, const sql::Fields& fields, Span fields_span) {
  if (!p.eat(Keyword::Split)) return std::nullopt;
  // ON is optional, and whether it was there isn't recorded. BY and AT in the clauses below work
  // the same way.
  p.eat(Keyword::On);
  return sql::Splits{TRY(parse_checked_paths<sql::Split>(p, SelectionCheck::Split, fields, fields_span))};
}

PResult<std::optional<sql::Groups>> try_parse_group(Parser& p, const sql::Fields& fields, Span fields_span) {
  if (!p.eat(Keyword::Group)) return std::nullopt;
  // GROUP ALL gives an engaged but empty Groups, which must stay distinct from nullopt, meaning no
  // GROUP clause. ALL is tested before BY, so an ALL after BY goes to the path reader instead.
  if (p.eat(Keyword::All)) return sql::Groups{};
  p.eat(Keyword::By);
  return sql::Groups{TRY(parse_checked_paths<sql::Group>(p, SelectionCheck::Group, fields, fields_span))};
}

PResult<std::optional<sql::Ordering>> try_parse_orders(Parser& p, const sql::Fields& fields, Span fields_span) {
  if (!p.eat(Keyword::Order)) return std::nullopt;
  p.eat(Keyword::By);
  sql::Ordering out;
  // RAND needs its empty parentheses and stands alone: the function returns at once, so a comma
  // after `RAND()` is left unread.
  if (p.eat(Keyword::Rand)) {
    Token open = p.next();
    if (open.kind != TokenKind::open(DelimKind::Paren)) return fail(p.unexpected(open, "("));
    TRY(p.expect_closing(TokenKind::close(DelimKind::Paren), open.span));
    out.v = sql::Ordering::Random{};
    return out;
  }
  const bool skip = has_all(fields);
  Gather<sql::Order, 4> orders;
  do {
    Span start = p.recent_span();
    sql::Order o = TRY(parse_order(p));
    // The span is closed after parse_order, so it takes in the COLLATE, NUMERIC and direction
    // words as well as the path.
    if (!skip) TRY(check_idiom(SelectionCheck::Order, fields, fields_span, o.value, start.covers(p.last_span())));
    orders.push(std::move(o));
  } while (p.eat(TokenTag::Comma));
  sql::OrderList list;
  list.orders = std::move(orders).take();
  out.v = std::move(list);
  return out;
}

PResult<std::optional<sql::Limit>> try_parse_limit(Parser& p) {
  if (!p.eat(Keyword::Limit)) return std::nullopt;
  p.eat(Keyword::By);
  return sql::Limit{TRY(parse_value(p))};
}

PResult<std::optional<sql::Start>> try_parse_start(Parser& p) {
  if (!p.eat(Keyword::Start)) return std::nullopt;
  p.eat(Keyword::At);
  return sql::Start{TRY(parse_value(p))};
}

PResult<std::optional<sql::Fetchs>> try_parse_fetch(Parser& p) {
  if (!p.eat(Keyword::Fetch)) return std::nullopt;
  sql::Fetchs out;
  // One round can add several entries, so the list is handed down to be appended to.
  do TRY(parse_fetch(p, out.v));
  while (p.eat(TokenTag::Comma));
  return out;
}

PResult<std::optional<sql::Version>> try_parse_version(Parser& p) {
  if (!p.eat(Keyword::Version)) return std::nullopt;
  return sql::Version{TRY(parse_value_current(p))};
}

PResult<std::optional<sql::Timeout>> try_parse_timeout(Parser& p) {
  if (!p.eat(Keyword::Timeout)) return std::nullopt;
  // Takes a duration literal, not an expression, unlike LIMIT and START.
  return sql::Timeout{TRY(p.parse_duration())};
}

// Returns a plain optional because nothing here can fail: both keywords are merely eaten if
// present.
std::optional<sql::Explain> try_parse_explain(Parser& p) {
  if (!p.eat(Keyword::Explain)) return std::nullopt;
  return sql::Explain{p.eat(Keyword::Full)};
}

// Starts after the SELECT keyword. Clauses are tried once each in a fixed order, so one out of
// place isn't an error here: in `SELECT * FROM a LIMIT 1 WHERE b` the WHERE stays unread, and the
// caller has to deal with it.
PResult<base::Box<sql::SelectStatement>> parse_select(Parser& p) {
  base::Box<sql::SelectStatement> box;
  sql::SelectStatement& s = *box;
  Span start = p.peek().span;
  s.expr = TRY(parse_fields(p));
  // Has to be taken before OMIT is read, or the label in check_idiom's error would cover the OMIT
  // list too.
  Span fields_span = start.covers(p.last_span());
  if (p.eat(Keyword::Omit)) s.omit = sql::Idioms{TRY(parse_idiom_list(p))};
  TRY(expect(p, Keyword::From));
  s.only = p.eat(Keyword::Only);
  do s.what.v.push_back(TRY(parse_table_value(p)));
  while (p.eat(TokenTag::Comma));
  // Just a shortcut: at a non-keyword token each later step would find nothing anyway. The same
  // test is repeated between groups of clauses.
  if (!stmt::clause_ahead(p)) return box;
  s.with = TRY(try_parse_with(p));
  s.cond = TRY(try_parse_condition(p));
  if (!stmt::clause_ahead(p)) return box;
  s.split = TRY(try_parse_split(p, s.expr, fields_span));
  s.group = TRY(try_parse_group(p, s.expr, fields_span));
  s.order = TRY(try_parse_orders(p, s.expr, fields_span));
  if (!stmt::clause_ahead(p)) return box;
  // START and LIMIT may come in either order. Whichever comes first, the other is still tried
  // after it.
  if (peek_is(p, Keyword::Start)) {
    s.start = TRY(try_parse_start(p));
    s.limit = TRY(try_parse_limit(p));
  } else {
    s.limit = TRY(try_parse_limit(p));
    s.start = TRY(try_parse_start(p));
  }
  if (!stmt::clause_ahead(p)) return box;
  s.fetch = TRY(try_parse_fetch(p));
  if (!stmt::clause_ahead(p)) return box;
  s.version = TRY(try_parse_version(p));
  s.timeout = TRY(try_parse_timeout(p));
  s.parallel = p.eat(Keyword::Parallel);
  s.tempfiles = p.eat(Keyword::TempFiles);
  s.explain = try_parse_explain(p);
  return box;
}

// LIVE is already consumed, so SELECT comes next. Of the clauses above, WHERE and FETCH are the
// ones accepted, and there is a single source, a parameter or a table name.
PResult<sql::LiveStatement> parse_live(Parser& p) {
  TRY(expect(p, Keyword::Select));
  sql::Fields expr;
  bool diff = false;
  // With DIFF there is no field list, and `expr` stays default-built.
  if (p.eat(Keyword::Diff)) diff = true;
  else expr = TRY(parse_fields(p));
  TRY(expect(p, Keyword::From));
  sql::Value what;
  if (peek_is(p, TokenTag::Parameter)) what = sql::Param{TRY(p.parse_param())};
  else what = sql::Table{TRY(p.parse_ident())};
  auto cond = TRY(try_parse_condition(p));
  auto fetch = TRY(try_parse_fetch(p));
  sql::LiveStatement s;
  // The two ids are drawn separately, and not until the whole statement has been read, so text
  // with a syntax error uses no random bytes. Parsing the same text twice gives different ids.
  s.id = TRY(random_uuid(p.last_span()));
  s.node = TRY(random_uuid(p.last_span()));
  s.expr = std::move(expr);
  s.diff = diff;
  s.what = std::move(what);
  s.cond = std::move(cond);
  s.fetch = std::move(fetch);
  return s;
}

}  // namespace engine::syn
