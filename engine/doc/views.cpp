// The table-view step: every change of a source record is written into the
// views that read its table, through UPSERT and DELETE statements on the
// view records, so the view tables get their own pipeline like any table.
#include <span>

#include "engine/ctx/evaluator.h"
#include "engine/doc/flow.h"
#include "engine/doc/view_aggregate.h"
#include "engine/eval/compute.h"
#include "engine/eval/project.h"
#include "engine/sql/path_ops.h"
#include "engine/sql/payload.h"
#include "engine/sql/statement/statement.h"
#include "engine/sql/value_ops.h"

namespace engine::doc {

namespace {

using sql::Value;
using Defs = std::span<const sql::DefineTableStatement>;

// What happened to the source record. It decides whether its old state, its new state or both
// touch a grouped view.
enum class RecordChange : std::uint8_t { Create, Update, Delete };

// Runs the statement through the context's evaluator, so it works with the caller's context and
// transaction. Its rows are thrown away; an error stops the whole view step.
Result<void> run(sql::Subquery s, const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  const std::shared_ptr<ctx::Evaluator>& ev = ctx->evaluator();
  if (!ev) return fail(err::unreachable("No statement evaluator in the query context"));
  TRY(ev->subquery(s, ctx, opt, nullptr));
  return {};
}

Result<void> upsert(sql::Thing rid, sql::Data data, const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  sql::UpsertStatement s;
  s.what.v.push_back(Value(std::move(rid)));
  s.data = std::move(data);
  return run(sql::Subquery{sql::Subquery::Upsert{std::move(s)}}, ctx, opt);
}

// Without a condition the record is deleted outright. With one, the DELETE tests it against the
// view record as the preceding UPSERT left it.
Result<void> remove(sql::Thing rid, std::optional<Value> cond, const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  sql::DeleteStatement s;
  s.what.v.push_back(Value(std::move(rid)));
  if (cond) s.cond = sql::Cond{std::move(*cond)};
  return run(sql::Subquery{sql::Subquery::Delete{std::move(s)}}, ctx, opt);
}

// The condition need not be a boolean: any truthy result counts as met.
Result<bool> holds(const sql::Cond& c, const Doc& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  Value v = TRY(eval::compute_catch_return(c.v, ctx, opt, &doc));
  return sql::value_ops::is_truthy(v);
}

// A longer path that merely starts or ends with the name, such as `a.id`, does not match.
bool is_single_field(const sql::Idiom& i, std::string_view name) {
  if (i.parts.size() != 1) return false;
  const auto* f = std::get_if<sql::Part::Field>(&i.parts.front().v);
  return f && f->name == name;
}

// The view record's content is the projection alone, under its own id.
Result<sql::Data> project_view_record(const Document& doc, const sql::View& view, const ctx::ContextPtr& ctx,
                                      const ctx::Options& opt) {
  Value out = TRY(eval::compute_fields(view.expr, ctx, opt, &doc.current.doc(), false));
  static const sql::Idiom id({sql::Part{sql::Part::Field{"id"}}});
  // A projection such as `*` brings along the source record's `id`, which names a record of
  // another table. It is cut so that the view record gets the id it is written under.
  sql::value_ops::cut(out, id.parts);
  return sql::Data{sql::Data::ReplaceExpression{std::move(out)}};
}

// An ungrouped view has one record for each matching source record, under the same key: for a view
// `v`, the source `t:1` maps to `v:1`. A record that stops meeting the condition is handled like a
// deleted one, which takes its old copy out of the view.
Result<void> plain_view(const Document& doc, const sql::DefineTableStatement& def, RecordChange change,
                        const sql::Thing& rid, const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  const sql::View& view = *def.view;
  sql::Thing at{def.name, rid.id};
  bool keep = change != RecordChange::Delete;
  if (keep && view.cond) keep = TRY(holds(*view.cond, doc.current.doc(), ctx, opt));
  if (!keep) return remove(std::move(at), std::nullopt, ctx, opt);
  sql::Data data = TRY(project_view_record(doc, view, ctx, opt));
  return upsert(std::move(at), std::move(data), ctx, opt);
}

// The values follow the order of the grouping paths and become the view record's array id.
// Grouping by `a, b` where the record holds 1 and 2 gives `v:[1, 2]`, so a different order would
// address another record.
Result<sql::Array> compute_group_values(const sql::Groups& group, const Doc& doc, const ctx::ContextPtr& ctx,
                                        const ctx::Options& opt) {
  sql::Array values;
  values.reserve(group.groups.size());
  for (const sql::Group& g : group.groups) values.push_back(TRY(eval::compute(Value(g.path), ctx, opt, &doc)));
  return values;
}

std::string number_message(std::string_view kind, const Value& v) {
  return "This function expects a " + std::string(kind) + " but found " + sql::excerpt(v);
}

// One group gains or loses one record: a single UPSERT of its view record
// with every field's update, then a DELETE when a counter may have run out.
Result<void> apply_group_change(GroupUpdate& g, const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  std::vector<sql::Assignment> set;
  std::vector<sql::Assignment> gone;
  for (const sql::Field& field : g.view.expr.fields) {
    const auto* single = std::get_if<sql::Field::Single>(&field.v);
    // Fields that are not a single expression, such as `*`, have no one output path to update.
    if (!single) continue;
    sql::Idiom out = single->alias ? *single->alias : sql::path_ops::to_idiom(single->expr);
    // The view record's id is made from the group values below, so the projection may not set it.
    if (is_single_field(out, "id")) continue;
    // An aggregate is recognised when the field's expression is itself the built-in call; any
    // other expression takes the ordinary path below.
    const sql::Function* f = single->expr.get_if<sql::Function>();
    const auto* call = f ? std::get_if<sql::Function::Normal>(&f->v) : nullptr;
    const AggregateKind kind = call ? aggregate_kind(call->name) : AggregateKind::None;
    if (kind == AggregateKind::None) {
      // What a record leaving the group held says nothing of those left.
      if (g.action == GroupAction::Remove) continue;
      Value v = TRY(eval::compute_catch_return(single->expr, ctx, opt, &g.doc));
      set.push_back(sql::Assignment{std::move(out), sql::Operator{sql::Operator::Equal{}}, std::move(v)});
      continue;
    }
    if (kind == AggregateKind::Count) {
      // The whole call is evaluated on this one record, and its result is the amount to add or
      // take away. A count without an argument follows the group's size, so it alone asks for
      // deletion at zero.
      Value v = TRY(eval::compute_catch_return(single->expr, ctx, opt, &g.doc));
      aggregate_change(set, gone, g.action, std::move(out), std::move(v), call->args.empty());
      continue;
    }
    // For the other aggregates it is the argument that is evaluated. A call without one gives
    // NONE, which fails the type check below and ends in an error.
    Value v = call->args.empty() ? Value() : TRY(eval::compute_catch_return(call->args.front(), ctx, opt, &g.doc));
    const bool on_time = kind == AggregateKind::TimeMin || kind == AggregateKind::TimeMax;
    const bool fits = on_time ? v.is(sql::ValueKind::Datetime) : v.is_number();
    if (!fits)
      return fail(err::InvalidAggregation(call->name, g.view_table.name,
                                          number_message(on_time ? "datetime" : "number", v)));
    switch (kind) {
      case AggregateKind::Sum:
        aggregate_change(set, gone, g.action, std::move(out), std::move(v), false);
        break;
      case AggregateKind::Mean:
        // In decimals the division in the mean does not cut off its fraction: 3 over 2 values
        // gives 1.5, not 1.
        aggregate_mean(set, gone, g.action, std::move(out), Value(TRY(sql::Number::to_decimal(v))));
        break;
      case AggregateKind::MathMin:
      case AggregateKind::TimeMin:
        TRY(aggregate_min(set, gone, g, field, std::move(out), std::move(v)));
        break;
      default:
        TRY(aggregate_max(set, gone, g, field, std::move(out), std::move(v)));
        break;
    }
  }
  // Runs for each change, so a removal leaves at least one condition in `gone`, while an addition
  // leaves none.
  aggregate_members(set, gone, g.action);
  // The group values are moved out here, so this must come after the loop: recomputing an extreme
  // reads them to build its filter.
  sql::Thing at{g.view_table.name, sql::Id(std::move(g.values))};
  // The UPSERT goes first because the conditions of the DELETE compare the counters after they
  // have been lowered.
  TRY(upsert(at, sql::Data{sql::Data::SetExpression{std::move(set)}}, ctx, opt));
  if (gone.empty()) return {};
  return remove(std::move(at), removal_condition(std::move(gone)), ctx, opt);
}

// Takes the old state out of its group, then puts the new one in. An update that changes the
// grouping value from 1 to 2 lowers group [1] and raises group [2]; one that stays in its group
// does both on the same view record. A targeted run skips the first half and only adds.
Result<void> grouped_view(Document& doc, const sql::DefineTableStatement& def, RecordChange change, bool targeted,
                          const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  const sql::View& view = *def.view;
  const sql::Groups& group = *view.group;
  if (!targeted && change != RecordChange::Create) {
    const Doc& before = doc.initial.doc();
    // The old state is tested on its own: if it did not meet the condition it was never counted,
    // and taking it away would lower the counters too far.
    if (!view.cond || TRY(holds(*view.cond, before, ctx, opt))) {
      GroupUpdate g{TRY(compute_group_values(group, before, ctx, opt)), def, view, group, before, GroupAction::Remove};
      TRY(apply_group_change(g, ctx, opt));
    }
  }
  if (change != RecordChange::Delete) {
    const Doc& now = doc.current.doc();
    if (!view.cond || TRY(holds(*view.cond, now, ctx, opt))) {
      GroupUpdate g{TRY(compute_group_values(group, now, ctx, opt)), def, view, group, now, GroupAction::Add};
      TRY(apply_group_change(g, ctx, opt));
    }
  }
  return {};
}

}  // namespace

Result<void> process_table_views(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                 StatementRef stm) {
  if (opt.import) return {};
  const auto* forced = std::get_if<ctx::ForceTables>(&opt.force);
  const bool targeted = forced != nullptr;
  Defs views;
  // Owns the definitions that `views` may point into, so it has to live until the loop below is
  // done.
  List<sql::DefineTableStatement> registered;
  // A forced list is judged by its first definition: if that one is a view of this record's table,
  // the whole list is used. Otherwise the choice falls to the table's registered views, provided
  // the record changed or all tables are forced.
  if (forced && *forced && !(*forced)->empty() && is_view_of(&(*forced)->front(), doc.id_ptr)) {
    views = **forced;
  } else if (std::holds_alternative<ctx::ForceAll>(opt.force) || doc.changed()) {
    registered = TRY(doc.table_views(ctx, opt));
    if (registered) views = *registered;
  } else {
    return {};
  }
  // The view's own permissions and those of the views it writes are not
  // the session's to pass.
  const ctx::Options run_opt = opt.with_perms(false);
  SharedThing rid = TRY(doc.id());
  // The statement kind is tested first, so a DELETE counts as a deletion whatever the document
  // says about being new.
  const RecordChange change = stm.kind() == StatementKind::Delete ? RecordChange::Delete
                              : doc.is_new()                      ? RecordChange::Create
                                                                  : RecordChange::Update;
  for (const sql::DefineTableStatement& def : views) {
    if (!def.view) continue;
    if (def.view->group) TRY(grouped_view(doc, def, change, targeted, ctx, run_opt));
    else TRY(plain_view(doc, def, change, *rid, ctx, run_opt));
  }
  return {};
}

}  // namespace engine::doc
