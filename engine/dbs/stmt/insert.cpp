/*
 * Turns the rows of an INSERT into iterator targets, then has the iterator process them and
 * returns its output. compute first settles the version, the timeout and the INTO table, because
 * the evaluation of the rows and their ids depend on them. Each row then passes through add_row,
 * which finds its record id and wraps both as a plain or a relation target. A row that fails ends
 * the statement before the iterator's output step.
 */
#include <optional>
#include <string>
#include <utility>

#include "base/describe_debug.h"
#include "engine/dbs/iter/iterator.h"
#include "engine/dbs/stmt/frame.h"
#include "engine/dbs/stmt/graph.h"
#include "engine/doc/document.h"
#include "engine/eval/clauses.h"
#include "engine/eval/compute.h"
#include "engine/eval/data_id.h"
#include "engine/eval/path_env.h"
#include "engine/sql/boxed.h"
#include "engine/sql/path_ops.h"
#include "engine/sql/statement/data.h"
#include "engine/sql/value_ops.h"
#include "engine/sql/payload.h"

namespace engine::dbs::stmt {

namespace {

using sql::Value;

Value field(const Value& row, const sql::Idiom& path) { return sql::value_ops::pick(row, path.parts); }

// A relation row must carry record ids at both ends. "in" is checked first, so a row that lacks
// both is refused for "in". The ends are picked from the row without removing them, and the row is
// moved only afterwards.
Result<iter::Iterable> row_iterable(sql::Thing id, Value row, bool relation) {
  if (!relation) return iter::Iterable{iter::Iterable::Mergeable{std::move(id), std::move(row)}};
  Value in = field(row, eval::in_path());
  if (!in.is_thing()) return fail(err::InsertStatementIn(in));
  Value out = field(row, eval::out_path());
  if (!out.is_thing()) return fail(err::InsertStatementOut(out));
  return iter::Iterable{iter::Iterable::Relatable{std::move(in.get<sql::Thing>()), std::move(id),
                                                  std::move(out.get<sql::Thing>()), std::move(row)}};
}

Result<void> add_row(iter::Iterator& it, Value row, const std::optional<std::string>& into, bool relation) {
  // The id is read while the row is still whole; the next line moves the row away.
  sql::Thing id = TRY(insert_row_id(row, into));
  it.add_target(TRY(row_iterable(std::move(id), std::move(row), relation)));
  return {};
}

}  // namespace

Result<sql::Thing> insert_row_id(const Value& row, const std::optional<std::string>& into) {
  Value id = field(row, eval::id_path());
  if (into) return sql::value_ops::into_record_id(std::move(id), *into);
  if (const auto* t = id.get_if<sql::Thing>(); t && !std::holds_alternative<sql::Gen>(t->id.v)) return *t;
  return fail(err::InsertStatementId(id));
}

Result<Value> compute(const sql::InsertStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                      const Doc* doc) {
  TRY(frame::check_selection(opt));
  iter::Iterator it;
  const doc::StatementRef stm(s);
  ctx::Options o = opt.with_futures(false);
  if (s.version) o.version = TRY(eval::compute_version(*s.version, ctx, opt, doc));
  // Everything evaluated from here on uses this child context, so time spent on INTO and on the
  // rows counts against the timeout too.
  const ctx::ContextPtr sctx = TRY(frame::with_timeout(ctx, s.timeout));
  std::optional<std::string> into;
  if (s.into) {
    Value v = TRY(eval::compute_catch_return(*s.into, sctx, o, doc));
    // INTO may be any expression, but its result has to be a table value; a string with the
    // table's name is refused.
    if (!v.is(sql::ValueKind::Table)) return fail(err::InsertStatement(v));
    into = std::move(v.get<sql::Table>().name);
  }
  // An object is one row and an array is one row per element, so an empty array adds no target and
  // still goes on to the output step.
  if (const auto* one = std::get_if<sql::Data::SingleExpression>(&s.data.v)) {
    Value v = TRY(eval::compute_catch_return(one->v, sctx, o, doc));
    if (v.is_object()) {
      TRY(add_row(it, std::move(v), into, s.relation));
    } else if (v.is_array()) {
      for (Value& row : v.as_array()) TRY(add_row(it, std::move(row), into, s.relation));
    } else {
      return fail(err::InsertStatement(v));
    }
  } else if (const auto* rows = std::get_if<sql::Data::ValuesExpression>(&s.data.v)) {
    eval::ContextPathEnv env(sctx, o);
    for (const auto& pairs : rows->v) {
      // Each tuple starts from an empty object and applies its pairs in order, so a later pair
      // works on what the earlier ones have set.
      Value row{sql::Object{}};
      // The rows' expressions see no record, even inside another one's.
      for (const auto& [path, expr] : pairs)
        TRY(sql::path_ops::set(row, env, path.parts, TRY(eval::compute_catch_return(expr, sctx, o, nullptr))));
      TRY(add_row(it, std::move(row), into, s.relation));
    }
  } else {
    return fail(err::Unreachable("sql/statements/insert:120: Unknown data clause type in INSERT statement: " +
                                 base::debug_text(s.data)));
  }
  Value out = TRY(it.output(sctx, o, stm));
  // The deadline is tested once more after the iterator is done: a result that arrives too late is
  // dropped and the statement fails.
  if (frame::timed_out(sctx)) return fail(err::QueryTimedout());
  return out;
}

}  // namespace engine::dbs::stmt
