/*
 * Builds one relation target for each pair of a left and a right record, then has the iterator
 * process them. Both ends are evaluated and flattened to record ids before the pairing starts,
 * while the edge is worked out inside the loop for each pair. An end or an edge of the wrong kind
 * fails the statement before the iterator's output step.
 */
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/dbs/iter/iterator.h"
#include "engine/dbs/stmt/frame.h"
#include "engine/dbs/stmt/graph.h"
#include "engine/doc/document.h"
#include "engine/eval/compute.h"
#include "engine/eval/data_id.h"
#include "engine/sql/boxed.h"
#include "engine/sql/statement/data.h"
#include "engine/sql/value_ops.h"
#include "engine/sql/payload.h"

namespace engine::dbs::stmt {

namespace {

using sql::Value;

// The record ids one end names: a record id, an object's record-id "id",
// or an array of those. `bad` words the refusal of anything else.
template <class Bad>
Result<std::vector<sql::Thing>> ends(Value v, Bad bad) {
  // The list [a:1, { id: a:2 }] gives a:1 and a:2. Duplicates are kept, an empty array gives no
  // ids, and an array inside the array is refused, as only one level is unpacked.
  std::vector<sql::Thing> out;
  auto one = [&](Value& x) -> Result<void> {
    if (x.is_thing()) {
      out.push_back(std::move(x.get<sql::Thing>()));
      return {};
    }
    if (x.is_object()) {
      if (auto rid = x.as_object().rid()) {
        out.push_back(std::move(*rid));
        return {};
      }
    }
    return fail(bad(x));
  };
  if (v.is_array()) {
    for (Value& x : v.as_array()) TRY(one(x));
  } else {
    TRY(one(v));
  }
  return out;
}

}  // namespace

// A record id given by name keeps its id but not its table: b:7 for the edge table e becomes e:7.
// This case is handled before into_record_id, which INSERT relies on to refuse an id from another
// table.
Result<sql::Thing> edge_record_id(const std::string& tb, std::optional<Value> named) {
  if (!named) return sql::Thing{tb, sql::Id(sql::value_ops::random_id())};
  if (named->is_thing()) return sql::Thing{tb, std::move(named->get<sql::Thing>().id)};
  return sql::value_ops::into_record_id(std::move(*named), tb);
}

Result<Value> compute(const sql::RelateStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                      const Doc* doc) {
  TRY(frame::check_selection(opt));
  iter::Iterator it;
  const doc::StatementRef stm(s);
  const ctx::Options o = opt.with_futures(false);
  const ctx::ContextPtr sctx = TRY(frame::with_timeout(ctx, s.timeout));
  std::vector<sql::Thing> from = TRY(ends(TRY(eval::compute_catch_return(s.from, sctx, o, doc)),
                                          [](const Value& v) { return err::RelateStatementIn(v); }));
  std::vector<sql::Thing> with = TRY(ends(TRY(eval::compute_catch_return(s.with, sctx, o, doc)),
                                          [](const Value& v) { return err::RelateStatementOut(v); }));
  // Two records on the left and three on the right make six edges. The edge expression and the
  // data clause's id are evaluated again for each pair, so edges without a named id get separate
  // random ones.
  for (const sql::Thing& f : from) {
    for (const sql::Thing& w : with) {
      Value kind = TRY(eval::compute_catch_return(s.kind, sctx, o, doc));
      sql::Thing edge;
      if (kind.is_thing()) {
        // A full record id is taken as it stands, and an id in the data clause is not consulted.
        edge = std::move(kind.get<sql::Thing>());
      } else if (kind.is(sql::ValueKind::Table)) {
        std::optional<Value> named;
        if (s.data) named = TRY(eval::data_rid(*s.data, sctx, o));
        edge = TRY(edge_record_id(kind.get<sql::Table>().name, std::move(named)));
      } else {
        return fail(err::RelateStatementId(kind));
      }
      // The ends are copied, since the loops use them again for other pairs; the edge belongs to
      // this pair and is moved.
      it.add_target(iter::Iterable{iter::Iterable::Relatable{f, std::move(edge), w, std::nullopt}});
    }
  }
  Value out = TRY(it.output(sctx, o, stm));
  if (frame::timed_out(sctx)) return fail(err::QueryTimedout());
  if (s.only && out.is_array()) {
    // ONLY is judged on the output, after the iterator has run: an empty array and one with two
    // results both fail, and a single result is returned without its array.
    if (out.as_array().size() != 1) return fail(err::SingleOnlyOutput());
    return Value(std::move(out.as_array()[0]));
  }
  return out;
}

}  // namespace engine::dbs::stmt
