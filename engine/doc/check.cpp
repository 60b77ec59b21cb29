/*
 * Decides whether a statement may go on with one record, returning success as soon as a check
 * turns out not to apply. `access_of` and `table_permission` pick which access and which table
 * permission count, and both permission checks rely on them. `check_where` gets its view through
 * `doc_reduced`, so that call can refresh `current_reduced`. The id and relation-end checks accept
 * either a full record id or a bare key, with `id_is` comparing the keys.
 */
#include "engine/doc/check.h"

#include "engine/doc/alter.h"
#include "engine/doc/permit.h"
#include "engine/eval/compute.h"
#include "engine/eval/data_id.h"
#include "engine/sql/fmt_statement.h"
#include "engine/sql/value_ops.h"
#include "engine/sql/payload.h"

namespace engine::doc {

namespace {

using sql::Value;

sql::Action access_of(StatementRef stm) { return stm.is_view() ? sql::Action::View : sql::Action::Edit; }

bool is_range(const sql::Id& id) { return std::holds_alternative<sql::Box<sql::IdRange>>(id.v); }

// The result points into `v` and is valid only as long as `v` is. It is null for anything that is
// not a record id, and for a record id with an ordinary key.
const sql::Thing* range_thing(const Value& v) {
  const sql::Thing* t = v.get_if<sql::Thing>();
  return t && is_range(t->id) ? t : nullptr;
}

// The id check: `v` against the record id being written.
Result<void> check_id(const Value& v, const sql::Thing& rid) {
  // Tested first so that a range is reported as an invalid id and not as a mismatch.
  if (range_thing(v)) return fail(err::IdInvalid(v));
  if (const sql::Thing* t = v.get_if<sql::Thing>(); t && t->eq(rid)) return {};
  // Only the key is compared here, so for `person:1` both `1` and `other:1` are accepted, while
  // `person:2` is not.
  if (id_is(rid.id, v)) return {};
  return fail(err::IdMismatch(v));
}

// The check of a relation's end, `in` (out false) or `out`.
Result<void> check_end(const Value& v, const sql::Thing& end, bool out) {
  // `out` only chooses which pair of errors is used; both ends follow the same rules as the id.
  if (range_thing(v)) return fail(out ? err::OutInvalid(v) : err::InInvalid(v));
  if (const sql::Thing* t = v.get_if<sql::Thing>(); t && t->eq(end)) return {};
  if (id_is(end.id, v)) return {};
  return fail(out ? err::OutMismatch(v) : err::InMismatch(v));
}

}  // namespace

bool id_is(const sql::Id& id, const Value& v) {
  // Two record ids are compared by key alone and their tables are ignored. A caller that cares
  // about the table has to compare it separately.
  if (const sql::Thing* t = v.get_if<sql::Thing>()) return t->id.eq(id);
  return std::visit(
      [&](const auto& k) -> bool {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, std::int64_t>) {
          // The integer test comes before the read and also keeps kinds apart: `1.0` and `1dec` do
          // not name the key 1, although they are numerically equal.
          return v.is_number() && v.as_number().is_int() && v.as_number().as_int() == k;
        } else if constexpr (std::is_same_v<K, std::string>) {
          return v.is_strand() && v.as_strand() == k;
        } else if constexpr (std::is_same_v<K, sql::Uuid>) {
          return v.is(sql::ValueKind::Uuid) && v.as_uuid() == k;
        } else if constexpr (std::is_same_v<K, sql::Box<sql::Array>>) {
          return v.is_array() && Value(*k).eq(v);
        } else if constexpr (std::is_same_v<K, sql::Box<sql::Object>>) {
          return v.is_object() && Value(*k).eq(v);
        } else {
          // Key kinds without a branch above, such as a range, match no plain value.
          return false;
        }
      },
      id.v);
}

// The result refers into `p`, so the table definition must outlive it. Create or update is decided
// by whether the record is new, not by the statement, since an UPSERT can do either.
const sql::Permission& table_permission(const sql::Permissions& p, const Document& doc, StatementKind kind) {
  if (kind == StatementKind::Select) return p.select;
  if (kind == StatementKind::Delete) return p.delete_;
  return doc.is_new() ? p.create : p.update;
}

Result<void> check_permissions_quick(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                     StatementRef stm) {
  if (!doc.id_ptr) return {};
  if (!TRY(must_check(opt, access_of(stm)))) return {};
  auto tb = TRY(doc.table(ctx, opt));
  // Only NONE can be settled without running anything. A specific clause passes here and is
  // decided in `check_permissions_table`.
  if (std::holds_alternative<sql::Permission::None>(table_permission(tb->permissions, doc, stm.kind()).v))
    return fail(err::Ignore());
  return {};
}

Result<void> check_table_type(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm) {
  // Fetched before the statement kind is looked at, so a failed table lookup is reported even for
  // kinds that are not checked below.
  auto tb = TRY(doc.table(ctx, opt));
  bool relation;
  switch (stm.kind()) {
    case StatementKind::Create:
    case StatementKind::Upsert:
      relation = false;
      break;
    case StatementKind::Relate:
      relation = true;
      break;
    case StatementKind::Insert:
      // An INSERT can write plain records or relations, so the work attached to the document
      // decides.
      relation = doc.is_relation_work();
      break;
    // The other kinds, such as UPDATE, DELETE and SELECT, pass whatever the table's type is.
    default:
      return {};
  }
  const auto& kind = tb->kind.v;
  if (std::holds_alternative<sql::TableType::Any>(kind)) return {};
  bool is_relation_table = std::holds_alternative<sql::TableType::Relation>(kind);
  if (is_relation_table == relation) return {};
  SharedThing rid = TRY(doc.id());
  std::string target;
  sql::Out o(target);
  sql::fmt(o, tb->kind);
  // The error's flag says a relation was expected, which writes "not ".
  return fail(err::TableCheck(*rid, is_relation_table, std::move(target)));
}

Result<void> check_permissions_table(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                     StatementRef stm) {
  if (!doc.id_ptr) return {};
  if (!TRY(must_check(opt, access_of(stm)))) return {};
  TRY(check_record_user_scope(opt));
  auto tb = TRY(doc.table(ctx, opt));
  const sql::Permission& p = table_permission(tb->permissions, doc, stm.kind());
  if (std::holds_alternative<sql::Permission::None>(p.v)) return fail(err::Ignore());
  const auto* spec = std::get_if<sql::Permission::Specific>(&p.v);
  // NONE was refused above, so what is left besides a specific clause is full permission.
  if (!spec) return {};
  const RecordView& view = stm.kind() == StatementKind::Delete ? doc.initial : doc.current;
  // The clause runs with permissions off so that what it reads is not itself subject to permission
  // checks.
  ctx::Options unchecked = opt.with_perms(false);
  Value r = TRY(eval::compute_catch_return(spec->v, ctx, unchecked, &view.doc()));
  if (!sql::value_ops::is_truthy(r)) return fail(err::Ignore());
  return {};
}

Result<void> check_where(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm) {
  const sql::Cond* cond = stm.cond();
  // When the condition is already known to hold, evaluation is skipped and the record still ends
  // up marked as matched.
  if (cond && !doc.cond_holds) {
    bool reduced = TRY(doc_reduced(doc, ctx, opt, ReduceMode::Current));
    const RecordView& view = reduced ? doc.current_reduced : doc.current;
    // Unlike a permission clause, the condition runs under the requester's own options. On the
    // reduced view a hidden field reads as missing, so `n = 1` does not hold when `n` is hidden.
    Value r = TRY(eval::compute_catch_return(cond->v, ctx, opt, &view.doc()));
    if (!sql::value_ops::is_truthy(r)) return fail(err::Ignore());
  }
  doc.matched = true;
  return {};
}

Result<void> check_data_fields(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm) {
  SharedThing rid = TRY(doc.id());
  // A generated id was taken from the clause or made at random, so there is no specific record to
  // compare with. The id is fetched first, so a document without one still fails.
  if (doc.generate) return {};
  if (is_range(rid->id)) return fail(err::IdInvalid(*rid));
  if (std::holds_alternative<WorkInsert>(doc.work)) return {};
  const sql::Data* data = stm.data();
  if (std::holds_alternative<WorkPlain>(doc.work)) {
    if (!data) return {};
    auto v = TRY(eval::data_pick(*data, ctx, opt, eval::id_path()));
    if (v) TRY(check_id(*v, *rid));
    return {};
  }
  // Insert and plain work have returned by now, so relation work is what remains. `std::get`
  // throws if another kind of work is added and not handled above.
  const auto& rel = std::get<WorkRelate>(doc.work);
  // A data clause takes the place of the relation's own value: when there is one, `rel.data` is
  // not looked at. The order id, in, out decides which error is reported when several are wrong.
  if (data) {
    if (auto v = TRY(eval::data_pick(*data, ctx, opt, eval::id_path()))) TRY(check_id(*v, *rid));
    if (auto v = TRY(eval::data_pick(*data, ctx, opt, eval::in_path()))) TRY(check_end(*v, rel.from, false));
    if (auto v = TRY(eval::data_pick(*data, ctx, opt, eval::out_path()))) TRY(check_end(*v, rel.to, true));
    return {};
  }
  if (!rel.data) return {};
  auto at = [&](const sql::Idiom& path) -> Result<Value> {
    // The picked value may still be an expression, so it is computed before being compared.
    Value raw = sql::value_ops::pick(*rel.data, path.parts);
    return eval::compute_catch_return(raw, ctx, opt, &doc.current.doc());
  };
  Value id = TRY(at(eval::id_path()));
  if (!id.is_none()) TRY(check_id(id, *rid));
  // Unlike `id`, the ends are required: a missing `in` gives NONE, matches no key and is refused
  // as a mismatch.
  TRY(check_end(TRY(at(eval::in_path())), rel.from, false));
  TRY(check_end(TRY(at(eval::out_path())), rel.to, true));
  return {};
}

}  // namespace engine::doc
