/*
 * Reads one field out of a statement's data clause before there is a record to evaluate against,
 * and uses this to settle a new record's id. data_clause finds the clause in a statement,
 * data_pick evaluates what the clause gives for a path, and generate_record_id takes the id found
 * that way or makes a random one. No current record is passed to these evaluations.
 */
#include "engine/eval/data_id.h"

#include <utility>

#include "engine/eval/compute.h"
#include "engine/sql/path_ops.h"
#include "engine/sql/statement/statement.h"
#include "engine/sql/value_ops.h"

namespace engine::eval {

using sql::Data;
using sql::Idiom;
using sql::Value;

namespace {

Idiom field_path(const char* name) { return Idiom({sql::Part{sql::Part::Field{name}}}); }

// NONE counts as absent, so a clause with id: NONE gets a generated id. NULL is a value and is
// passed on.
std::optional<Value> present(Value v) {
  if (v.is_none()) return std::nullopt;
  return v;
}

// The order differs by kind: an object is picked from first and the entry then evaluated, while a
// parameter is evaluated first and then picked from. Any other kind gives nothing and is not
// evaluated.
Result<std::optional<Value>> pick_from(const Value& v, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                       const Idiom& path) {
  if (v.is_object()) {
    // Only the entry is evaluated, not the rest of the object.
    const Value at = sql::path_ops::pick(v, path.parts);
    return present(TRY(compute_catch_return(at, ctx, opt, nullptr)));
  }
  if (v.is(sql::ValueKind::Param)) {
    // A parameter's value is used as it is: it was evaluated once already.
    const Value p = TRY(compute(v, ctx, opt, nullptr));
    return present(sql::path_ops::pick(p, path.parts));
  }
  return std::optional<Value>();
}

}  // namespace

// Built on first use and kept for the life of the program, so callers may hold the reference.
const Idiom& id_path() {
  static const Idiom p = field_path("id");
  return p;
}
const Idiom& in_path() {
  static const Idiom p = field_path("in");
  return p;
}
const Idiom& out_path() {
  static const Idiom p = field_path("out");
  return p;
}
const Idiom& edge_marker_path() {
  static const Idiom p = field_path("__");
  return p;
}

Result<std::optional<Value>> data_pick(const Data& d, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                       const Idiom& path) {
  if (const auto* set = std::get_if<Data::SetExpression>(&d.v)) {
    for (const sql::Assignment& a : set->v) {
      // The place must equal the whole path, so an assignment to id.x does not match id. The first
      // match decides: for id = 1, id = 2 the result is 1, and the second is not evaluated.
      if (a.place == path) return present(TRY(compute_catch_return(a.value, ctx, opt, nullptr)));
    }
    return std::optional<Value>();
  }
  if (const auto* m = std::get_if<Data::MergeExpression>(&d.v)) return pick_from(m->v, ctx, opt, path);
  if (const auto* r = std::get_if<Data::ReplaceExpression>(&d.v)) return pick_from(r->v, ctx, opt, path);
  if (const auto* c = std::get_if<Data::ContentExpression>(&d.v)) return pick_from(c->v, ctx, opt, path);
  return std::optional<Value>();
}

Result<std::optional<Value>> data_rid(const Data& d, const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  return data_pick(d, ctx, opt, id_path());
}

// The pointer leads into the statement itself and is valid only while that lives unchanged. It is
// null for a statement without the clause and for kinds not listed; for Insert it is the update
// clause.
const Data* data_clause(const sql::Statement& s) {
  const auto data = [](const std::optional<Data>& d) { return d ? &*d : nullptr; };
  using S = sql::Statement;
  if (const auto* c = std::get_if<S::Create>(&s.v)) return data(c->v->data);
  if (const auto* u = std::get_if<S::Upsert>(&s.v)) return data(u->v->data);
  if (const auto* u = std::get_if<S::Update>(&s.v)) return data(u->v->data);
  if (const auto* r = std::get_if<S::Relate>(&s.v)) return data(r->v->data);
  if (const auto* i = std::get_if<S::Insert>(&s.v)) return data(i->v->update);
  return nullptr;
}

// Without a table, or for work other than Normal, `id` stays as it is and the call succeeds.
Result<void> generate_record_id(std::optional<sql::Thing>& id, const std::optional<std::string>& table, Work work,
                                const Data* data, const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  if (!table || work != Work::Normal) return {};
  std::optional<Value> given;
  if (data) given = TRY(data_rid(*data, ctx, opt));
  // An id from the clause is made into a record id of this table, which may fail; the random key
  // is used just when the clause gives none.
  sql::Thing next = given ? TRY(sql::value_ops::into_record_id(std::move(*given), *table))
                          : sql::Thing{*table, sql::Id(sql::value_ops::random_id())};
  // A key range names many records, so it cannot be the id of one. The check comes before the
  // assignment, so a failure leaves `id` untouched.
  if (std::holds_alternative<sql::Box<sql::IdRange>>(next.id.v)) return fail(err::IdInvalid(next));
  id = std::move(next);
  return {};
}

}  // namespace engine::eval
