/*
 * Brings a record into line with the fields its table defines, in two passes. process_table_fields
 * runs a FieldRun over the field list: at each place in the record that a definition matches it
 * applies default, type, value, assertion and permission, and writes the result back before the
 * next place. cleanup_table_fields removes NONE values and, on a table marked full, deals with
 * paths that no field covers. Both work on the document's current value. The field list has to
 * name a parent before its children, since a parent found absent switches off their default, type,
 * value and assertion steps.
 */
#include "engine/doc/field.h"

#include <vector>

#include "engine/doc/permit.h"
#include "engine/eval/compute.h"
#include "engine/eval/path_env.h"
#include "engine/sql/fmt.h"
#include "engine/sql/kind.h"
#include "engine/sql/path_ops.h"
#include "engine/sql/payload.h"
#include "engine/sql/value_ops.h"

namespace engine::doc {

namespace {

using sql::Idiom;
using sql::Kind;
using sql::Value;

bool is_option(const std::optional<Kind>& k) { return k && std::holds_alternative<Kind::Option>(k->v); }
// A field without a type takes any value.
bool is_any(const std::optional<Kind>& k) { return !k || std::holds_alternative<Kind::Any>(k->v); }

bool is_single_field(const Idiom& i, std::string_view name) {
  if (i.parts.size() != 1) return false;
  const auto* f = std::get_if<sql::Part::Field>(&i.parts.front().v);
  return f && f->name == name;
}

// Compares part by part, so `ab` does not start with `a`, and a path counts as its own prefix.
bool starts_with(const Idiom& path, const Idiom& prefix) {
  if (path.parts.size() < prefix.parts.size()) return false;
  for (std::size_t i = 0; i < prefix.parts.size(); ++i)
    if (!path.parts[i].eq(prefix.parts[i])) return false;
  return true;
}

std::string text_of(const Kind& k) { return sql::to_string(k); }

// The value a coercion refused, or `fallback`.
const Value& refused(const Error& e, const Value& fallback) {
  // An error without fields has no payload to ask for, hence the count check.
  const Value* v = e.field_count() > 0 ? sql::value_of(e.payload(0)) : nullptr;
  return v ? *v : fallback;
}

// One position of one field: the working values and how clauses see them.
struct Position {
  const sql::DefineFieldStatement& fd;
  const Idiom& at;
  // old is this place in the initial value and inp the same place in what the statement changed.
  // val is the working copy, which reaches the record only at the end of position().
  SharedValue old;
  SharedValue inp;
  Value val;
};

// State for one pass over one document. The document, context, options and id are held by
// reference, so they must outlive the object.
class FieldRun {
 public:
  FieldRun(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm,
           const sql::Thing& rid)
      : doc_(doc), ctx_(ctx), opt_(opt), stm_(stm), rid_(rid), env_(ctx, opt) {}

  Result<void> run(const List<sql::DefineFieldStatement>& fields) {
    if (fields->empty()) return {};
    // Taken once, before any field writes, so "input" shows what the statement changed and not
    // what earlier field clauses did.
    input_ = sql::value_ops::changed(doc_.initial.value(), doc_.current.value());
    std::optional<Idiom> absent_parent;
    for (const sql::DefineFieldStatement& fd : *fields) {
      bool nested = false;
      if (absent_parent) {
        // With fields a, a.b and c, and a absent, a.b is nested while c clears the mark. This
        // relies on children following their parent directly.
        if (starts_with(fd.name, *absent_parent)) nested = true;
        else absent_parent.reset();
      }
      // Resolved anew for each field, so a child is found inside whatever value its parent's
      // clause just wrote.
      for (auto& [at, val] : sql::value_ops::resolve_positions(doc_.current.value(), fd.name.parts)) {
        Position p{fd, at, std::make_shared<const Value>(sql::value_ops::pick(doc_.initial.value(), at.parts)),
                   std::make_shared<const Value>(sql::value_ops::pick(input_, at.parts)), std::move(val)};
        TRY(position(p, nested, absent_parent));
      }
    }
    return {};
  }

 private:
  Result<void> position(Position& p, bool nested, std::optional<Idiom>& absent_parent) {
    const sql::DefineFieldStatement& fd = p.fd;
    bool is_new = doc_.is_new();
    // On a stored record the id may be repeated but not changed, whether or not the field is
    // declared readonly, and none of its clauses run.
    if (!is_new && is_single_field(fd.name, "id")) {
      if (!p.val.eq(*p.old)) return fail(err::FieldReadonly(rid_, sql::payload(fd.name)));
      return {};
    }
    if (fd.readonly && !is_new) {
      if (p.val.eq(*p.old)) return {};
      // CONTENT replaces the whole record, so a readonly field that was left out or altered gets
      // its old value back instead of failing.
      if (stm_.is_content()) return sql::path_ops::set(doc_.current.value_mut(), env_, p.at.parts, *p.old);
      return fail(err::FieldReadonly(rid_, sql::payload(fd.name)));
    }
    if (!nested) {
      // A static VALUE doubles as the default. With TYPE string VALUE 'x' and no input on a new
      // record, 'x' is filled in first; otherwise the type check would meet NONE before VALUE had
      // run.
      const Value* dflt = fd.default_ ? &*fd.default_ : (fd.value && is_static(*fd.value) ? &*fd.value : nullptr);
      if (dflt && is_new && p.val.is_none()) p.val = TRY(clause(p, *dflt, opt_));
      // The type is enforced on both sides of VALUE: first so the clause sees a coerced value,
      // then because the clause may return another type.
      if (fd.kind) TRY(enforce_type(p));
      if (fd.value) p.val = TRY(clause(p, *fd.value, opt_));
      if (fd.kind) TRY(enforce_type(p));
      // An absent optional value skips the assertion; any other NONE is still tested.
      if (fd.assert_ && !(p.val.is_none() && is_option(fd.kind))) {
        Value ok = TRY(clause(p, *fd.assert_, opt_));
        if (!sql::value_ops::is_truthy(ok))
          return fail(err::FieldValue(rid_, p.val, sql::payload(fd.name), *fd.assert_));
      }
    }
    if (TRY(must_check(opt_, sql::Action::Edit))) {
      const sql::Permission& perm = is_new ? fd.permissions.create : fd.permissions.update;
      if (std::holds_alternative<sql::Permission::None>(perm.v)) {
        // A refused edit is undone without an error. On a new record the old value is NONE, so the
        // field is dropped instead of stored.
        p.val = *p.old;
      } else if (const auto* spec = std::get_if<sql::Permission::Specific>(&perm.v)) {
        // The clause itself runs with permissions off, so its answer does not depend on what the
        // session may read.
        Value ok = TRY(clause(p, spec->v, opt_.with_perms(false)));
        if (!sql::value_ops::is_truthy(ok)) p.val = *p.old;
      }
    }
    if (nested) return {};
    if (p.val.is_none()) {
      // Only a type that admits absence excuses the children. If a permission put NONE back under
      // a stricter type, the children still run their clauses.
      if (is_any(fd.kind) || is_option(fd.kind)) absent_parent = fd.name;
      return sql::path_ops::del(doc_.current.value_mut(), env_, p.at.parts);
    }
    return sql::path_ops::set(doc_.current.value_mut(), env_, p.at.parts, std::move(p.val));
  }

  // A clause evaluated on the record as changed so far, with "before",
  // "input", "after" and "value" bound.
  Result<Value> clause(const Position& p, const Value& expr, const ctx::Options& opt) {
    ctx::Context child = ctx::Context::child(ctx_);
    auto after = std::make_shared<const Value>(p.val);
    child.add_value("before", p.old);
    child.add_value("input", p.inp);
    child.add_value("after", after);
    child.add_value("value", std::move(after));
    ctx::ContextPtr frozen = ctx::Context::freeze(std::move(child));
    // The document does not hold the working value yet, so the expression sees it only through the
    // bindings.
    return eval::compute_catch_return(expr, frozen, opt, &doc_.current.doc());
  }

  // Coerces val in place, or fails with a FieldCheck naming the refused value. An id is a record
  // link even when its type is a key type: under TYPE int the id t:1 is first coerced to a record
  // of any table, then its key 1 is tried as an int.
  Result<void> enforce_type(Position& p) {
    const Kind& declared = *p.fd.kind;
    bool id_field = is_single_field(p.fd.name, "id");
    const Kind* target = &declared;
    // Declared out here because target may still point to it after the branch ends.
    Kind any_record = Kind::Record{};
    if (id_field) {
      if (std::holds_alternative<Kind::Record>(declared.v)) {
      } else if (auto* o = std::get_if<Kind::Option>(&declared.v);
                 o && std::holds_alternative<Kind::Record>(o->inner->v)) {
        target = &*o->inner;
      } else {
        target = &any_record;
      }
    }
    // Kept because the coercion consumes val, and the error needs a value to show when it carries
    // none itself.
    Value before = p.val;
    auto coerced = sql::coerce_to(std::move(p.val), *target);
    if (!coerced) {
      // Only a failed coercion is reworded for the field; other errors pass through unchanged.
      if (!coerced.error().is(err::Kind::CoerceTo)) return fail(std::move(coerced.error()));
      return fail(err::FieldCheck(rid_, refused(coerced.error(), before), sql::payload(p.fd.name),
                                  text_of(*target)));
    }
    p.val = std::move(*coerced);
    if (id_field) {
      if (const sql::Thing* t = p.val.get_if<sql::Thing>()) {
        Value key = value_from_id(t->id);
        // The coerced key is dropped; it only shows whether the key fits, and val stays a record
        // link.
        auto checked = sql::coerce_to(key, declared);
        if (!checked) {
          if (!checked.error().is(err::Kind::CoerceTo)) return fail(std::move(checked.error()));
          return fail(err::FieldCheck(rid_, key, sql::payload(p.fd.name), text_of(declared)));
        }
      }
    }
    return {};
  }

  Document& doc_;
  const ctx::ContextPtr& ctx_;
  const ctx::Options& opt_;
  StatementRef stm_;
  const sql::Thing& rid_;
  eval::ContextPathEnv env_;
  Value input_;
};

bool same_path(const Idiom& a, const Idiom& b) { return a.parts.size() == b.parts.size() && starts_with(a, b); }

// Whether a NONE sits anywhere below the top, through objects and arrays:
// the paths the cleanup would look at. Walked with a list of its own.
bool holds_none(const Value& top) {
  std::vector<const Value*> todo{&top};
  while (!todo.empty()) {
    const Value* c = todo.back();
    todo.pop_back();
    if (c != &top && c->is_none()) return true;
    if (const auto* o = c->get_if<sql::Object>())
      for (const auto& [k, e] : *o) todo.push_back(&e);
    else if (const auto* a = c->get_if<sql::Array>())
      for (const Value& e : *a) todo.push_back(&e);
  }
  return false;
}

// Paths a full table keeps even when no field defines them; store_edges sets the last three on a
// relation.
bool is_identity_path(const Idiom& p) {
  return is_single_field(p, "id") || is_single_field(p, "in") || is_single_field(p, "out") || is_single_field(p, "__");
}

}  // namespace

Result<void> process_table_fields(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                  StatementRef stm) {
  if (opt.import) return {};
  // Holds the id for the whole run, since FieldRun keeps only a reference to it.
  SharedThing rid = TRY(doc.id());
  auto fields = TRY(doc.table_fields(ctx, opt));
  FieldRun run(doc, ctx, opt, stm, *rid);
  return run.run(fields);
}

Result<void> cleanup_table_fields(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef) {
  auto tb = TRY(doc.table(ctx, opt));
  eval::ContextPathEnv env(ctx, opt);
  auto is_none_at = [&](const Idiom& p) { return sql::value_ops::pick(doc.current.value(), p.parts).is_none(); };
  if (!tb->full) {
    // Listing every path costs more than the record's other steps; a record
    // without a NONE has none to remove.
    if (!holds_none(doc.current.value())) return {};
    // The list is complete before the first removal, so deleting does not disturb the walk.
    // Whether a path is NONE is looked up again each time, in the value as it is by then.
    for (const Idiom& p : sql::value_ops::every(doc.current.value(), nullptr, true, true))
      if (is_none_at(p)) TRY(sql::path_ops::del(doc.current.value_mut(), env, p.parts));
    return {};
  }
  auto fields = TRY(doc.table_fields(ctx, opt));
  std::vector<Idiom> defined;
  for (const sql::DefineFieldStatement& fd : *fields) {
    // A flexible or literal-typed field covers what lies below it as well; a plain one covers only
    // its own places. With { a: { b: 1 } } and only a defined, a.b counts as undefined unless a is
    // flexible.
    std::vector<Idiom> paths = fd.flex || (fd.kind && has_literal(*fd.kind))
                                   ? sql::value_ops::every(doc.current.value(), &fd.name, true, true)
                                   : sql::value_ops::each(doc.current.value(), fd.name.parts);
    for (Idiom& p : paths) defined.push_back(std::move(p));
  }
  for (const Idiom& p : sql::value_ops::every(doc.current.value(), nullptr, true, true)) {
    bool is_defined = false;
    for (const Idiom& d : defined)
      if (same_path(p, d)) {
        is_defined = true;
        break;
      }
    if (is_defined) {
      if (is_none_at(p)) TRY(sql::path_ops::del(doc.current.value_mut(), env, p.parts));
    } else if (!is_identity_path(p)) {
      // Strict mode refuses the record at the first undefined path; otherwise the path is removed
      // without an error.
      if (opt.strict) return fail(err::FieldUndefined(tb->name, sql::payload(p)));
      TRY(sql::path_ops::del(doc.current.value_mut(), env, p.parts));
    }
  }
  return {};
}

// Looks through options and alternatives only. An option of alternatives with one literal among
// them gives true, while a literal inside an array type is not found.
bool has_literal(const Kind& k) {
  std::vector<const Kind*> todo{&k};
  while (!todo.empty()) {
    const Kind* c = todo.back();
    todo.pop_back();
    if (std::holds_alternative<Kind::Literal>(c->v)) return true;
    if (auto* o = std::get_if<Kind::Option>(&c->v)) todo.push_back(&*o->inner);
    if (auto* e = std::get_if<Kind::Either>(&c->v))
      for (auto it = e->kinds.rbegin(); it != e->kinds.rend(); ++it) todo.push_back(&*it);
  }
  return false;
}

// True when the value is built only from constants and from containers, casts, normal functions
// and operators over them. [1, { a: 2 }] is static; a single part of a kind not listed below makes
// the whole value non-static.
bool is_static(const Value& v) {
  // Walked with a list of its own: values nest deeper than the stack allows.
  std::vector<const Value*> todo{&v};
  while (!todo.empty()) {
    const Value* c = todo.back();
    todo.pop_back();
    switch (c->kind()) {
      case sql::ValueKind::None:
      case sql::ValueKind::Null:
      case sql::ValueKind::Bool:
      case sql::ValueKind::Number:
      case sql::ValueKind::Strand:
      case sql::ValueKind::Duration:
      case sql::ValueKind::Datetime:
      case sql::ValueKind::Uuid:
      case sql::ValueKind::Geometry:
      case sql::ValueKind::Bytes:
      case sql::ValueKind::Thing:
      case sql::ValueKind::Constant:
        break;
      case sql::ValueKind::Array:
        for (const Value& e : c->as_array()) todo.push_back(&e);
        break;
      case sql::ValueKind::Object:
        for (const auto& [k, e] : c->as_object()) todo.push_back(&e);
        break;
      case sql::ValueKind::Cast:
        todo.push_back(&c->get<sql::Cast>().value);
        break;
      case sql::ValueKind::Function: {
        const auto* n = std::get_if<sql::Function::Normal>(&c->get<sql::Function>().v);
        // Only normal functions qualify; any other sort is non-static whatever its arguments.
        if (!n) return false;
        for (const Value& a : n->args) todo.push_back(&a);
        break;
      }
      case sql::ValueKind::Expression: {
        const auto& e = c->get<sql::Expression>();
        if (auto* u = std::get_if<sql::Expression::Unary>(&e.v)) {
          todo.push_back(&u->v);
        } else {
          // Whatever is not unary has to be binary here, since std::get throws on another
          // alternative.
          const auto& b = std::get<sql::Expression::Binary>(e.v);
          todo.push_back(&b.l);
          todo.push_back(&b.r);
        }
        break;
      }
      // A value kind added later lands here and counts as non-static until it is listed.
      default:
        return false;
    }
  }
  return true;
}

// The key of t:1 becomes the number 1. Boxed arrays and objects are copied, so the id keeps its
// own, and a key of another type gives a default Value.
Value value_from_id(const sql::Id& id) {
  return std::visit(
      [](const auto& k) -> Value {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, std::int64_t> || std::is_same_v<K, sql::Uuid>) return Value(k);
        else if constexpr (std::is_same_v<K, std::string>) return Value(sql::Strand(k));
        else if constexpr (std::is_same_v<K, sql::Box<sql::Array>>) return Value(sql::Array(*k));
        else if constexpr (std::is_same_v<K, sql::Box<sql::Object>>) return Value(sql::Object(*k));
        else return Value();
      },
      id.v);
}

}  // namespace engine::doc
