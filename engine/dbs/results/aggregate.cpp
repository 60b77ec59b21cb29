/*
 * Keeps the running states of one grouped output path and turns them into results. The enable
 * calls come first and decide which optionals are engaged; push then feeds each value to every
 * engaged state, and a state that was not enabled costs only a test. The states of optimised calls
 * leave through compute, which consumes them, while values hands out copies of the collected or
 * first value. At most one of the full list and the single first value is kept at a time.
 */
#include "engine/dbs/results/aggregate.h"

#include <cmath>
#include <limits>

#include "engine/eval/compute.h"
#include "engine/fnc/operate.h"
#include "engine/sql/boxed.h"
#include "engine/sql/value_ops.h"

namespace engine::dbs::results {

using sql::Value;

// Only plain named functions can be optimised. The argument list matters just for count: without
// arguments it is 1, with them 2. An unknown name gives 0, which makes enable_call keep every
// value.
std::uint8_t aggregate_kind(const sql::Function& f) {
  const auto* n = std::get_if<sql::Function::Normal>(&f.v);
  if (!n) return 0;
  if (n->name == "count") return n->args.empty() ? 1 : 2;
  if (n->name == "math::max") return 3;
  if (n->name == "math::min") return 4;
  if (n->name == "math::sum") return 5;
  if (n->name == "math::mean") return 6;
  if (n->name == "time::max") return 7;
  if (n->name == "time::min") return 8;
  return 0;
}

// Each state is created only if it is absent, so two fields asking for the same kind share one
// state and a later field does not reset it.
void Aggregator::enable_call(const sql::Function& f) {
  switch (aggregate_kind(f)) {
    case 0:
      // The full list replaces the single first value, because values looks at first_ before
      // array_ and would otherwise return one element.
      if (!array_) {
        array_.emplace();
        first_.reset();
      }
      break;
    case 1: if (!count_) count_ = 0; break;
    case 2: if (!count_func_) count_func_.emplace(f, 0); break;
    case 3: if (!max_) max_.emplace(); break;
    case 4: if (!min_) min_.emplace(); break;
    case 5: if (!sum_) sum_.emplace(sql::Number(std::int64_t{0})); break;
    case 6: if (!mean_) mean_.emplace(Value(sql::Number(std::int64_t{0})), 0); break;
    case 7: if (!time_max_) time_max_.emplace(); break;
    case 8: if (!time_min_) time_min_.emplace(); break;
  }
}

void Aggregator::enable_plain() {
  if (array_) return;
  if (!first_) {
    first_.emplace();
    return;
  }
  // A second plain field on the path needs every value.
  array_.emplace();
  first_.reset();
}

Result<void> Aggregator::push(const ctx::ContextPtr& ctx, const ctx::Options& opt, const Value& v) {
  // This counts every pushed value, NONE included, whereas the count below takes only truthy
  // results.
  if (count_) ++*count_;
  if (count_func_) {
    sql::Function call = TRY(count_func_->first.aggregate(TRY(v.try_copy())));
    const Value r = TRY(eval::compute(Value(std::move(call)), ctx, opt, nullptr));
    if (sql::value_ops::is_truthy(r)) ++count_func_->second;
  }
  const auto before = [](const Value& a, const Value& b) { return a.cmp(b) < 0; };
  if (v.is_number()) {
    if (sum_) *sum_ = TRY(fnc::operate::try_add(std::move(*sum_), TRY(v.try_copy())));
    if (mean_) {
      mean_->first = TRY(fnc::operate::try_add(std::move(mean_->first), TRY(v.try_copy())));
      ++mean_->second;
    }
    // NONE marks that no number has been seen yet. On a tie the minimum keeps the earlier value
    // and the maximum takes the later one, since !before also holds for equal values.
    if (min_ && (min_->is_none() || before(v, *min_))) *min_ = TRY(v.try_copy());
    if (max_ && (max_->is_none() || !before(v, *max_))) *max_ = TRY(v.try_copy());
  }
  if (v.is(sql::ValueKind::Datetime)) {
    if (time_min_ && (time_min_->is_none() || before(v, *time_min_))) *time_min_ = TRY(v.try_copy());
    if (time_max_ && (time_max_->is_none() || !before(v, *time_max_))) *time_max_ = TRY(v.try_copy());
  }
  // A first_ of NONE counts as unfilled, so leading NONE values are passed over until a real one
  // arrives.
  if (array_)
    array_->push_back(TRY(v.try_copy()));
  else if (first_ && first_->is_none())
    *first_ = TRY(v.try_copy());
  return {};
}

Result<void> Aggregator::push_alike(const ctx::ContextPtr& ctx, const ctx::Options& opt, const Value& v,
                                   std::uint64_t n) {
  // With no state enabled at all this is also true, and the call then does nothing.
  const bool counts_only = !array_ && !first_ && !count_func_ && !mean_ && !max_ && !min_ && !sum_ && !time_max_ &&
                           !time_min_;
  if (counts_only) {
    if (count_) *count_ += n;
    return {};
  }
  // Sums, means and the full list depend on the repetitions, so the value is pushed n times.
  for (std::uint64_t i = 0; i < n; ++i) TRY(push(ctx, opt, v));
  return {};
}

namespace {

template <class T>
std::optional<T> take(std::optional<T>& o) {
  // Moving from an optional leaves it engaged, so the reset is what really marks the state as
  // gone.
  std::optional<T> r = std::move(o);
  o.reset();
  return r;
}

// Divides an integer sum exactly when it can: 12 over 4 gives the integer 3, 10 over 4 the float
// 2.5. A count of zero, a count beyond the signed range, a sum that is no number or a failed
// division gives NaN.
Value mean(Value sum, std::uint64_t count) {
  const Value nan{sql::Number(std::numeric_limits<double>::quiet_NaN())};
  if (!sum.is_number() || count == 0 || count > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return nan;
  const std::int64_t n = static_cast<std::int64_t>(count);
  const sql::Number& total = sum.as_number();
  if (total.is_int()) {
    const std::int64_t t = total.as_int();
    if (t % n == 0) return Value(sql::Number(t / n));
    return Value(sql::Number(static_cast<double>(t) / static_cast<double>(n)));
  }
  auto q = fnc::operate::try_div(total, sql::Number(n));
  return q ? Value(std::move(*q)) : nan;
}

}  // namespace

// Taking a state disengages it, so a second call for the same kind returns NONE and later pushes
// no longer update it.
Value Aggregator::compute(std::uint8_t kind) {
  const auto value_of = [](std::optional<Value> v) { return v ? std::move(*v) : Value(); };
  switch (kind) {
    case 1: {
      auto c = take(count_);
      return c ? Value(sql::Number(static_cast<std::int64_t>(*c))) : Value();
    }
    case 2: {
      auto c = take(count_func_);
      return c ? Value(sql::Number(static_cast<std::int64_t>(c->second))) : Value();
    }
    case 3: return value_of(take(max_));
    case 4: return value_of(take(min_));
    case 5: return value_of(take(sum_));
    case 6: {
      auto m = take(mean_);
      return m ? mean(std::move(m->first), m->second) : Value();
    }
    case 7: return value_of(take(time_max_));
    case 8: return value_of(take(time_min_));
  }
  return Value();
}

Value Aggregator::values() const {
  if (first_) return Value(sql::Array(std::vector<Value>{*first_}));
  if (array_) return Value(sql::Array(*array_));
  return Value();
}

std::vector<std::string_view> Aggregator::names() const {
  std::vector<std::string_view> out;
  if (array_) out.push_back("array");
  if (first_) out.push_back("first");
  if (count_) out.push_back("count");
  if (count_func_) out.push_back("count+func");
  if (mean_) out.push_back("math::mean");
  if (max_) out.push_back("math::max");
  if (min_) out.push_back("math::min");
  if (sum_) out.push_back("math::sum");
  if (time_max_) out.push_back("time::max");
  if (time_min_) out.push_back("time::min");
  return out;
}

}  // namespace engine::dbs::results
