// The record-writing statements: CREATE, UPDATE, UPSERT, DELETE, INSERT and
// RELATE, with the data and output clauses they share.
#include "engine/sql/statement/statement.h"
#include "engine/syn/grammar.h"
#include "engine/syn/record_id.h"
#include "engine/syn/statement_table.h"
#include "engine/syn/stmt_detail.h"
#include "engine/syn/stmt_steps.h"
#include "engine/syn/text.h"
#include "engine/syn/value_steps.h"

namespace engine::syn {

using stmt::expect;
using stmt::peek_is;

namespace {

// Reads one or more `place operator value` entries. Each comma demands another entry, so a
// trailing comma is an error. SET and ON DUPLICATE KEY UPDATE both use it.
PResult<std::vector<sql::Assignment>> parse_assignments(Parser& p) {
  Gather<sql::Assignment, 4> out;
  do {
    sql::Idiom place = TRY(parse_plain_idiom(p));
    sql::Operator op = TRY(parse_assigner(p));
    sql::Value value = TRY(parse_value(p));
    out.emplace(std::move(place), std::move(op), std::move(value));
  } while (p.eat(TokenTag::Comma));
  return std::move(out).take();
}

// The clauses after the targets of UPDATE and UPSERT, which share them.
template <class S>
PResult<base::Box<S>> parse_update_like(Parser& p) {
  base::Box<S> box;
  S& s = *box;
  // The clause order is fixed: ONLY, targets, data, WHERE, RETURN, TIMEOUT, PARALLEL. A clause
  // written out of order is not picked up here and stays unread for the caller.
  s.only = p.eat(Keyword::Only);
  s.what.v = TRY(parse_what_list(p));
  // Most statements end early, so each of these checks skips the remaining attempts when no clause
  // follows. The fields not reached keep their defaults.
  if (!stmt::clause_ahead(p)) return box;
  TRY(try_parse_data(p, s.data));
  if (!stmt::clause_ahead(p)) return box;
  s.cond = TRY(try_parse_condition(p));
  if (!stmt::clause_ahead(p)) return box;
  s.output = TRY(try_parse_output(p));
  s.timeout = TRY(try_parse_timeout(p));
  s.parallel = p.eat(Keyword::Parallel);
  return box;
}

// A path alone in a subquery value: the field list of INSERT … VALUES.
sql::Idiom* group_idiom(sql::Subquery& g) {
  // Null when the group holds a statement or a value that is not a path. The result points into
  // `g`, so callers move the path out while the group is still alive.
  auto* v = std::get_if<sql::Subquery::Value>(&g.v);
  return v ? v->v.get_if<sql::Idiom>() : nullptr;
}

SyntaxError not_an_idiom(Span group_span) {
  return SyntaxError("Invalid value, expected an idiom in INSERT VALUES statement.")
      .with_labeled_span(group_span, "Here only idioms are allowed");
}

using FieldList = Gather<sql::Idiom, 4>;

// The rows after VALUES, each as long as the field list. Each row holds
// its own paths: copies of the field list, which the last row takes.
PResult<sql::Data> parse_insert_rows(Parser& p, FieldList& fields, Span selector) {
  // `fields` is used up: earlier rows copy its paths and the last row moves them, so the caller
  // must not read the list afterwards.
  Gather<std::vector<std::pair<sql::Idiom, sql::Value>>, 4> rows;
  Gather<sql::Value, 4> values;
  bool more;
  do {
    Token open = p.next();
    if (open.kind != TokenKind::open(DelimKind::Paren)) return fail(p.unexpected(open, "("));
    // The buffer is shared by all rows, and its values were moved out by the row before.
    values.clear();
    // Counts every value, stored or not. With two fields, `(1, 2, 3)` stores two values but
    // reports that it found 3.
    std::size_t found = 0;
    for (;;) {
      sql::Value v = TRY(parse_value(p));
      // Values past the field list only count towards the message.
      if (found < fields.size()) values.push(std::move(v));
      ++found;
      if (!p.eat(TokenTag::Comma)) break;
    }
    // The row is closed before its length is judged, so that the error span can cover the whole
    // row.
    TRY(p.expect_closing(TokenKind::close(DelimKind::Paren), open.span));
    if (found != fields.size())
      return fail(error_at(cat("Invalid numbers of values to insert, found ", found,
                               " value(s) but selector requires ", fields.size(), " value(s)."),
                           open.span.covers(p.last_span()))
                      .with_labeled_span(selector, cat("This selector has ", fields.size(), " field(s)")));
    // This comma decides whether the row is the last one, and so whether the paths below are
    // copied or moved; it has to be read before the pairs are built. It also commits to another
    // `(`.
    more = p.eat(TokenTag::Comma);
    auto& pairs = rows.emplace();
    pairs.reserve(found);
    // The length check above makes `found` equal to the number of fields, so both indexes stay in
    // range.
    for (std::size_t i = 0; i < found; ++i) {
      if (more) pairs.emplace_back(fields[i], std::move(values[i]));
      else pairs.emplace_back(std::move(fields[i]), std::move(values[i]));
    }
  } while (more);
  sql::Data d;
  d.v = sql::Data::ValuesExpression{std::move(rows).take()};
  return d;
}

// Tells apart three shapes: a plain value, a field list with rows as in `(a, b) VALUES (1, 2)`,
// and a parenthesised value. The last two both start with `(`, so the content is parsed as a group
// first and reread as a field name once a comma or VALUES shows that it was one.
PResult<sql::Data> parse_insert_data(Parser& p) {
  sql::Data d;
  if (!peek_is(p, TokenKind::open(DelimKind::Paren))) {
    d.v = sql::Data::SingleExpression{TRY(parse_value(p))};
    return d;
  }
  Token open = p.next();
  // Peeked before the group is parsed, to mark where its span begins for the error label.
  Span first = p.peek().span;
  sql::Subquery group;
  {
    // The inner block ends this guard with the group, before the rest of a field list or the rows
    // are read.
    stmt::FieldsOn on(p);
    // No opening span is passed because the `(` was consumed here and is also closed here: a comma
    // may still follow the first item.
    group = TRY(parse_prime_group(p, std::nullopt));
  }
  Span group_span = first.covers(p.last_span());
  if (p.eat(TokenTag::Comma)) {
    // After a comma this can only be a field list, so a first item that is not a path is an error.
    sql::Idiom* head = group_idiom(group);
    if (!head) return fail(not_an_idiom(group_span));
    FieldList fields;
    fields.push(std::move(*head));
    do fields.push(TRY(parse_plain_idiom(p)));
    while (p.eat(TokenTag::Comma));
    TRY(p.expect_closing(TokenKind::close(DelimKind::Paren), open.span));
    TRY(expect(p, Keyword::Values));
    return parse_insert_rows(p, fields, open.span.covers(p.last_span()));
  }
  TRY(p.expect_closing(TokenKind::close(DelimKind::Paren), open.span));
  Span selector = open.span.covers(p.last_span());
  // Without VALUES the parentheses held the data itself, and the whole group becomes the value to
  // insert.
  if (!p.eat(Keyword::Values)) {
    d.v = sql::Data::SingleExpression{sql::Value(std::move(group))};
    return d;
  }
  // A single field, as in `(a) VALUES (1), (2)`; the comma branch above handles longer lists.
  sql::Idiom* head = group_idiom(group);
  if (!head) return fail(not_an_idiom(group_span));
  FieldList fields;
  fields.push(std::move(*head));
  return parse_insert_rows(p, fields, selector);
}

// `k` written directly after the token before, as in `<-`.
PResult<void> expect_joined(Parser& p, TokenKind k) {
  // Reads with blanks counting, so `< -` is refused with a message of its own rather than taken as
  // an arrow.
  Token t = p.next_whitespace();
  if (t.kind == k) return {};
  if (t.kind.tag == TokenTag::WhiteSpace)
    return fail(error_at(cat("Unexpected whitespace, expected token ", k.display(), " to continue"), t.span));
  return fail(p.unexpected(t, k.display()));
}

bool starts_relate_subquery(TokenKind k) {
  // The payload is a keyword only under this tag, so the test must come before the cast.
  if (k.tag != TokenTag::Keyword) return false;
  switch (Keyword(k.payload)) {
    case Keyword::Create:
    case Keyword::Define:
    case Keyword::Delete:
    case Keyword::Rebuild:
    case Keyword::Relate:
    case Keyword::Remove:
    case Keyword::Return:
    case Keyword::Select:
    case Keyword::Update:
    case Keyword::Upsert:
      return true;
    default:
      return false;
  }
}

// Reads one end of a relation. The order of the tests matters: statements allowed without
// parentheses come before the general value statements, and whatever matches nothing is read as a
// record id. The fields guard covers every branch.
PResult<sql::Value> parse_relate_value(Parser& p) {
  stmt::FieldsOn on(p);
  Token t = p.peek();
  if (t.kind == TokenKind::open(DelimKind::Bracket)) {
    p.pop_peek();
    return sql::Value(TRY(parse_array_literal(p, t.span)));
  }
  if (t.kind.tag == TokenTag::Parameter) return param_value(p.parse_param());
  // No parenthesis was opened, so the group parser gets no span; the `(` branch below pops the
  // token and passes its span along.
  if (starts_relate_subquery(t.kind)) return parse_prime_group_value(p, std::nullopt);
  if (stands_in(StatementPlace::Value, t.kind)) return parse_value_statement(p, Keyword(t.kind.payload));
  if (t.kind == TokenKind::open(DelimKind::Paren)) {
    p.pop_peek();
    return parse_prime_group_value(p, t.span);
  }
  return parse_thing_value(p);
}

PResult<sql::Value> parse_relate_kind(Parser& p) {
  Token t = p.peek();
  if (t.kind == TokenKind::open(DelimKind::Paren)) {
    p.pop_peek();
    return parse_prime_group_value(p, t.span);
  }
  if (t.kind.tag == TokenTag::Parameter) return param_value(p.parse_param());
  // Looks one token past the name with blanks counting: `likes:1` is a record id, while a name not
  // directly followed by a colon is a table.
  if (p.peek_whitespace1().kind == TokenKind(TokenTag::Colon)) return parse_thing_value(p);
  return table_value(TRY(p.parse_ident()));
}

}  // namespace

// Reads at most one data clause, so a second one is left for the caller. Without a data keyword
// nothing is consumed and `out` is untouched. Each case parses into a local first and fills `out`
// only on success, so a failed clause leaves no half-built data behind.
PResult<void> try_parse_data(Parser& p, std::optional<sql::Data>& out) {
  Token t = p.peek();
  if (t.kind.tag != TokenTag::Keyword) return {};
  switch (Keyword(t.kind.payload)) {
    case Keyword::Set: {
      p.pop_peek();
      auto v = TRY(parse_assignments(p));
      out.emplace().v.emplace<sql::Data::SetExpression>(std::move(v));
      return {};
    }
    case Keyword::Unset: {
      p.pop_peek();
      auto v = TRY(parse_idiom_list(p));
      out.emplace().v.emplace<sql::Data::UnsetExpression>(std::move(v));
      return {};
    }
    case Keyword::Patch: {
      p.pop_peek();
      auto v = TRY(parse_value(p));
      out.emplace().v.emplace<sql::Data::PatchExpression>(std::move(v));
      return {};
    }
    case Keyword::Merge: {
      p.pop_peek();
      auto v = TRY(parse_value(p));
      out.emplace().v.emplace<sql::Data::MergeExpression>(std::move(v));
      return {};
    }
    case Keyword::Replace: {
      p.pop_peek();
      auto v = TRY(parse_value(p));
      out.emplace().v.emplace<sql::Data::ReplaceExpression>(std::move(v));
      return {};
    }
    case Keyword::Content: {
      p.pop_peek();
      auto v = TRY(parse_value(p));
      out.emplace().v.emplace<sql::Data::ContentExpression>(std::move(v));
      return {};
    }
    default:
      return {};
  }
}

PResult<std::optional<sql::Output>> try_parse_output(Parser& p) {
  if (!p.eat(Keyword::Return)) return std::nullopt;
  sql::Output o;
  Token t = p.peek();
  // The five fixed words are tested before the field list, so a list that starts with one of them
  // is not read as fields. They are only peeked and share the pop at the end, because the field
  // parser needs its first token unread.
  if (t.kind == TokenKind(Keyword::None)) o.v = sql::Output::None{};
  else if (t.kind == TokenKind(Keyword::Null)) o.v = sql::Output::Null{};
  else if (t.kind == TokenKind(Keyword::Diff)) o.v = sql::Output::Diff{};
  else if (t.kind == TokenKind(Keyword::After)) o.v = sql::Output::After{};
  else if (t.kind == TokenKind(Keyword::Before)) o.v = sql::Output::Before{};
  else {
    o.v = sql::Output::Fields{TRY(parse_fields(p))};
    return o;
  }
  p.pop_peek();
  return o;
}

// Unlike the update forms, this takes no WHERE, and it accepts a VERSION between RETURN and
// TIMEOUT.
PResult<base::Box<sql::CreateStatement>> parse_create(Parser& p) {
  base::Box<sql::CreateStatement> box;
  sql::CreateStatement& s = *box;
  s.only = p.eat(Keyword::Only);
  s.what.v = TRY(parse_what_list(p));
  if (!stmt::clause_ahead(p)) return box;
  TRY(try_parse_data(p, s.data));
  if (!stmt::clause_ahead(p)) return box;
  s.output = TRY(try_parse_output(p));
  s.version = TRY(try_parse_version(p));
  s.timeout = TRY(try_parse_timeout(p));
  s.parallel = p.eat(Keyword::Parallel);
  return box;
}

PResult<base::Box<sql::UpdateStatement>> parse_update(Parser& p) { return parse_update_like<sql::UpdateStatement>(p); }

PResult<base::Box<sql::UpsertStatement>> parse_upsert(Parser& p) { return parse_update_like<sql::UpsertStatement>(p); }

PResult<base::Box<sql::DeleteStatement>> parse_delete(Parser& p) {
  base::Box<sql::DeleteStatement> box;
  sql::DeleteStatement& s = *box;
  // FROM is optional and not recorded; it must come before ONLY.
  p.eat(Keyword::From);
  s.only = p.eat(Keyword::Only);
  s.what.v = TRY(parse_what_list(p));
  if (!stmt::clause_ahead(p)) return box;
  s.cond = TRY(try_parse_condition(p));
  if (!stmt::clause_ahead(p)) return box;
  s.output = TRY(try_parse_output(p));
  s.timeout = TRY(try_parse_timeout(p));
  s.parallel = p.eat(Keyword::Parallel);
  return box;
}

PResult<base::Box<sql::InsertStatement>> parse_insert(Parser& p) {
  base::Box<sql::InsertStatement> box;
  sql::InsertStatement& s = *box;
  // RELATION is tried before IGNORE, so the two words are recognised together only in that order.
  s.relation = p.eat(Keyword::Relation);
  s.ignore = p.eat(Keyword::Ignore);
  // INTO may be missing, in which case `into` keeps its default. The target is a parameter or a
  // bare table name, not a general expression.
  if (p.eat(Keyword::Into)) {
    if (peek_is(p, TokenTag::Parameter)) s.into = TRY(param_value(p.parse_param()));
    else s.into = table_value(TRY(p.parse_ident()));
  }
  s.data = TRY(parse_insert_data(p));
  if (!stmt::clause_ahead(p)) return box;
  // ON commits to the full phrase: DUPLICATE, KEY and UPDATE are each mandatory after it.
  if (p.eat(Keyword::On)) {
    TRY(expect(p, Keyword::Duplicate));
    TRY(expect(p, Keyword::Key));
    TRY(expect(p, Keyword::Update));
    // Lasts to the end of this block, so it covers the assignments but not the clauses after them.
    stmt::FieldsOn on(p);
    sql::Data d;
    d.v = sql::Data::UpdateExpression{TRY(parse_assignments(p))};
    s.update = std::move(d);
  }
  s.output = TRY(try_parse_output(p));
  s.version = TRY(try_parse_version(p));
  s.timeout = TRY(try_parse_timeout(p));
  s.parallel = p.eat(Keyword::Parallel);
  return box;
}

// Accepts `a->likes->b` and `b<-likes<-a` and stores both alike, with the source in `from` and the
// destination in `with`.
PResult<base::Box<sql::RelateStatement>> parse_relate(Parser& p) {
  base::Box<sql::RelateStatement> box;
  sql::RelateStatement& s = *box;
  s.only = p.eat(Keyword::Only);
  // The operands can hold nested statements, so the depth is checked before descending into them.
  TRY(p.check_stack());
  sql::Value first = TRY(parse_relate_value(p));
  Token arrow = p.next();
  bool forward;
  if (arrow.kind == TokenKind(TokenTag::ArrowRight)) {
    forward = true;
  } else if (arrow.kind == TokenKind(TokenTag::LeftChefron)) {
    // The left arrow arrives as two tokens, `<` and `-`, which must touch; the right arrow is a
    // single token.
    TRY(expect_joined(p, OperatorKind::Subtract));
    forward = false;
  } else {
    return fail(p.unexpected(arrow, "a relation arrow"));
  }
  s.kind = TRY(parse_relate_kind(p));
  // The second arrow has to point the same way as the first, so `a->likes<-b` is refused.
  if (forward) {
    TRY(expect(p, TokenTag::ArrowRight));
  } else {
    TRY(expect(p, TokenTag::LeftChefron));
    TRY(expect_joined(p, OperatorKind::Subtract));
  }
  sql::Value second = TRY(parse_relate_value(p));
  if (forward) {
    s.from = std::move(first);
    s.with = std::move(second);
  } else {
    // In `b<-likes<-a` the operand read first is `b`, the destination, so the two are swapped
    // here.
    s.from = std::move(second);
    s.with = std::move(first);
  }
  if (!stmt::clause_ahead(p)) return box;
  // UNIQUE is accepted only before the data clause; after it the word is left unread.
  s.uniq = p.eat(Keyword::Unique);
  TRY(try_parse_data(p, s.data));
  if (!stmt::clause_ahead(p)) return box;
  s.output = TRY(try_parse_output(p));
  s.timeout = TRY(try_parse_timeout(p));
  s.parallel = p.eat(Keyword::Parallel);
  return box;
}

}  // namespace engine::syn
