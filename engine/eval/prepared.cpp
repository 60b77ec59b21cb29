/*
 * Turns a condition into a tree of nodes once, then evaluates that tree for each record with few
 * copies. prepare sorts expressions into kinds and collects the fields they read; Run walks the
 * tree with the remaining depth budget and hands any node it cannot shorten to
 * compute_catch_return. Results travel as Held, which may point into the condition or the
 * document, and evaluate copies such a result before returning it. The nodes point into the
 * condition, so it must stay alive and unchanged.
 */
#include "engine/eval/prepared.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "engine/cnf/settings.h"
#include "engine/eval/binary.h"
#include "engine/eval/calls.h"
#include "engine/fnc/dispatch.h"
#include "engine/fnc/permission.h"
#include "engine/sql/boxed.h"
#include "engine/sql/operator.h"
#include "engine/sql/path.h"
#include "engine/sql/value_ops.h"

namespace engine::eval {

using sql::Value;
using O = sql::Operator;

namespace {

constexpr std::uint32_t kNever = std::numeric_limits<std::uint32_t>::max();
// Deeper literals and conditions are left to compute.
constexpr std::uint32_t kMaxDepth = 32;

// The least depth budget with which compute gives a copy of `v` at once
// (computes_to_itself); kNever for a value that is not data throughout.
std::uint32_t itself_depth(const Value& v, std::uint32_t depth) {
  if (depth > kMaxDepth) return kNever;
  std::uint32_t below = 0;
  switch (v.kind()) {
    case sql::ValueKind::Array:
      // kNever is the largest value, so one element that needs evaluating makes the whole array
      // kNever.
      for (const Value& e : v.as_array()) below = std::max(below, itself_depth(e, depth + 1));
      break;
    case sql::ValueKind::Object:
      for (const auto& [k, e] : v.as_object()) below = std::max(below, itself_depth(e, depth + 1));
      break;
    case sql::ValueKind::Thing:
    case sql::ValueKind::Param:
    case sql::ValueKind::Idiom:
    case sql::ValueKind::Cast:
    case sql::ValueKind::Block:
    case sql::ValueKind::Range:
    case sql::ValueKind::Future:
    case sql::ValueKind::Constant:
    case sql::ValueKind::Function:
    case sql::ValueKind::Subquery:
    case sql::ValueKind::Expression:
    case sql::ValueKind::Model:
      return kNever;
    // Scalars need one unit, and each container adds one to its deepest element: [1, [2]] needs 3
    // and an empty array 1. A kind not listed above counts as data, so one that needs evaluating
    // has to be listed.
    default:
      return 1;
  }
  // Adding one to kNever would wrap to 0 and make the value look free to copy.
  return below == kNever ? kNever : below + 1;
}

template <class T>
bool is(const O& o) {
  return std::holds_alternative<T>(o.v);
}

// What one node gave: a value of the condition or of the document read in
// place, or one of its own.
struct Held {
  // Null means the result is in own. A set ref points outside this struct, never at own, so a Held
  // can be moved freely.
  const Value* ref = nullptr;
  Value own;
  const Value& get() const { return ref ? *ref : own; }
};

Held held(Value v) {
  Held h;
  h.own = std::move(v);
  return h;
}

// The comparisons and whole-number arithmetic of two whole numbers or two
// texts, as operate gives them, without its copies; none for any other
// case (an overflow among them), which operate then takes.
std::optional<Value> plain_binary(const O& o, const Value& l, const Value& r) {
  if (l.is_number() && r.is_number() && l.as_number().is_int() && r.as_number().is_int()) {
    const std::int64_t a = l.as_number().as_int(), b = r.as_number().as_int();
    std::int64_t n = 0;
    if (is<O::Equal>(o) || is<O::Exact>(o)) return Value(a == b);
    if (is<O::NotEqual>(o)) return Value(a != b);
    if (is<O::LessThan>(o)) return Value(a < b);
    if (is<O::LessThanOrEqual>(o)) return Value(a <= b);
    if (is<O::MoreThan>(o)) return Value(a > b);
    if (is<O::MoreThanOrEqual>(o)) return Value(a >= b);
    // The builtin reports overflow instead of wrapping: the largest int64 plus 1 falls through to
    // none, and operate decides the outcome.
    if (is<O::Add>(o) && !__builtin_add_overflow(a, b, &n)) return Value(n);
    if (is<O::Sub>(o) && !__builtin_sub_overflow(a, b, &n)) return Value(n);
    if (is<O::Mul>(o) && !__builtin_mul_overflow(a, b, &n)) return Value(n);
    // C++ leaves a % 0 and the smallest int64 % -1 undefined, so neither may reach the operator.
    if (is<O::Rem>(o) && b != 0 && !(a == std::numeric_limits<std::int64_t>::min() && b == -1)) return Value(a % b);
    return std::nullopt;
  }
  if (l.is_strand() && r.is_strand()) {
    if (is<O::Equal>(o) || is<O::Exact>(o)) return Value(l.as_strand() == r.as_strand());
    if (is<O::NotEqual>(o)) return Value(l.as_strand() != r.as_strand());
  }
  return std::nullopt;
}

}  // namespace

// Nodes start as Generic, so a path through prepare that returns early leaves the expression to
// compute. expr is set for every kind, since Literal and Slot nodes may also fall back to it.
struct PreparedCondition::Node {
  enum class Kind : std::uint8_t { Generic, Literal, Slot, Unary, Binary, Call };
  Kind kind = Kind::Generic;
  const Value* expr = nullptr;
  // Literal: the least budget that copies it at once.
  std::uint32_t itself = kNever;
  std::size_t slot = 0;
  const O* op = nullptr;
  const sql::Function::Normal* call = nullptr;
  fnc::Route route = fnc::Route::Sync;
  std::vector<std::unique_ptr<Node>> kids;
};

namespace {

using Node = PreparedCondition::Node;

std::unique_ptr<Node> prepare(const Value& v, std::vector<std::string>& fields, std::uint32_t depth) {
  auto n = std::make_unique<Node>();
  n->expr = &v;
  if (depth > kMaxDepth) return n;
  // Tested before the kinds below, so an all-data array or object becomes one Literal and not a
  // tree.
  if (const std::uint32_t d = itself_depth(v, 0); d != kNever) {
    n->kind = Node::Kind::Literal;
    n->itself = d;
    return n;
  }
  if (const auto* i = v.get_if<sql::Idiom>()) {
    // Only a path of exactly one field gets a slot; a.b stays Generic and is read from the
    // document.
    const auto* f = i->parts.size() == 1 ? std::get_if<sql::Part::Field>(&i->parts.front().v) : nullptr;
    if (f && cnf::MAX_COMPUTATION_DEPTH.get() >= 1) {
      auto at = std::ranges::find(fields, f->name);
      // Taken before push_back, which may invalidate the iterator. For a = 1 AND b = a, starting
      // from an empty list, the slots are 0, 1 and 0, and fields ends as a, b.
      n->slot = static_cast<std::size_t>(at - fields.begin());
      if (at == fields.end()) fields.push_back(f->name);
      n->kind = Node::Kind::Slot;
    }
    return n;
  }
  if (const auto* e = v.get_if<sql::Expression>()) {
    if (const auto* u = std::get_if<sql::Expression::Unary>(&e->v)) {
      n->kind = Node::Kind::Unary;
      n->op = &u->o;
      n->kids.push_back(prepare(u->v, fields, depth + 1));
      return n;
    }
    const auto& b = std::get<sql::Expression::Binary>(e->v);
    // These operators stay whole with compute, so their operands are not prepared and add nothing
    // to fields.
    if (is<O::Matches>(b.o) || is<O::Knn>(b.o) || is<O::Ann>(b.o)) return n;
    n->kind = Node::Kind::Binary;
    n->op = &b.o;
    n->kids.push_back(prepare(b.l, fields, depth + 1));
    n->kids.push_back(prepare(b.r, fields, depth + 1));
    return n;
  }
  if (const auto* f = v.get_if<sql::Function>()) {
    if (const auto* c = std::get_if<sql::Function::Normal>(&f->v)) {
      n->kind = Node::Kind::Call;
      n->call = c;
      n->route = fnc::route(c->name);
      for (const Value& a : c->args) n->kids.push_back(prepare(a, fields, depth + 1));
    }
    return n;
  }
  return n;
}

// The evaluation of one node as compute_catch_return of its expression
// with the options `base` at depth budget `dive` (futures switched on by a
// call above when `futures`).
class Run {
 public:
  // Keeps references only, so a Run must not outlive the arguments of the evaluate call that made
  // it.
  Run(const ctx::ContextPtr& ctx, const ctx::Options& base, const Doc& doc, std::span<const Value* const> slots)
      : ctx_(ctx), base_(base), doc_(doc), slots_(slots) {}

  // The budget is the dive argument; base_.dive is not consulted. Both operands of a binary node
  // get dive - 1, so a = 1 takes the short way with 3 units: one for the operator, then two for
  // the slot, of which one is for its value.
  Result<Held> eval(const Node& n, std::uint32_t dive, bool futures) {
    switch (n.kind) {
      case Node::Kind::Literal:
        if (dive >= n.itself) return Held{n.expr, {}};
        break;
      case Node::Kind::Slot: {
        // compute takes a unit for the path; the value read is handed on
        // when it is data for the budget left below it.
        if (dive < 2) break;
        // The slot is read without a null check, so the caller must supply a valid pointer for
        // every index in fields.
        const Value* v = slots_[n.slot];
        // A stored expression or future is not data and goes to compute below.
        if (!computes_to_itself(*v, dive - 1)) break;
        return Held{v, {}};
      }
      case Node::Kind::Unary: {
        if (dive < 1) return fail(err::ComputationDepthExceeded());
        // An unsupported operator fails before its operand is evaluated, so the operand's own
        // error cannot hide this one.
        if (!is<O::Neg>(*n.op) && !is<O::Not>(*n.op) && !is<O::Add>(*n.op))
          return fail(detail::invalid_operator(*n.op));
        Held v = TRY(eval(*n.kids[0], dive - 1, futures));
        if (is<O::Neg>(*n.op)) return held(TRY(fnc::operate::try_neg(Value(v.get()))));
        if (is<O::Not>(*n.op)) return held(fnc::operate::not_(v.get()));
        return v;
      }
      case Node::Kind::Binary: {
        if (dive < 1) return fail(err::ComputationDepthExceeded());
        const O& o = *n.op;
        Held l = TRY(eval(*n.kids[0], dive - 1, futures));
        // The left value itself is returned, not a boolean, and the right side is not evaluated:
        // false AND f() gives false without calling f.
        if (is<O::Or>(o) || is<O::Tco>(o)) {
          if (sql::value_ops::is_truthy(l.get())) return l;
        } else if (is<O::And>(o)) {
          if (!sql::value_ops::is_truthy(l.get())) return l;
        } else if (is<O::Nco>(o)) {
          if (!l.get().is_nullish()) return l;
        }
        Held r = TRY(eval(*n.kids[1], dive - 1, futures));
        if (auto v = plain_binary(o, l.get(), r.get())) return held(std::move(*v));
        return held(TRY(detail::operate(o, l.get(), r.get())));
      }
      case Node::Kind::Call: {
        if (dive < 1) return fail(err::ComputationDepthExceeded());
        ctx::Options fopt = base_.with_futures(true);
        fopt.dive = dive - 1;
        // Checked before the arguments, so a refused function does not cause them to be evaluated.
        if (ctx_ && ctx_->capabilities()) TRY(fnc::allows_function(*ctx_->capabilities(), n.call->name));
        std::vector<Value> args;
        args.reserve(n.kids.size());
        for (const auto& k : n.kids) {
          Held a = TRY(eval(*k, dive - 1, true));
          // The call owns its arguments, so a value borrowed from the condition or document is
          // copied, and only an own value is moved.
          args.push_back(a.ref ? TRY(a.ref->try_copy()) : std::move(a.own));
        }
        // host and call hold pointers to fopt and the document, so they must live until the
        // dispatch below has returned.
        CallHost host(ctx_, fopt, &doc_);
        fnc::Call call{n.call->name, &ctx_, &fopt, &doc_, &host};
        if (n.route == fnc::Route::Async) return held(TRY(fnc::dispatch_builtin_async(call, std::move(args))));
        return held(TRY(fnc::dispatch_builtin(call, std::move(args))));
      }
      case Node::Kind::Generic:
        break;
    }
    // Reached by Generic nodes and by literals or slots short of budget. The copy carries the
    // remaining depth and the futures switch set by an enclosing call, so compute continues as if
    // it had come down the tree itself.
    ctx::Options o = futures ? base_.with_futures(true) : base_;
    o.dive = dive;
    return held(TRY(compute_catch_return(*n.expr, ctx_, o, &doc_)));
  }

 private:
  const ctx::ContextPtr& ctx_;
  const ctx::Options& base_;
  const Doc& doc_;
  std::span<const Value* const> slots_;
};

}  // namespace

PreparedCondition::PreparedCondition(const Value& cond, std::vector<std::string>& fields)
    : root_(prepare(cond, fields, 0)) {}
// Defaulted here and not in the header, because unique_ptr needs the complete Node to destroy it.
// A moved-from condition has a null root_ and must not be evaluated.
PreparedCondition::PreparedCondition(PreparedCondition&&) noexcept = default;
PreparedCondition& PreparedCondition::operator=(PreparedCondition&&) noexcept = default;
PreparedCondition::~PreparedCondition() = default;

Result<Value> PreparedCondition::evaluate(const ctx::ContextPtr& ctx, const ctx::Options& opt, const Doc& doc,
                                          std::span<const Value* const> slots) const {
  Run run(ctx, opt, doc, slots);
  Held h = TRY(run.eval(*root_, opt.dive, false));
  // The borrowed value may belong to the current record, so the caller gets a copy that outlives
  // it.
  if (h.ref) return h.ref->try_copy();
  return std::move(h.own);
}

}  // namespace engine::eval
