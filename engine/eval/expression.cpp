// Operator expressions: operands evaluated left first as complete
// expressions, the logical operators short-circuiting, the rest handed to
// the operations of engine/fnc.
#include "engine/eval/binary.h"
#include "engine/eval/kinds.h"
#include "engine/ctx/evaluator.h"
#include "engine/ctx/planner.h"
#include "engine/fnc/operate.h"
#include "engine/sql/value_ops.h"
#include "engine/sql/payload.h"

namespace engine::eval::detail {

namespace {

namespace op = fnc::operate;
using O = sql::Operator;

template <class T>
bool is(const O& o) {
  return std::holds_alternative<T>(o.v);
}

// The full-text match and the nearest-neighbour conditions are answered by
// the index accesses the planner chose for the record under processing.
// Without a record id nothing answers them: they are false. A record no
// executor answers for has a full-text match answered by its value through
// its table's index; a nearest-neighbour condition there cannot be.
Result<Value> index_backed(const sql::Expression& e, const O& o, const ContextPtr& ctx, const Options& opt,
                           const Doc* doc, const Value& l, const Value& r) {
  using K = ctx::OperatorTarget::Kind;
  const ctx::OperatorTarget t = ctx::QueryExecutor::operator_target(ctx, doc, e);
  if (t.kind == K::PreMatched) return Value(true);
  if (t.kind == K::Unavailable) {
    if (doc == nullptr || !doc->id || !ctx) return Value(false);
    if (is<O::Matches>(o)) {
      ctx::Evaluator* ev = ctx->evaluator().get();
      if (ev == nullptr) return fail(err::NoIndexFoundForMatch(Value(e)));
      return Value(TRY(ev->match_unplanned(e, *doc->id, l, r, ctx, opt)));
    }
    return fail(ctx::unanswered_nearest(e));
  }
  if (is<O::Matches>(o)) return Value(TRY(t.executor->matches(ctx, opt, *t.rid, e, l, r)));
  return Value(TRY(t.executor->knn(ctx, opt, *t.rid, *doc, e)));
}

// An operand whose evaluation reads only what it names and cannot fail: a
// field of the current record holding plain data, a bound variable, a text.
bool plain_operand(const Value& v, const ContextPtr& ctx, const Doc& doc) {
  switch (v.kind()) {
    case sql::ValueKind::Strand:
      return true;
    case sql::ValueKind::Param: {
      const std::string& name = v.get<sql::Param>().name;
      if (!ctx || name == "this" || name == "self") return false;
      const ctx::Context::Binding b = ctx->binding(name);
      return b.value != nullptr && b.data;
    }
    case sql::ValueKind::Idiom: {
      const auto& parts = v.as_idiom().parts;
      if (parts.size() != 1) return false;
      const auto* f = std::get_if<sql::Part::Field>(&parts.front().v);
      if (f == nullptr) return false;
      if (doc.value.is_none()) return true;
      if (!doc.value.is_object()) return false;
      const sql::Object& o = doc.value.as_object();
      auto it = o.find(std::string_view(f->name));
      if (it == o.end()) return true;
      switch (it->second.kind()) {
        case sql::ValueKind::None: case sql::ValueKind::Null: case sql::ValueKind::Bool:
        case sql::ValueKind::Number: case sql::ValueKind::Strand: case sql::ValueKind::Datetime:
          return true;
        case sql::ValueKind::Thing: {
          const auto& id = it->second.get<sql::Thing>().id.v;
          return std::holds_alternative<std::int64_t>(id) || std::holds_alternative<std::string>(id) ||
                 std::holds_alternative<sql::Uuid>(id);
        }
        default:
          return false;
      }
    }
    default:
      return false;
  }
}

// A full-text match the index answers by the record alone needs neither
// operand's value; when both are plain, they are not evaluated at all.
// Nothing when the match must take the general way.
Result<std::optional<bool>> matched_by_index(const sql::Expression& e, const sql::Expression::Binary& b,
                                             const ContextPtr& ctx, const Options& opt, const Doc* doc) {
  // Room for the operands' own levels, which then cannot run out of depth.
  constexpr std::uint32_t kOperandDepth = 4;
  using K = ctx::OperatorTarget::Kind;
  if (doc == nullptr || !doc->id || !ctx || opt.dive < kOperandDepth) return std::nullopt;
  if (!plain_operand(b.l, ctx, *doc) || !plain_operand(b.r, ctx, *doc)) return std::nullopt;
  const ctx::OperatorTarget t = ctx::QueryExecutor::operator_target(ctx, doc, e);
  if (t.kind == K::PreMatched) return true;
  if (t.kind != K::Evaluate) return std::nullopt;
  return t.executor->match_by_index(ctx, opt, *t.rid, e);
}

Result<Value> unary(const sql::Expression::Unary& u, const ContextPtr& ctx, const Options& opt, const Doc* doc) {
  if (!is<O::Neg>(u.o) && !is<O::Not>(u.o) && !is<O::Add>(u.o)) return fail(invalid_operator(u.o));
  Value v = TRY(compute_catch_return(u.v, ctx, opt, doc));
  if (is<O::Neg>(u.o)) return op::try_neg(std::move(v));
  if (is<O::Not>(u.o)) return op::not_(v);
  return v;
}

Result<Value> binary(const sql::Expression& e, const sql::Expression::Binary& b, const ContextPtr& ctx,
                     const Options& opt, const Doc* doc) {
  const O& o = b.o;
  if (is<O::Matches>(o)) {
    if (std::optional<bool> m = TRY(matched_by_index(e, b, ctx, opt, doc))) return Value(*m);
  }
  Value l = TRY(compute_catch_return(b.l, ctx, opt, doc));
  if (is<O::Or>(o) || is<O::Tco>(o)) {
    if (sql::value_ops::is_truthy(l)) return l;
  } else if (is<O::And>(o)) {
    if (!sql::value_ops::is_truthy(l)) return l;
  } else if (is<O::Nco>(o)) {
    if (!l.is_nullish()) return l;
  }
  Value r = TRY(compute_catch_return(b.r, ctx, opt, doc));
  if (is<O::Matches>(o) || is<O::Knn>(o) || is<O::Ann>(o)) return index_backed(e, o, ctx, opt, doc, l, r);
  return operate(o, std::move(l), std::move(r));
}

}  // namespace

Result<Value> expression(const sql::Expression& e, const ContextPtr& ctx, const Options& opt, const Doc* doc) {
  if (auto* u = std::get_if<sql::Expression::Unary>(&e.v)) return unary(*u, ctx, opt, doc);
  return binary(e, std::get<sql::Expression::Binary>(e.v), ctx, opt, doc);
}

}  // namespace engine::eval::detail
