#include "engine/doc/flow.h"
#include "engine/eval/compute.h"
#include "engine/sql/value_ops.h"

namespace engine::doc {

Result<void> process_events(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm) {
  if (opt.import) return {};
  // Even under OPTION FORCE an unchanged record raises nothing.
  if (!doc.changed()) return {};
  // Events are defined by those who may edit the table; what they run is
  // theirs, not the session's.
  const ctx::Options run_opt = opt.with_perms(false);
  List<sql::DefineEventStatement> events = TRY(doc.table_events(ctx, opt));
  const bool deleted = stm.kind() == StatementKind::Delete;
  for (const sql::DefineEventStatement& ev : *events) {
    const char* kind = deleted ? "DELETE" : doc.is_new() ? "CREATE" : "UPDATE";
    SharedValue after = doc.current.value_shared();
    SharedValue before = doc.initial.value_shared();
    ctx::Context child = ctx::Context::child(ctx);
    child.add_value("event", std::make_shared<const sql::Value>(sql::Value(kind)));
    child.add_value("value", deleted ? before : after);
    child.add_value("after", after);
    child.add_value("before", before);
    // Bindings made by one event never reach the next one.
    ctx::ContextPtr frozen = ctx::Context::freeze(std::move(child));
    const Doc& target = deleted ? doc.initial.doc() : doc.current.doc();
    sql::Value when = TRY(eval::compute_catch_return(ev.when, frozen, run_opt, &target));
    if (!sql::value_ops::is_truthy(when)) continue;
    for (const sql::Value& then : ev.then.v) {
      auto r = eval::compute(then, frozen, run_opt, &target);
      if (!r && !r.error().is(err::Kind::Return)) return fail(std::move(r.error()));
    }
  }
  return {};
}

}  // namespace engine::doc
