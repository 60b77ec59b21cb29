// The statement list, the two dispatches (query level and block entries),
// and the short control statements: transactions, USE, FOR, ANALYZE, LET,
// RETURN, THROW, IF and SLEEP.
#include <algorithm>
#include <cstring>

#include "engine/cnf/settings.h"
#include "engine/sql/statement/statement.h"
#include "engine/syn/grammar.h"
#include "engine/syn/query.h"
#include "engine/syn/statement_table.h"
#include "engine/syn/stmt_detail.h"
#include "engine/syn/stmt_steps.h"
#include "engine/syn/text.h"

namespace engine::syn {

using stmt::expect;
using stmt::peek_is;

namespace {

// Whether the text ahead starts `$x =`. Only that text is LET without the
// keyword; `$x IS v` stays the comparison, so that one has a text that reads back.
PResult<bool> assignment_ahead(Parser& p) {
  // Must leave `$x` and `=` in place, since the callers go on to read them as part of an ordinary
  // value.
  if (p.peek().kind.tag != TokenTag::Parameter) return false;
  Token second = TRY(p.glue_and_peek1());
  return second.kind == TokenKind(OperatorKind::Equal);
}

// `$x = v` at the top of a value is LET without the keyword.
std::optional<sql::SetStatement> as_assignment(sql::Value& v) {
  // Each test comes before the move at the end, so a nullopt leaves `v` whole and the caller can
  // still store it as a plain value.
  auto* e = v.get_if<sql::Expression>();
  if (!e) return std::nullopt;
  auto* b = std::get_if<sql::Expression::Binary>(&e->v);
  // Looks at the topmost operator only: when `=` sits deeper in the tree, the whole stays a value.
  if (!b || !std::holds_alternative<sql::Operator::Equal>(b->o.v)) return std::nullopt;
  auto* param = b->l.get_if<sql::Param>();
  if (!param) return std::nullopt;
  // `$a = 1` becomes the name of `$a`, the value 1 and no kind. The right side is moved out, so
  // `v` must not be used after a success.
  return sql::SetStatement{param->name, std::move(b->r), std::nullopt};
}

// Builds the alternative `A` of `out` in place, so a statement is never
// moved on its way into the list that holds it.
template <class A, class E, class... P>
PResult<void> put(E& out, P&&... payload) {
  // Whatever alternative `out` held before is destroyed and replaced.
  out.v.template emplace<A>(std::forward<P>(payload)...);
  return {};
}

PResult<void> parse_stmt_dispatch(Parser& p, sql::Statement& out) {
  using S = sql::Statement;
  Token t = p.peek();
  if (t.kind.tag == TokenTag::Keyword) {
    const Keyword k = Keyword(t.kind.payload);
    // Tested before the dispatch below, which would consume the keyword and start parsing the
    // statement.
    if (k == Keyword::Access && !cnf::EXPERIMENTAL_BEARER_ACCESS.get())
      return fail(error_at(
          cat("Unexpected token `", t.kind.display(), "`, expected the experimental bearer access feature to be enabled"),
          t.span));
    // False means no token was read, so a keyword that starts no statement here is still in place
    // to be read as the start of a value.
    if (TRY((parse_listed_statement<StatementPlace::Query>(p, k, out)))) return {};
  }
  // Has to be asked before parse_value, which consumes the tokens it looks at.
  const bool assign = TRY(assignment_ahead(p));
  sql::Value v = TRY(parse_value(p));
  // Both tests are needed: `assign` vouches for the text, as_assignment for the shape of the
  // parsed tree.
  if (auto set = assign ? as_assignment(v) : std::nullopt) return put<S::Set>(out, std::move(*set));
  return put<S::Value>(out, std::move(v));
}

// Follows the same steps as parse_stmt_dispatch, but with the table's Block column and
// parse_value_current for values.
PResult<void> parse_entry_dispatch(Parser& p, sql::BlockEntry& out) {
  using E = sql::BlockEntry;
  Token t = p.peek();
  if (t.kind.tag == TokenTag::Keyword &&
      TRY((parse_listed_statement<StatementPlace::Block>(p, Keyword(t.kind.payload), out))))
    return {};
  const bool assign = TRY(assignment_ahead(p));
  sql::Value v = TRY(parse_value_current(p));
  if (auto set = assign ? as_assignment(v) : std::nullopt) return put<E::Set>(out, std::move(*set));
  return put<E::Value>(out, std::move(v));
}

// After ELSE IF / IF in the worded form: the branch and one optional `;`.
PResult<sql::Value> parse_worded_branch(Parser& p) {
  sql::Value v = TRY(parse_value_current(p));
  // Lets `IF a THEN b; ELSE c; END` parse, as the `;` would otherwise stand where ELSE or END is
  // expected. A second `;` is an error.
  p.eat(TokenTag::SemiColon);
  return v;
}

// Called once the first branch is stored. For `IF a THEN 1 ELSE IF b THEN 2 ELSE 3 END` it adds
// the pair (b, 2) to `exprs`, then sets `close` to 3. Each round consumes END or ELSE, or fails.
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
      // A plain ELSE is the last branch, so END is required here and no further ELSE is accepted.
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

// This form has no END: it stops at the first token that isn't ELSE and leaves it unread. A plain
// ELSE ends the chain, so a later ELSE is left to the caller.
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
  // The guard needs a name: it has to live until the dispatch returns, so that statements nested
  // inside are counted while this one is still open.
  auto guard = TRY(p.enter(Budget::Query));
  return parse_stmt_dispatch(p, out);
}

// The same for callers that want the statement by value instead of in a slot of their own.
PResult<sql::Statement> enter_query_depth(Parser& p) {
  sql::Statement s;
  TRY(enter_query_depth(p, s));
  return s;
}

PResult<void> parse_block_entry(Parser& p, sql::BlockEntry& out) {
  // Block entries draw on the same budget as whole statements, so nesting through blocks is
  // limited together with nesting through queries.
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
  // In a text of 160 bytes, 4 semicolons reserve min(5, 11) = 5 slots, while 100 of them inside a
  // string reserve min(101, 11) = 11. A low guess costs only speed, since the list still grows on
  // demand.
  q.statements.reserve(std::min(semis + 1, src.size() / 16 + 1));
  for (;;) {
    // Swallows runs of semicolons, so empty statements leave no entry, and a text of nothing but
    // semicolons gives an empty query.
    while (p.eat(TokenTag::SemiColon)) {
    }
    if (peek_is(p, TokenTag::Eof)) return q;
    // The statement is parsed straight into its slot in the list. On failure the half-filled slot
    // goes away with `q`.
    TRY(enter_query_depth(p, q.statements.emplace_back()));
    Token t = p.peek();
    if (t.kind == TokenKind(TokenTag::SemiColon)) continue;
    if (t.kind.tag == TokenTag::Eof) {
      p.pop_peek();
      return q;
    }
    // A keyword that could open a statement suggests a missing `;`, so it gets a hint instead of
    // the plain error below.
    if (stands_in(StatementPlace::Query, t.kind))
      return fail(SyntaxError(cat("Unexpected token `", t.kind.display(), "`, expected the query to end"))
                      .with_labeled_span(t.span, "maybe forgot a semicolon  after the previous statement?"));
    p.pop_peek();
    return fail(p.unexpected(t, "Eof"));
  }
}

// BEGIN, CANCEL and COMMIT take an optional TRANSACTION.
PResult<sql::BeginStatement> parse_begin(Parser& p) {
  p.eat(Keyword::Transaction);
  return sql::BeginStatement{};
}
PResult<sql::CancelStatement> parse_cancel(Parser& p) {
  p.eat(Keyword::Transaction);
  return sql::CancelStatement{};
}
PResult<sql::CommitStatement> parse_commit(Parser& p) {
  p.eat(Keyword::Transaction);
  return sql::CommitStatement{};
}
PResult<sql::BreakStatement> parse_break(Parser&) { return sql::BreakStatement{}; }
PResult<sql::ContinueStatement> parse_continue(Parser&) { return sql::ContinueStatement{}; }
PResult<sql::SleepStatement> parse_sleep(Parser& p) { return sql::SleepStatement{TRY(p.parse_duration())}; }

// Accepts a database, a namespace, or a namespace followed by a database. After a leading DATABASE
// it returns at once, so a NAMESPACE behind it is left unread.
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
  // parse_block starts behind the brace, which is why it's taken here and its span passed along.
  s.block = TRY(parse_block(p, open.span));
  return s;
}

PResult<sql::AnalyzeStatement> parse_analyze(Parser& p) {
  TRY(expect(p, Keyword::Index));
  std::string index = TRY(p.parse_ident());
  TRY(expect(p, Keyword::On));
  std::string table = TRY(p.parse_ident());
  sql::AnalyzeStatement s;
  // The text names the index first, but Idx takes the table first: `ANALYZE INDEX i ON t` gives
  // {t, i}. Both are strings, so the compiler wouldn't notice a swap.
  s.v = sql::AnalyzeStatement::Idx{std::move(table), std::move(index)};
  return s;
}

// Gives the same statement as a bare `$x = v`, but this form can also carry a kind after a colon.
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

// The token after the condition settles the form for the whole statement. After THEN, the tail
// must finish with END; after a brace, every further branch must be a braced block.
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
    // The brace was already consumed as `t`, so this calls parse_block directly and not
    // parse_braced_block.
    sql::Value block(TRY(parse_block(p, t.span)));
    s.exprs.emplace_back(std::move(cond), std::move(block));
    TRY(parse_bracketed_tail(p, s));
    return s;
  }
  return fail(p.unexpected(t, "THEN or '{'"));
}

// parse_query succeeds only at the end of the input, so text left over after a statement is an
// error and isn't silently dropped.
Result<sql::Query> parse(std::string_view text) {
  return parse_entry(text, false, [](Parser& p) { return parse_query(p); });
}

Result<sql::Query> parse_with(std::string_view text, ParserSettings settings) {
  return parse_entry_with(text, settings, false, [](Parser& p) { return parse_query(p); });
}

}  // namespace engine::syn
