#include "engine/eval/compute.h"

#include "base/stack.h"

#include "engine/eval/kinds.h"
#include "engine/sql/kind.h"
#include "engine/sql/payload.h"
#include "engine/sql/stack.h"
#include "engine/syn/record_id.h"

namespace engine::eval {

using sql::Value;
using sql::ValueKind;

namespace {

// One nested evaluation: here, or on a fresh stack when this one runs low.
template <class F>
Result<Value> frame(F&& f) {
  return sql::deep(std::forward<F>(f));
}

Result<Value> dispatch(const Value& v, const ctx::ContextPtr& ctx, const ctx::Options& opt, const Doc* doc) {
  switch (v.kind()) {
    case ValueKind::Array:
      return frame([&] { return detail::array(v.as_array(), ctx, opt, doc); });
    case ValueKind::Object:
      return frame([&] { return detail::object(v.as_object(), ctx, opt, doc); });
    case ValueKind::Thing:
      return frame([&] { return detail::thing(v.get<sql::Thing>(), ctx, opt, doc); });
    case ValueKind::Param:
      return frame([&] { return detail::param(v.get<sql::Param>(), ctx, opt, doc); });
    case ValueKind::Idiom:
      return frame([&] { return detail::idiom(v.as_idiom(), ctx, opt, doc); });
    case ValueKind::Cast: {
      const auto& c = v.get<sql::Cast>();
      Value inner = TRY(frame([&] { return compute_catch_return(c.value, ctx, opt, doc); }));
      return sql::convert_to(std::move(inner), c.kind, syn::cast_readers());
    }
    case ValueKind::Block:
      return frame([&] { return detail::block(v.get<sql::Block>(), ctx, opt, doc); });
    case ValueKind::Range:
      return frame([&] { return detail::range(v.get<sql::Range>(), ctx, opt, doc); });
    case ValueKind::Future:
      return frame([&] { return detail::future(v.get<sql::Future>(), ctx, opt, doc); });
    case ValueKind::Constant:
      return sql::compute_constant(v.as_constant());
    // Calls are answered in place: the callee takes its own frames.
    case ValueKind::Function:
      return detail::function(v.get<sql::Function>(), ctx, opt, doc);
    case ValueKind::Subquery:
      return frame([&] { return detail::subquery(v.get<sql::Subquery>(), ctx, opt, doc); });
    case ValueKind::Expression:
      return frame([&] { return detail::expression(v.get<sql::Expression>(), ctx, opt, doc); });
    // The arguments are left alone: nothing of a model runs.
    case ValueKind::Model:
      return fail(err::InvalidModel(std::string("Machine learning computation is not enabled.")));
    // The rest are data: a closure is only called by what takes one.
    default:
      return v.try_copy();
  }
}

// Data handed back as it is: mostly a value of the statement itself or of a
// bound variable, which every record reads, on every worker at once. A
// short text is copied rather than shared: each share and each release
// writes the one count of the shared text, and every such write waits for
// the processor that wrote it last.
Result<Value> copy_statement_value(const Value& v) {
  constexpr std::size_t kCopiedBelow = 256;
  if (v.is_strand() && v.as_strand().size() < kCopiedBelow) return Value(sql::Strand(v.as_strand()));
  return v.try_copy();
}

// The kinds dispatch hands back as they are.
bool is_data(ValueKind k) {
  switch (k) {
    case ValueKind::Array: case ValueKind::Object: case ValueKind::Thing: case ValueKind::Param:
    case ValueKind::Idiom: case ValueKind::Cast: case ValueKind::Block: case ValueKind::Range:
    case ValueKind::Future: case ValueKind::Constant: case ValueKind::Function: case ValueKind::Subquery:
    case ValueKind::Expression: case ValueKind::Model:
      return false;
    default:
      return true;
  }
}

// The value of a one-field path in the current record when it is a leaf of
// plain data, which the walk hands back as a copy and which computes to
// itself; nullptr for anything else (absent, a link, a tree, a future).
const Value* plain_field(const sql::Idiom& i, const Doc* doc) {
  if (doc == nullptr || i.parts.size() != 1 || !doc->value.is_object()) return nullptr;
  const auto* f = std::get_if<sql::Part::Field>(&i.parts.front().v);
  if (f == nullptr) return nullptr;
  const sql::Object& o = doc->value.as_object();
  auto it = o.find(std::string_view(f->name));
  if (it == o.end()) return nullptr;
  switch (it->second.kind()) {
    case ValueKind::None: case ValueKind::Null: case ValueKind::Bool: case ValueKind::Number:
    case ValueKind::Strand: case ValueKind::Datetime: case ValueKind::Duration: case ValueKind::Uuid:
      return &it->second;
    // A record id is read as it stands when nothing follows it.
    case ValueKind::Thing: {
      const auto& id = it->second.get<sql::Thing>().id.v;
      const bool plain = std::holds_alternative<std::int64_t>(id) || std::holds_alternative<std::string>(id) ||
                         std::holds_alternative<sql::Uuid>(id);
      return plain ? &it->second : nullptr;
    }
    default:
      return nullptr;
  }
}

}  // namespace

Result<Value> compute(const Value& v, const ctx::ContextPtr& ctx, const ctx::Options& opt, const Doc* doc) {
  // Data takes the level's depth but needs no options for the level below:
  // most operands of a condition are data.
  if (is_data(v.kind())) {
    if (opt.dive < 1) return fail(err::ComputationDepthExceeded());
    return copy_statement_value(v);
  }
  // A tree that is data throughout is copied whole rather than level by level.
  if ((v.is_array() || v.is_object()) && computes_to_itself(v, opt.dive)) return v.try_copy();
  // The kinds a row's conditions and projections name most take no copy
  // of the options for the level below, or one instead of two.
  if (v.kind() == ValueKind::Param) {
    // A bound variable that is data is copied as param() would copy it.
    const sql::Param& p = v.get<sql::Param>();
    if (ctx && p.name != "this" && p.name != "self") {
      const ctx::Context::Binding b = ctx->binding(p.name);
      if (b.value && b.data) {
        if (opt.dive < 1) return fail(err::ComputationDepthExceeded());
        return copy_statement_value(*b.value);
      }
    }
  } else if (v.kind() == ValueKind::Idiom) {
    // A field of the current record holding plain data is copied as the
    // walk would copy it, without the walk's options and frames: the
    // arguments of a row's calls are mostly such fields. The walk and the
    // value's own evaluation each take a level, hence two.
    if (const Value* field = plain_field(v.as_idiom(), doc); field != nullptr && opt.dive >= 2) {
      return field->try_copy();
    }
  } else if (v.kind() == ValueKind::Function) {
    if (opt.dive < 1) return fail(err::ComputationDepthExceeded());
    ctx::Options below = opt.with_futures(true);
    below.dive -= 1;
    return detail::function_futured(v.get<sql::Function>(), ctx, below, doc);
  }
  // As dive_by(1), without the options passing through a result twice.
  if (opt.dive < 1) return fail(err::ComputationDepthExceeded());
  ctx::Options below = opt;
  below.dive -= 1;
  return dispatch(v, ctx, below, doc);
}

Result<Value> compute_catch_return(const Value& v, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                   const Doc* doc) {
  auto r = compute(v, ctx, opt, doc);
  if (!r && r.error().is(err::Kind::Return)) return returned_value(r.error());
  return r;
}

// A stored record is mostly such a tree. Short of stack, the answer is no
// and the levels are computed one by one.
namespace {

// computes_to_itself of a value that holds no other: it nests no call, so
// it needs no stack check of its own.
bool leaf_computes_to_itself(const Value& v) {
  if (v.kind() == ValueKind::Thing) {
    const auto& id = v.get<sql::Thing>().id.v;
    return std::holds_alternative<std::int64_t>(id) || std::holds_alternative<std::string>(id) ||
           std::holds_alternative<sql::Uuid>(id);
  }
  return is_data(v.kind());
}

bool holds_values(const Value& v) { return v.kind() == ValueKind::Array || v.kind() == ValueKind::Object; }

}  // namespace

bool computes_to_itself(const Value& v, std::uint32_t dive) {
  if (dive < 1 || base::stack::low()) return false;
  auto element = [&](const Value& e) {
    if (holds_values(e)) return computes_to_itself(e, dive - 1);
    return dive >= 2 && leaf_computes_to_itself(e);
  };
  switch (v.kind()) {
    case ValueKind::Array:
      for (const Value& e : v.as_array())
        if (!element(e)) return false;
      return true;
    case ValueKind::Object:
      for (const auto& [k, e] : v.as_object())
        if (!element(e)) return false;
      return true;
    default:
      return leaf_computes_to_itself(v);
  }
}

Error return_signal(Value v) { return err::Return(sql::payload(std::move(v))); }

Value returned_value(const Error& e) {
  const Value* v = e.field_count() ? sql::value_of(e.payload(0)) : nullptr;
  return v ? *v : Value();
}

namespace detail {

Result<ctx::Evaluator*> evaluator(const ContextPtr& ctx, std::string_view what) {
  if (ctx::Evaluator* e = ctx ? ctx->evaluator().get() : nullptr) return e;
  return fail(err::unreachable(std::string("No evaluator in the context to run ") + std::string(what)));
}

}  // namespace detail

}  // namespace engine::eval
