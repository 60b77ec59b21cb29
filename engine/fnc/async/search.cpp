// The search functions: `search::analyze` runs a defined analyzer over a
// text, through the evaluator, since analyzers live in the index layer above
// this one; score, highlight and offsets ask the executor planned for the
// current record's table, which holds the statement's MATCHES conditions.
// Each runs inside the call's Refusing scope: what they reach shields
// itself where it is entered (the evaluator's lookup of the analyzer, the
// executor's reads of the index, the store), and what they build from it
// (the tokens, the marked text, the offsets) is refused as it grows.
#include "engine/ctx/evaluator.h"
#include "engine/ctx/planner.h"
#include "engine/fnc/builtin.h"
#include "engine/sql/kind.h"

namespace engine::fnc::body {

namespace {

// The executor planned for the current record's table; nullptr outside a
// planned statement or for a value that is no stored record.
ctx::QueryExecutor* match_executor(const Call& c) {
  if (c.doc == nullptr || !c.doc->id || c.ctx == nullptr || !*c.ctx || !(*c.ctx)->query_planner()) return nullptr;
  return ctx::QueryExecutor::of_table(*c.ctx, c.doc->id->tb);
}

// An absent flag is false; a present one must convert to a bool.
Result<bool> partial_flag(Args& a, std::size_t i) {
  if (!a.has(i)) return false;
  sql::Value b = TRY(sql::convert_to_bool(a.take<sql::Value>(i)));
  return b.as_bool();
}

}  // namespace

Result<sql::Value> search_analyze(Call& c, Args& a) {
  sql::Value& name = a.get<sql::Value>(0);
  sql::Value& text = a.get<sql::Value>(1);
  if (!name.is_strand() || !text.is_strand()) return sql::Value();
  if (!c.ctx || !*c.ctx || !c.opt) return fail(err::Unreachable("search::analyze called without a context"));
  const ctx::ContextPtr& ctx = *c.ctx;
  TRY(ctx->tx());
  TRY(c.opt->selection());
  ctx::Evaluator* e = ctx->evaluator().get();
  if (!e) return fail(err::Unreachable("search::analyze called without an evaluator"));
  return e->analyze(*c.opt->ns, *c.opt->db, name.as_strand(), std::move(text.as_strand()), ctx, *c.opt);
}

Result<sql::Value> search_score(Call& c, Args& a) {
  auto exe = match_executor(c);
  if (!exe) return sql::Value();
  return exe->score(*c.ctx, a.get<sql::Value>(0), *c.doc->id, c.doc->origin.get());
}

Result<sql::Value> search_highlight(Call& c, Args& a) {
  auto exe = match_executor(c);
  if (!exe) return sql::Value();
  ctx::HighlightParams p{.paths = c.opt->fast_paths};
  p.partial = TRY(partial_flag(a, 3));
  p.prefix = a.take<sql::Value>(0);
  p.suffix = a.take<sql::Value>(1);
  p.reference = a.take<sql::Value>(2);
  return exe->highlight(*c.ctx, *c.doc->id, p, c.doc->value);
}

Result<sql::Value> search_offsets(Call& c, Args& a) {
  auto exe = match_executor(c);
  if (!exe) return sql::Value();
  const bool partial = TRY(partial_flag(a, 1));
  return exe->offsets(*c.ctx, *c.doc->id, a.get<sql::Value>(0), partial, c.opt->fast_paths);
}

}  // namespace engine::fnc::body
