// Operator expressions: operands evaluated left first as complete
// expressions, the logical operators short-circuiting, the rest handed to
// the operations of engine/fnc.
#include "engine/eval/kinds.h"
#include "engine/ctx/planner.h"
#include "engine/fnc/operate.h"
#include "engine/sql/value_ops.h"

namespace engine::eval::detail {

namespace {

namespace op = fnc::operate;
using O = sql::Operator;

template <class T>
bool is(const O& o) {
  return std::holds_alternative<T>(o.v);
}

Error invalid(const O& o, std::source_location at = std::source_location::current()) {
  std::string t;
  o.fmt(t);
  return err::unreachable("Invalid operator '" + t + "' encountered", at);
}

// The full-text match and the nearest-neighbour conditions are answered by
// the index accesses the planner chose for the record under processing.
// Without a record id or an executor for its table nothing answers them:
// they are false. Nearest-neighbour conditions are not answered yet.
Result<Value> index_backed(const sql::Expression& e, const O& o, const ContextPtr& ctx, const Options& opt,
                           const Doc* doc, const Value& l, const Value& r) {
  if (!is<O::Matches>(o)) return Value(false);
  using K = ctx::OperatorTarget::Kind;
  const ctx::OperatorTarget t = ctx::QueryExecutor::operator_target(ctx, doc, e);
  if (t.kind == K::PreMatched) return Value(true);
  if (t.kind == K::Unavailable) return Value(false);
  return Value(TRY(t.executor->matches(ctx, opt, *t.rid, e, l, r)));
}

Result<Value> unary(const sql::Expression::Unary& u, const ContextPtr& ctx, const Options& opt, const Doc* doc) {
  if (!is<O::Neg>(u.o) && !is<O::Not>(u.o) && !is<O::Add>(u.o)) return fail(invalid(u.o));
  Value v = TRY(compute_catch_return(u.v, ctx, opt, doc));
  if (is<O::Neg>(u.o)) return op::try_neg(std::move(v));
  if (is<O::Not>(u.o)) return op::not_(v);
  return v;
}

Result<Value> binary(const sql::Expression& e, const sql::Expression::Binary& b, const ContextPtr& ctx,
                     const Options& opt, const Doc* doc) {
  const O& o = b.o;
  Value l = TRY(compute_catch_return(b.l, ctx, opt, doc));
  if (is<O::Or>(o) || is<O::Tco>(o)) {
    if (sql::value_ops::is_truthy(l)) return l;
  } else if (is<O::And>(o)) {
    if (!sql::value_ops::is_truthy(l)) return l;
  } else if (is<O::Nco>(o)) {
    if (!l.is_nullish()) return l;
  }
  Value r = TRY(compute_catch_return(b.r, ctx, opt, doc));
  auto cmp = [&] { return l.partial_cmp(r); };
  return std::visit(
      [&]<class T>(const T&) -> Result<Value> {
        if constexpr (std::is_same_v<T, O::Or> || std::is_same_v<T, O::Tco>) return op::or_(std::move(l), std::move(r));
        else if constexpr (std::is_same_v<T, O::And>) return op::and_(std::move(l), std::move(r));
        else if constexpr (std::is_same_v<T, O::Nco>) return l.is_nullish() ? std::move(r) : std::move(l);
        else if constexpr (std::is_same_v<T, O::Add>) return op::try_add(std::move(l), std::move(r));
        else if constexpr (std::is_same_v<T, O::Sub>) return op::try_sub(std::move(l), std::move(r));
        else if constexpr (std::is_same_v<T, O::Mul>) return op::try_mul(std::move(l), std::move(r));
        else if constexpr (std::is_same_v<T, O::Div>) return op::div(std::move(l), std::move(r));
        else if constexpr (std::is_same_v<T, O::Pow>) return op::try_pow(std::move(l), std::move(r));
        else if constexpr (std::is_same_v<T, O::Rem>) return op::try_rem(std::move(l), std::move(r));
        else if constexpr (std::is_same_v<T, O::Equal>) return Value(op::loose_equal(l, r));
        else if constexpr (std::is_same_v<T, O::Exact>) return Value(l.eq(r));
        else if constexpr (std::is_same_v<T, O::NotEqual>) return Value(!op::loose_equal(l, r));
        else if constexpr (std::is_same_v<T, O::AllEqual>) return Value(op::all_equal(l, r));
        else if constexpr (std::is_same_v<T, O::AnyEqual>) return Value(op::any_equal(l, r));
        else if constexpr (std::is_same_v<T, O::Like>) return Value(op::like(l, r));
        else if constexpr (std::is_same_v<T, O::NotLike>) return Value(!op::like(l, r));
        else if constexpr (std::is_same_v<T, O::AllLike>) return Value(op::all_like(l, r));
        else if constexpr (std::is_same_v<T, O::AnyLike>) return Value(op::any_like(l, r));
        else if constexpr (std::is_same_v<T, O::LessThan>) return Value(cmp() == std::partial_ordering::less);
        else if constexpr (std::is_same_v<T, O::LessThanOrEqual>) {
          const auto c = cmp();
          return Value(c == std::partial_ordering::less || c == std::partial_ordering::equivalent);
        } else if constexpr (std::is_same_v<T, O::MoreThan>) return Value(cmp() == std::partial_ordering::greater);
        else if constexpr (std::is_same_v<T, O::MoreThanOrEqual>) {
          const auto c = cmp();
          return Value(c == std::partial_ordering::greater || c == std::partial_ordering::equivalent);
        } else if constexpr (std::is_same_v<T, O::Contain>) return Value(op::contains(l, r));
        else if constexpr (std::is_same_v<T, O::NotContain>) return Value(!op::contains(l, r));
        else if constexpr (std::is_same_v<T, O::ContainAll>) return Value(op::contains_all(l, r));
        else if constexpr (std::is_same_v<T, O::ContainAny>) return Value(op::contains_any(l, r));
        else if constexpr (std::is_same_v<T, O::ContainNone>) return Value(op::contains_none(l, r));
        else if constexpr (std::is_same_v<T, O::Inside>) return Value(op::contains(r, l));
        else if constexpr (std::is_same_v<T, O::NotInside>) return Value(!op::contains(r, l));
        else if constexpr (std::is_same_v<T, O::AllInside>) return Value(op::all_inside(l, r));
        else if constexpr (std::is_same_v<T, O::AnyInside>) return Value(op::any_inside(l, r));
        else if constexpr (std::is_same_v<T, O::NoneInside>) return Value(op::none_inside(l, r));
        else if constexpr (std::is_same_v<T, O::Outside>) return Value(op::outside(l, r));
        else if constexpr (std::is_same_v<T, O::Intersects>) return Value(op::intersects(l, r));
        else if constexpr (std::is_same_v<T, O::Matches> || std::is_same_v<T, O::Knn> || std::is_same_v<T, O::Ann>)
          return index_backed(e, o, ctx, opt, doc, l, r);
        else return fail(invalid(o));  // Neg, Not, Inc, Dec, Ext
      },
      o.v);
}

}  // namespace

Result<Value> expression(const sql::Expression& e, const ContextPtr& ctx, const Options& opt, const Doc* doc) {
  if (auto* u = std::get_if<sql::Expression::Unary>(&e.v)) return unary(*u, ctx, opt, doc);
  return binary(e, std::get<sql::Expression::Binary>(e.v), ctx, opt, doc);
}

}  // namespace engine::eval::detail
