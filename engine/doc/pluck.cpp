/*
 * Turns one document into the value its statement returns for it. pluck settles the table's SELECT
 * permission, has `output` pick the form, then cuts what field permissions, OMIT and the marker
 * rule take away. Each form that reads the record asks doc_reduced first and, when told to, reads
 * the reduced copies, so hidden fields cannot feed an expression. `last` tells a form that it may
 * move the record out of the document; pluck sets it just when no field permission will read the
 * document afterwards.
 */
#include "engine/doc/pluck.h"

#include "engine/doc/alter.h"
#include "engine/doc/permit.h"
#include "engine/eval/compute.h"
#include "engine/eval/path_env.h"
#include "engine/eval/project.h"
#include "engine/sql/path_ops.h"
#include "engine/sql/value_ops.h"

namespace engine::doc {

namespace {

using sql::Value;

Result<Value> eval_view(const RecordView& view, const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  return eval::compute_catch_return(view.value(), ctx, opt, &view.doc());
}

// Both sides come from the same pair; comparing a reduced record with a full one would report
// hidden fields as changes.
Result<Value> diff(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  bool reduced = TRY(doc_reduced(doc, ctx, opt, ReduceMode::Both));
  const RecordView& before = reduced ? doc.initial_reduced : doc.initial;
  const RecordView& after = reduced ? doc.current_reduced : doc.current;
  sql::Array ops;
  for (sql::Operation& op : sql::value_ops::diff(before.value(), after.value())) ops.push_back(sql::value_ops::into_value(std::move(op)));
  return Value(std::move(ops));
}

// A record that is data throughout is handed over when nothing reads the
// document after the output (`last`), as `SELECT *` hands it over.
Result<Value> after(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, bool last) {
  if (TRY(doc_reduced(doc, ctx, opt, ReduceMode::Current))) return doc.current_reduced.value();
  // Taking the record leaves the document without it, so a caller that passes `last` must not read
  // the current record again.
  if (last && eval::computes_to_itself(doc.current.value(), opt.dive)) return doc.take_current();
  return eval_view(doc.current, ctx, opt);
}

Result<Value> before(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  if (TRY(doc_reduced(doc, ctx, opt, ReduceMode::Initial))) return doc.initial_reduced.value();
  return eval_view(doc.initial, ctx, opt);
}

// `SELECT *` of a record that is data throughout starts from the record:
// handed over when nothing reads the document after the output (`last`)
// rather than copied, once its other fields have read it.
bool only_all(const sql::Fields& fields) {
  return fields.fields.size() == 1 && std::holds_alternative<sql::Field::All>(fields.fields.front().v);
}

Result<Value> projected(Document& doc, const sql::Fields& fields, const ctx::ContextPtr& ctx,
                        const ctx::Options& opt, bool group, bool last) {
  bool reduced = TRY(doc_reduced(doc, ctx, opt, ReduceMode::Current));
  const bool hands_over = last && !reduced && !group && opt.fast_paths.on(ctx::FastPath::HandedRecord) &&
                          eval::computes_to_itself(doc.current.value(), opt.dive);
  if (hands_over && only_all(fields)) return doc.take_current();
  if (hands_over)
    return eval::compute_fields(fields, ctx, opt, &doc.current.doc(), group, [&] { return doc.take_current(); });
  // The fields must read the reduced record because pluck filters later by output path: for
  // `SELECT secret AS s` it would find nothing at `secret` to cut.
  return eval::compute_fields(fields, ctx, opt, &(reduced ? doc.current_reduced : doc.current).doc(), group);
}

Result<Value> returned_fields(Document& doc, const sql::Fields& fields, const ctx::ContextPtr& ctx,
                              const ctx::Options& opt) {
  bool reduced = TRY(doc_reduced(doc, ctx, opt, ReduceMode::Both));
  RecordView& a = reduced ? doc.current_reduced : doc.current;
  RecordView& b = reduced ? doc.initial_reduced : doc.initial;
  // `$after` and `$before` live in a child context, which leaves the statement's own parameters as
  // they were. With `a` going from 1 to 2, `RETURN a, $before.a AS was` gives `{ a: 2, was: 1 }`.
  ctx::Context child = ctx::Context::child(ctx);
  child.add_value("after", a.value_shared());
  child.add_value("before", b.value_shared());
  ctx::ContextPtr frozen = ctx::Context::freeze(std::move(child));
  return eval::compute_fields(fields, frozen, opt, &a.doc(), false);
}

Result<Value> output(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm,
                     bool last) {
  if (const auto* live = stm.get_if<sql::LiveStatement>()) {
    if (live->expr.fields.empty()) return diff(doc, ctx, opt);
    // `last` is false here because process_lives plucks one document for several live queries; a
    // record moved out for the first would be missing for the next.
    return projected(doc, live->expr, ctx, opt, false, false);
  }
  if (const auto* sel = stm.get_if<sql::SelectStatement>())
    return projected(doc, sel->expr, ctx, opt, sel->group.has_value(), last);
  if (stm.kind() == StatementKind::Show || stm.kind() == StatementKind::Access) return fail(err::Ignore());
  const sql::Output* out = stm.output();
  if (!out) {
    if (stm.kind() == StatementKind::Delete) return fail(err::Ignore());
    return after(doc, ctx, opt, last);
  }
  using O = sql::Output;
  return std::visit(
      [&](const auto& o) -> Result<Value> {
        using T = std::decay_t<decltype(o)>;
        // NONE leaves the record out of the result, while NULL below still adds a value for it.
        if constexpr (std::is_same_v<T, O::None>) return fail(err::Ignore());
        else if constexpr (std::is_same_v<T, O::Null>) return Value(sql::Null{});
        else if constexpr (std::is_same_v<T, O::Diff>) return diff(doc, ctx, opt);
        else if constexpr (std::is_same_v<T, O::After>) return after(doc, ctx, opt, last);
        else if constexpr (std::is_same_v<T, O::Before>) return before(doc, ctx, opt);
        else return returned_fields(doc, o.v, ctx, opt);
      },
      out->v);
}

}  // namespace

void cut_marker(Value& out) {
  static const sql::Idiom marker({sql::Part{sql::Part::Field{"__"}}});
  sql::value_ops::cut(out, marker.parts);
}

Result<Value> pluck(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& statement_opt, StatementRef stm) {
  // The id is tested first, so for a document without one must_check is not asked and cannot fail
  // for want of a selection.
  bool checked = doc.id_ptr && TRY(must_check(statement_opt, sql::Action::View));
  const auto* sel = stm.get_if<sql::SelectStatement>();
  // A SELECT's fields turn futures on themselves, so an unchecked SELECT
  // without OMIT reads with the statement's options and copies none.
  if (sel && !checked && !sel->omit) {
    Value out = TRY(output(doc, ctx, statement_opt, stm, true));
    cut_marker(out);
    return out;
  }
  const ctx::Options opt = statement_opt.with_futures(true);
  // The clauses themselves run with checks off, so what they read is not cut by the permissions
  // they decide.
  const ctx::Options unchecked = opt.with_perms(false);
  if (checked) {
    auto tb = TRY(doc.table(ctx, opt));
    const sql::Permission& p = tb->permissions.select;
    if (std::holds_alternative<sql::Permission::None>(p.v)) return fail(err::Ignore());
    if (const auto* spec = std::get_if<sql::Permission::Specific>(&p.v)) {
      // A DELETE leaves no current record to judge.
      const RecordView& view = stm.kind() == StatementKind::Delete ? doc.initial : doc.current;
      Value ok = TRY(eval::compute_catch_return(spec->v, ctx, unchecked, &view.doc()));
      if (!sql::value_ops::is_truthy(ok)) return fail(err::Ignore());
    }
  }
  // Field permissions read the record after the output.
  Value out = TRY(output(doc, ctx, opt, stm, !checked));
  if (checked) {
    auto fields = TRY(doc.table_fields(ctx, opt));
    for (const sql::DefineFieldStatement& fd : *fields) {
      const sql::Permission& p = fd.permissions.select;
      if (std::holds_alternative<sql::Permission::Full>(p.v)) continue;
      std::vector<sql::Idiom> hidden;
      // One definition can match several places: `tags.*` on four tags gives four paths, each
      // judged by itself.
      for (sql::Idiom& k : sql::value_ops::each(out, fd.name.parts)) {
        if (const auto* spec = std::get_if<sql::Permission::Specific>(&p.v)) {
          ctx::Context child = ctx::Context::child(ctx);
          // `$value` is read from the current record, not from the output, so after a DELETE it is
          // NONE and a clause like `$value = 'shown'` hides the field.
          child.add_value("value", std::make_shared<const Value>(sql::value_ops::pick(doc.current.value(), k.parts)));
          ctx::ContextPtr frozen = ctx::Context::freeze(std::move(child));
          Value ok = TRY(eval::compute_catch_return(spec->v, frozen, unchecked, &doc.current.doc()));
          if (sql::value_ops::is_truthy(ok)) continue;
        }
        hidden.push_back(std::move(k));
      }
      // Last first: removing an element keeps the positions before it.
      for (auto it = hidden.rbegin(); it != hidden.rend(); ++it) sql::value_ops::cut(out, it->parts);
    }
  }
  if (sel && sel->omit) {
    eval::ContextPathEnv env(ctx, opt);
    // OMIT deletes from the finished output, so the projection could still read an omitted field.
    for (const sql::Idiom& p : sel->omit->v) TRY(sql::path_ops::del(out, env, p.parts));
  }
  cut_marker(out);
  return out;
}

}  // namespace engine::doc
