// The statement list, the two dispatches (query level and block entries),
// and the short control statements: transactions, USE, FOR, ANALYZE, LET,
// RETURN, THROW, IF and SLEEP.
#include <algorithm>
#include <cstring>

#include "engine/cnf/settings.h"
#include "engine/sql/statement/statement.h"
#include "engine/syn/grammar.h"
#include "engine/syn/query.h"
#include "engine/syn/stmt_detail.h"
#include "engine/syn/stmt_steps.h"
#include "engine/syn/text.h"

namespace engine::syn {

using stmt::expect;
using stmt::peek_is;

namespace {

// The keywords that start a statement at the query level.
bool starts_statement(TokenKind k) {
  if (k.tag != TokenTag::Keyword) return false;
  switch (Keyword(k.payload)) {
    case Keyword::Access:
    case Keyword::Alter:
    case Keyword::Analyze:
    case Keyword::Begin:
    case Keyword::Break:
    case Keyword::Cancel:
    case Keyword::Commit:
    case Keyword::Continue:
    case Keyword::Create:
    case Keyword::Define:
    case Keyword::Delete:
    case Keyword::For:
    case Keyword::If:
    case Keyword::Info:
    case Keyword::Insert:
    case Keyword::Kill:
    case Keyword::Let:
    case Keyword::Live:
    case Keyword::Option:
    case Keyword::Rebuild:
    case Keyword::Relate:
    case Keyword::Remove:
    case Keyword::Return:
    case Keyword::Select:
    case Keyword::Show:
    case Keyword::Sleep:
    case Keyword::Throw:
    case Keyword::Update:
    case Keyword::Upsert:
    case Keyword::Use:
      return true;
    default:
      return false;
  }
}

void eat_transaction(Parser& p) { p.eat(Keyword::Transaction); }

// Whether the text ahead starts `$x =`. Only that text is LET without the
// keyword; `$x IS v` stays the comparison, so that one has a text that reads back.
PResult<bool> assignment_ahead(Parser& p) {
  if (p.peek().kind.tag != TokenTag::Parameter) return false;
  Token second = TRY(p.glue_and_peek1());
  return second.kind == TokenKind(OperatorKind::Equal);
}

// `$x = v` at the top of a value is LET without the keyword.
std::optional<sql::SetStatement> as_assignment(sql::Value& v) {
  auto* e = v.get_if<sql::Expression>();
  if (!e) return std::nullopt;
  auto* b = std::get_if<sql::Expression::Binary>(&e->v);
  if (!b || !std::holds_alternative<sql::Operator::Equal>(b->o.v)) return std::nullopt;
  auto* param = b->l.get_if<sql::Param>();
  if (!param) return std::nullopt;
  return sql::SetStatement{param->name, std::move(b->r), std::nullopt};
}

// Builds the alternative `A` of `out` in place, so a statement is never
// moved on its way into the list that holds it.
template <class A, class E, class... P>
PResult<void> put(E& out, P&&... payload) {
  out.v.template emplace<A>(std::forward<P>(payload)...);
  return {};
}

PResult<void> parse_stmt_dispatch(Parser& p, sql::Statement& out) {
  using S = sql::Statement;
  Token t = p.peek();
  if (t.kind.tag == TokenTag::Keyword) {
    switch (Keyword(t.kind.payload)) {
      case Keyword::Access:
        if (!cnf::EXPERIMENTAL_BEARER_ACCESS.get())
          return fail(error_at(
              cat("Unexpected token `", t.kind.display(), "`, expected the experimental bearer access feature to be enabled"),
              t.span));
        p.pop_peek();
        return put<S::Access>(out, TRY(parse_access(p)));
      case Keyword::Alter:
        p.pop_peek();
        return put<S::Alter>(out, TRY(parse_alter(p)));
      case Keyword::Analyze:
        p.pop_peek();
        return put<S::Analyze>(out, TRY(parse_analyze(p)));
      case Keyword::Begin:
        p.pop_peek();
        eat_transaction(p);
        return put<S::Begin>(out);
      case Keyword::Break:
        p.pop_peek();
        return put<S::Break>(out);
      case Keyword::Cancel:
        p.pop_peek();
        eat_transaction(p);
        return put<S::Cancel>(out);
      case Keyword::Commit:
        p.pop_peek();
        eat_transaction(p);
        return put<S::Commit>(out);
      case Keyword::Continue:
        p.pop_peek();
        return put<S::Continue>(out);
      case Keyword::Create:
        p.pop_peek();
        return put<S::Create>(out, TRY(parse_create(p)));
      case Keyword::Define:
        p.pop_peek();
        return put<S::Define>(out, TRY(parse_define(p)));
      case Keyword::Delete:
        p.pop_peek();
        return put<S::Delete>(out, TRY(parse_delete(p)));
      case Keyword::For:
        p.pop_peek();
        return put<S::Foreach>(out, TRY(parse_foreach(p)));
      case Keyword::If:
        p.pop_peek();
        return put<S::Ifelse>(out, TRY(parse_if(p)));
      case Keyword::Info:
        p.pop_peek();
        return put<S::Info>(out, TRY(parse_info(p)));
      case Keyword::Insert:
        p.pop_peek();
        return put<S::Insert>(out, TRY(parse_insert(p)));
      case Keyword::Kill:
        p.pop_peek();
        return put<S::Kill>(out, TRY(parse_kill(p)));
      case Keyword::Let:
        p.pop_peek();
        return put<S::Set>(out, TRY(parse_let(p)));
      case Keyword::Live:
        p.pop_peek();
        return put<S::Live>(out, TRY(parse_live(p)));
      case Keyword::Option:
        p.pop_peek();
        return put<S::Option>(out, TRY(parse_option(p)));
      case Keyword::Rebuild:
        p.pop_peek();
        return put<S::Rebuild>(out, TRY(parse_rebuild(p)));
      case Keyword::Relate:
        p.pop_peek();
        return put<S::Relate>(out, TRY(parse_relate(p)));
      case Keyword::Remove:
        p.pop_peek();
        return put<S::Remove>(out, TRY(parse_remove(p)));
      case Keyword::Return:
        p.pop_peek();
        return put<S::Output>(out, TRY(parse_return(p)));
      case Keyword::Select:
        p.pop_peek();
        return put<S::Select>(out, TRY(parse_select(p)));
      case Keyword::Show:
        p.pop_peek();
        return put<S::Show>(out, TRY(parse_show(p)));
      case Keyword::Sleep:
        p.pop_peek();
        return put<S::Sleep>(out, sql::SleepStatement{TRY(p.parse_duration())});
      case Keyword::Throw:
        p.pop_peek();
        return put<S::Throw>(out, TRY(parse_throw(p)));
      case Keyword::Update:
        p.pop_peek();
        return put<S::Update>(out, TRY(parse_update(p)));
      case Keyword::Upsert:
        p.pop_peek();
        return put<S::Upsert>(out, TRY(parse_upsert(p)));
      case Keyword::Use:
        p.pop_peek();
        return put<S::Use>(out, TRY(parse_use(p)));
      default:
        break;
    }
  }
  const bool assign = TRY(assignment_ahead(p));
  sql::Value v = TRY(parse_value(p));
  if (auto set = assign ? as_assignment(v) : std::nullopt) return put<S::Set>(out, std::move(*set));
  return put<S::Value>(out, std::move(v));
}

PResult<void> parse_entry_dispatch(Parser& p, sql::BlockEntry& out) {
  using E = sql::BlockEntry;
  Token t = p.peek();
  if (t.kind.tag == TokenTag::Keyword) {
    switch (Keyword(t.kind.payload)) {
      case Keyword::Alter:
        p.pop_peek();
        return put<E::Alter>(out, TRY(parse_alter(p)));
      case Keyword::Break:
        p.pop_peek();
        return put<E::Break>(out);
      case Keyword::Continue:
        p.pop_peek();
        return put<E::Continue>(out);
      case Keyword::Create:
        p.pop_peek();
        return put<E::Create>(out, TRY(parse_create(p)));
      case Keyword::Define:
        p.pop_peek();
        return put<E::Define>(out, TRY(parse_define(p)));
      case Keyword::Delete:
        p.pop_peek();
        return put<E::Delete>(out, TRY(parse_delete(p)));
      case Keyword::For:
        p.pop_peek();
        return put<E::Foreach>(out, TRY(parse_foreach(p)));
      case Keyword::If:
        p.pop_peek();
        return put<E::Ifelse>(out, TRY(parse_if(p)));
      case Keyword::Insert:
        p.pop_peek();
        return put<E::Insert>(out, TRY(parse_insert(p)));
      case Keyword::Let:
        p.pop_peek();
        return put<E::Set>(out, TRY(parse_let(p)));
      case Keyword::Rebuild:
        p.pop_peek();
        return put<E::Rebuild>(out, TRY(parse_rebuild(p)));
      case Keyword::Relate:
        p.pop_peek();
        return put<E::Relate>(out, TRY(parse_relate(p)));
      case Keyword::Remove:
        p.pop_peek();
        return put<E::Remove>(out, TRY(parse_remove(p)));
      case Keyword::Return:
        p.pop_peek();
        return put<E::Output>(out, TRY(parse_return(p)));
      case Keyword::Select:
        p.pop_peek();
        return put<E::Select>(out, TRY(parse_select(p)));
      case Keyword::Throw:
        p.pop_peek();
        return put<E::Throw>(out, TRY(parse_throw(p)));
      case Keyword::Update:
        p.pop_peek();
        return put<E::Update>(out, TRY(parse_update(p)));
      case Keyword::Upsert:
        p.pop_peek();
        return put<E::Upsert>(out, TRY(parse_upsert(p)));
      default:
        break;
    }
  }
  const bool assign = TRY(assignment_ahead(p));
  sql::Value v = TRY(parse_value_current(p));
  if (auto set = assign ? as_assignment(v) : std::nullopt) return put<E::Set>(out, std::move(*set));
  return put<E::Value>(out, std::move(v));
}

// After ELSE IF / IF in the worded form: the branch and one optional `;`.
PResult<sql::Value> parse_worded_branch(Parser& p) {
  sql::Value v = TRY(parse_value_current(p));
  p.eat(TokenTag::SemiColon);
  return v;
}

PResult<void> parse_worded_tail(Parser& p, sql::IfelseStatement& s) {
  for (;;) {
    Token t = p.next();
    if (t.kind == TokenKind(Keyword::End)) return {};
    if (t.kind == TokenKind(Keyword::Else)) {
      if (p.eat(Keyword::If)) {
        sql::Value cond = TRY(parse_value_current(p));
        TRY(expect(p, Keyword::Then));
        sql::Value branch = TRY(parse_worded_branch(p));
        s.exprs.emplace_back(std::move(cond), std::move(branch));
        continue;
      }
      s.close = TRY(parse_worded_branch(p));
      TRY(expect(p, Keyword::End));
      return {};
    }
    return fail(p.unexpected(t, "if to end"));
  }
}

PResult<sql::Value> parse_braced_block(Parser& p) {
  Token open = p.next();
  if (open.kind != TokenKind::open(DelimKind::Brace)) return fail(p.unexpected(open, "{"));
  return sql::Value(TRY(parse_block(p, open.span)));
}

PResult<void> parse_bracketed_tail(Parser& p, sql::IfelseStatement& s) {
  while (p.eat(Keyword::Else)) {
    if (p.eat(Keyword::If)) {
      sql::Value cond = TRY(parse_value_current(p));
      sql::Value block = TRY(parse_braced_block(p));
      s.exprs.emplace_back(std::move(cond), std::move(block));
      continue;
    }
    s.close = TRY(parse_braced_block(p));
    return {};
  }
  return {};
}

}  // namespace

PResult<void> enter_query_depth(Parser& p, sql::Statement& out) {
  auto guard = TRY(p.enter(Budget::Query));
  return parse_stmt_dispatch(p, out);
}

PResult<sql::Statement> enter_query_depth(Parser& p) {
  sql::Statement s;
  TRY(enter_query_depth(p, s));
  return s;
}

PResult<void> parse_block_entry(Parser& p, sql::BlockEntry& out) {
  auto guard = TRY(p.enter(Budget::Query));
  return parse_entry_dispatch(p, out);
}

PResult<sql::Query> parse_query(Parser& p) {
  sql::Query q;
  // Statements are large records: growing the list by doubling moves each
  // one several times over, so room is made up front for one per `;`
  // (bounded, in case the semicolons sit inside strings).
  const std::string_view src = p.source();
  std::size_t semis = 0;
  for (const char *at = src.data(), *end = at + src.size();
       (at = static_cast<const char*>(std::memchr(at, ';', std::size_t(end - at)))) != nullptr; ++at)
    ++semis;
  q.statements.reserve(std::min(semis + 1, src.size() / 16 + 1));
  for (;;) {
    while (p.eat(TokenTag::SemiColon)) {
    }
    if (peek_is(p, TokenTag::Eof)) return q;
    TRY(enter_query_depth(p, q.statements.emplace_back()));
    Token t = p.peek();
    if (t.kind == TokenKind(TokenTag::SemiColon)) continue;
    if (t.kind.tag == TokenTag::Eof) {
      p.pop_peek();
      return q;
    }
    if (starts_statement(t.kind))
      return fail(SyntaxError(cat("Unexpected token `", t.kind.display(), "`, expected the query to end"))
                      .with_labeled_span(t.span, "maybe forgot a semicolon  after the previous statement?"));
    p.pop_peek();
    return fail(p.unexpected(t, "Eof"));
  }
}

PResult<sql::UseStatement> parse_use(Parser& p) {
  sql::UseStatement s;
  Token t = p.peek();
  if (t.kind == TokenKind(Keyword::Database)) {
    p.pop_peek();
    s.db = TRY(p.parse_ident());
    return s;
  }
  if (t.kind == TokenKind(Keyword::Namespace)) {
    p.pop_peek();
    s.ns = TRY(p.parse_ident());
    if (p.eat(Keyword::Database)) s.db = TRY(p.parse_ident());
    return s;
  }
  return fail(p.unexpected(t, "either DATABASE or NAMESPACE"));
}

PResult<sql::ForeachStatement> parse_foreach(Parser& p) {
  sql::ForeachStatement s;
  s.param = sql::Param{TRY(p.parse_param())};
  TRY(expect(p, Keyword::In));
  s.range = TRY(parse_value_current(p));
  Token open = p.next();
  if (open.kind != TokenKind::open(DelimKind::Brace)) return fail(p.unexpected(open, "{"));
  s.block = TRY(parse_block(p, open.span));
  return s;
}

PResult<sql::AnalyzeStatement> parse_analyze(Parser& p) {
  TRY(expect(p, Keyword::Index));
  std::string index = TRY(p.parse_ident());
  TRY(expect(p, Keyword::On));
  std::string table = TRY(p.parse_ident());
  sql::AnalyzeStatement s;
  s.v = sql::AnalyzeStatement::Idx{std::move(table), std::move(index)};
  return s;
}

PResult<sql::SetStatement> parse_let(Parser& p) {
  sql::SetStatement s;
  s.name = TRY(p.parse_param());
  if (p.eat(TokenTag::Colon)) s.kind = TRY(parse_kind(p));
  TRY(expect(p, OperatorKind::Equal));
  s.what = TRY(parse_value_current(p));
  return s;
}

PResult<sql::OutputStatement> parse_return(Parser& p) {
  sql::OutputStatement s;
  s.what = TRY(parse_value_current(p));
  s.fetch = TRY(try_parse_fetch(p));
  return s;
}

PResult<sql::ThrowStatement> parse_throw(Parser& p) { return sql::ThrowStatement{TRY(parse_value_current(p))}; }

PResult<sql::IfelseStatement> parse_if(Parser& p) {
  sql::IfelseStatement s;
  sql::Value cond = TRY(parse_value_current(p));
  Token t = p.next();
  if (t.kind == TokenKind(Keyword::Then)) {
    sql::Value branch = TRY(parse_worded_branch(p));
    s.exprs.emplace_back(std::move(cond), std::move(branch));
    TRY(parse_worded_tail(p, s));
    return s;
  }
  if (t.kind == TokenKind::open(DelimKind::Brace)) {
    sql::Value block(TRY(parse_block(p, t.span)));
    s.exprs.emplace_back(std::move(cond), std::move(block));
    TRY(parse_bracketed_tail(p, s));
    return s;
  }
  return fail(p.unexpected(t, "THEN or '{'"));
}

Result<sql::Query> parse(std::string_view text) {
  return parse_entry(text, false, [](Parser& p) { return parse_query(p); });
}

Result<sql::Query> parse_with(std::string_view text, ParserSettings settings) {
  return parse_entry_with(text, settings, false, [](Parser& p) { return parse_query(p); });
}

}  // namespace engine::syn
