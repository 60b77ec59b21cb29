/*
 * Changes a document's current view as the statement's data clause says, and derives the reduced
 * views a requester with limited field permissions works from. `alter_record_data` writes the
 * record id, hands the clause to `apply_clause`, then writes the id again. Clauses that evaluate
 * an expression call `doc_reduced` first and read the view it tells them to, while the result is
 * written to `current`. `assign_record_id` only settles `id_ptr` and has to run before
 * `alter_record_data`, which fails when the document has no id.
 */
#include "engine/doc/alter.h"

#include "base/describe_debug.h"
#include "engine/doc/permit.h"
#include "engine/eval/compute.h"
#include "engine/eval/data_id.h"
#include "engine/eval/path_env.h"
#include "engine/sql/path_ops.h"
#include "engine/sql/payload.h"
#include "engine/sql/value_ops.h"

namespace engine::doc {

namespace {

using sql::Value;

// Makes `view` the record the expression's paths resolve against. A RETURN inside the expression
// ends it with that value, so `{ RETURN 7; }` yields 7.
Result<Value> eval_on(const Value& expr, const ctx::ContextPtr& ctx, const ctx::Options& opt, const RecordView& view) {
  return eval::compute_catch_return(expr, ctx, opt, &view.doc());
}

// One assignment's effect on one value.
Result<void> apply(Value& target, sql::path_ops::PathEnv& env, const sql::Assignment& a, Value v) {
  const auto& op = a.op.v;
  if (std::holds_alternative<sql::Operator::Equal>(op)) {
    // Assigning NONE removes the path instead of storing a value, so `a = NONE` on `{ a: 1 }`
    // drops `a`. NULL is stored like other values.
    if (v.is_none()) return sql::path_ops::del(target, env, a.place.parts);
    return sql::path_ops::set(target, env, a.place.parts, std::move(v));
  }
  if (std::holds_alternative<sql::Operator::Inc>(op)) return sql::path_ops::increment(target, env, a.place.parts, std::move(v));
  if (std::holds_alternative<sql::Operator::Dec>(op)) return sql::path_ops::decrement(target, env, a.place.parts, std::move(v));
  // Stands for Ext alone, because `apply_items` turns away other operators before calling. An
  // operator added to the variant needs its own branch here as well as an entry in
  // `known_operator`.
  return sql::path_ops::extend(target, env, a.place.parts, std::move(v));
}

bool known_operator(const sql::Operator& o) {
  return std::holds_alternative<sql::Operator::Equal>(o.v) || std::holds_alternative<sql::Operator::Inc>(o.v) ||
         std::holds_alternative<sql::Operator::Dec>(o.v) || std::holds_alternative<sql::Operator::Ext>(o.v);
}

// SET and ON DUPLICATE KEY UPDATE: each item evaluated against the record
// as changed so far, the reduced view kept in step with the full one.
Result<void> apply_items(Document& doc, const std::vector<sql::Assignment>& items, const ctx::ContextPtr& ctx,
                         const ctx::Options& opt, std::string_view clause) {
  // The reduced view is rebuilt once, before the loop. After that it stays current only because
  // each item is applied to it too.
  bool reduced = TRY(doc_reduced(doc, ctx, opt, ReduceMode::Current));
  eval::ContextPathEnv env(ctx, opt);
  for (const sql::Assignment& a : items) {
    // The value is computed once and shared by both views, so an expression that gives a new
    // result on each run cannot make them differ. From an empty record, `a = 1, b = a + 1` stores
    // 1 first, and the second item then reads it and gives 2.
    Value v = TRY(eval_on(a.value, ctx, opt, reduced ? doc.current_reduced : doc.current));
    if (!known_operator(a.op))
      return fail(err::unreachable("Unexpected operator in " + std::string(clause) +
                                   " clause: " + base::debug_text(a.op)));
    // The reduced view takes a copy and the full view takes the moved value, so this order
    // matters: after the move `v` can no longer be used.
    if (reduced) TRY(apply(doc.current_reduced.value_mut(), env, a, v));
    TRY(apply(doc.current.value_mut(), env, a, std::move(v)));
  }
  return {};
}

// PATCH, MERGE, CONTENT and REPLACE evaluate their value against the record
// as the requester may see it.
Result<Value> clause_value(Document& doc, const Value& expr, const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  bool reduced = TRY(doc_reduced(doc, ctx, opt, ReduceMode::Current));
  return eval_on(expr, ctx, opt, reduced ? doc.current_reduced : doc.current);
}

// Only the SET and UPDATE branches touch `current_reduced`. After the other clauses it still shows
// the record from before the change, until `doc_reduced` is called again.
Result<void> apply_clause(Document& doc, const sql::Data& data, const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  using D = sql::Data;
  return std::visit(
      [&](const auto& c) -> Result<void> {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, D::SetExpression>) {
          return apply_items(doc, c.v, ctx, opt, "SET");
        } else if constexpr (std::is_same_v<C, D::UnsetExpression>) {
          // Nothing is evaluated here, so no reduced view is needed. A path that does not exist is
          // passed over without an error.
          for (const sql::Idiom& p : c.v) sql::value_ops::cut(doc.current.value_mut(), p.parts);
          return {};
        } else if constexpr (std::is_same_v<C, D::PatchExpression>) {
          Value v = TRY(clause_value(doc, c.v, ctx, opt));
          return sql::value_ops::patch(doc.current.value_mut(), v);
        } else if constexpr (std::is_same_v<C, D::MergeExpression>) {
          Value v = TRY(clause_value(doc, c.v, ctx, opt));
          return sql::value_ops::merge(doc.current.value_mut(), std::move(v));
        } else if constexpr (std::is_same_v<C, D::ContentExpression> || std::is_same_v<C, D::ReplaceExpression>) {
          Value v = TRY(clause_value(doc, c.v, ctx, opt));
          // CONTENT and REPLACE swap the whole record, so anything but an object is refused before
          // `current` is touched. Both report the same error, which names CONTENT.
          if (!v.is_object()) return fail(err::InvalidContent(sql::payload(std::move(v))));
          doc.current.set_value(std::move(v));
          return {};
        } else if constexpr (std::is_same_v<C, D::UpdateExpression>) {
          // `$input` lives in a child context, so only this clause's expressions see it. With
          // stored `a: 1` and inserted `{ a: 5 }`, `a = $input.a + 1` gives 6. When the work
          // carries no data, no `input` is added.
          ctx::Context child = ctx::Context::child(ctx);
          if (const auto* ins = std::get_if<WorkInsert>(&doc.work)) {
            if (ins->data) child.add_value("input", ins->data);
          } else if (const auto* rel = std::get_if<WorkRelate>(&doc.work)) {
            if (rel->data) child.add_value("input", rel->data);
          }
          ctx::ContextPtr frozen = ctx::Context::freeze(std::move(child));
          return apply_items(doc, c.v, frozen, opt, "UPDATE");
        } else {
          return fail(err::unreachable("Unexpected data clause type: " + base::debug_text(data)));
        }
      },
      data.v);
}

}  // namespace

Result<void> assign_record_id(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm) {
  // Inserted and related records are left alone here, as is a document with no table to generate
  // an id for.
  if (!doc.generate || !std::holds_alternative<WorkPlain>(doc.work)) return {};
  std::optional<sql::Thing> id;
  TRY(eval::generate_record_id(id, doc.generate, eval::Work::Normal, stm.data(), ctx, opt));
  // Only the pointer is replaced. The `id` field inside `current` is written later, by
  // `alter_record_data`.
  if (id) doc.id_ptr = std::make_shared<const sql::Thing>(std::move(*id));
  return {};
}

Result<void> alter_record_data(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm) {
  SharedThing rid = TRY(doc.id());
  // Written before the clause so that its expressions can read `id`. It also turns an empty record
  // into an object: NONE becomes `{ id: t:1 }`.
  set_record_id(doc.current.value_mut(), *rid);
  if (const sql::Data* data = stm.data()) TRY(apply_clause(doc, *data, ctx, opt));
  // The clause may have unset `id`, given it another value or replaced the whole record, so it is
  // put back. `SET id = t:9` on `t:1` therefore ends with `t:1`.
  set_record_id(doc.current.value_mut(), *rid);
  return {};
}

Result<bool> doc_reduced(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, ReduceMode mode) {
  if (!doc.id_ptr) return false;
  if (!TRY(must_check(opt, sql::Action::View))) return false;
  auto fields = TRY(doc.table_fields(ctx, opt));
  // Used for the permission clauses only, so that running one does not itself set off permission
  // checks. The record's own value is still computed under `opt`.
  ctx::Options unchecked = opt.with_perms(false);
  auto rebuild = [&](const RecordView& source, RecordView& target) -> Result<void> {
    // Works on an evaluated copy. `target` is replaced only after all fields have been handled, so
    // an error on the way leaves it as it was.
    Value w = TRY(eval_on(source.value(), ctx, opt, source));
    for (const sql::DefineFieldStatement& fd : *fields) {
      const sql::Permission& p = fd.permissions.select;
      if (std::holds_alternative<sql::Permission::Full>(p.v)) continue;
      std::vector<sql::Idiom> hidden;
      // Turns the field's name into the concrete paths present in the copy, so a name covering
      // array elements is decided element by element.
      for (sql::Idiom& k : sql::value_ops::each(w, fd.name.parts)) {
        // A field whose permission is NONE skips this block and is hidden outright. A specific
        // clause sees the field's value from the source, not the evaluated copy, as `$value`.
        if (const auto* spec = std::get_if<sql::Permission::Specific>(&p.v)) {
          ctx::Context child = ctx::Context::child(ctx);
          child.add_value("value",
                          std::make_shared<const Value>(sql::value_ops::pick(source.value(), k.parts)));
          ctx::ContextPtr frozen = ctx::Context::freeze(std::move(child));
          Value r = TRY(eval_on(spec->v, frozen, unchecked, source));
          if (sql::value_ops::is_truthy(r)) continue;
        }
        // Paths are collected first and cut after the loop. With elements 0 and 2 hidden, cutting
        // 0 first would move the other one to position 1 and leave its path pointing past it.
        hidden.push_back(std::move(k));
      }
      // Last first, so that removing an element leaves the positions of
      // the ones before it as they were.
      for (auto it = hidden.rbegin(); it != hidden.rend(); ++it) sql::value_ops::cut(w, it->parts);
    }
    target.set_value(std::move(w));
    return {};
  };
  // Each test excludes the opposite mode, so a mode that is neither Initial nor Current rebuilds
  // both views.
  if (mode != ReduceMode::Current) TRY(rebuild(doc.initial, doc.initial_reduced));
  if (mode != ReduceMode::Initial) TRY(rebuild(doc.current, doc.current_reduced));
  return true;
}

}  // namespace engine::doc
