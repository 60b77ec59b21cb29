/*
 * Builds the expression trees that keep a grouped view's record up to date when one source record
 * enters or leaves its group. Each aggregate appends to two lists: `set`, the assignments for the
 * UPSERT of the view record, and `gone`, the conditions under which that record is deleted
 * afterwards. Means and extremes also keep a hidden counter of their values under `__`, and the
 * group has a member counter of its own there. A removed minimum or maximum cannot be worked out
 * from the view record alone, so for that case a query over the source tables is embedded in the
 * assignment. `removal_condition` finally folds `gone` into one expression.
 */
#include "engine/doc/view_aggregate.h"

#include <openssl/evp.h>

#include <array>

#include "base/describe_debug.h"
#include "engine/sql/boxed.h"
#include "engine/sql/fmt.h"
#include "engine/sql/operator.h"
#include "engine/sql/statement/control.h"
#include "engine/sql/statement/data.h"
#include "engine/sql/statement/statement.h"

namespace engine::doc {

namespace {

using sql::Idiom;
using sql::Operator;
using sql::Value;

Value binary(Value l, Operator o, Value r) {
  return Value(sql::Expression{sql::Expression::Binary{std::move(l), std::move(o), std::move(r)}});
}

Value sub(Value v) { return Value(sql::Subquery{sql::Subquery::Value{std::move(v)}}); }

// The result is wrapped as a subquery so that an IF can stand wherever a value is expected, such
// as the right side of an assignment.
Value if_else(Value cond, Value then, Value otherwise) {
  sql::IfelseStatement s;
  s.exprs.emplace_back(std::move(cond), std::move(then));
  s.close = std::move(otherwise);
  return Value(sql::Subquery{sql::Subquery::Ifelse{std::move(s)}});
}

Idiom fields(std::initializer_list<std::string> names) {
  std::vector<sql::Part> parts;
  for (const std::string& n : names) parts.push_back(sql::Part{sql::Part::Field{n}});
  return Idiom(std::move(parts));
}

// The path `__.<digest of out>.c`. Hashing the output path turns even a nested one such as `a.b`
// into a single field name, and gives each output its own counter.
Idiom counter(const Idiom& out) { return fields({"__", value_text_md5(out), "c"}); }

// The path `__.c`. It sits one level above the per-field counters, whose keys are 32 digits long,
// so the two kinds cannot collide.
const Idiom& members() {
  static const Idiom path = fields({"__", "c"});
  return path;
}

Operator op(auto o) { return Operator{o}; }

// Entering adds `path += 1` to `set`. Leaving adds `path -= 1` there and `path = 0` to `gone`.
// `Equal` assigns in the first list and compares in the second.
void counter_step(Assignments& set, Assignments& gone, GroupAction action, const Idiom& path) {
  if (action == GroupAction::Add) {
    set.push_back({path, op(Operator::Inc{}), Value(1)});
    return;
  }
  set.push_back({path, op(Operator::Dec{}), Value(1)});
  gone.push_back({path, op(Operator::Equal{}), Value(0)});
}

// `beyond` is the test "stored value beyond new value" that lets the new one win. For a minimum it
// is MoreThan: with 5 stored and 3 arriving, 5 > 3 holds and 3 is taken.
Result<void> extreme(Assignments& set, Assignments& gone, const GroupUpdate& g, const sql::Field& field, Idiom out,
                     Value value, Operator beyond) {
  // Taken before `out` is moved into its assignment below.
  Idiom count = counter(out);
  if (g.action == GroupAction::Add) {
    // A group without a value yet holds NONE here, and the exact comparison with NONE makes the
    // first value win without relying on how NONE orders against numbers or datetimes.
    Value cond = binary(binary(Value(out), op(Operator::Exact{}), Value()), op(Operator::Or{}),
                        binary(Value(out), std::move(beyond), value));
    Value pick = if_else(std::move(cond), std::move(value), Value(out));
    set.push_back({std::move(out), op(Operator::Equal{}), std::move(pick)});
  } else {
    Value again = TRY(aggregate_recompute_query(g, field, out, value));
    set.push_back({std::move(out), op(Operator::Equal{}), std::move(again)});
  }
  counter_step(set, gone, g.action, count);
  return {};
}

}  // namespace

AggregateKind aggregate_kind(std::string_view name) {
  static constexpr std::pair<std::string_view, AggregateKind> kNames[] = {
      {"count", AggregateKind::Count},        {"math::sum", AggregateKind::Sum},
      {"math::mean", AggregateKind::Mean},    {"math::min", AggregateKind::MathMin},
      {"math::max", AggregateKind::MathMax},  {"time::min", AggregateKind::TimeMin},
      {"time::max", AggregateKind::TimeMax},
  };
  for (const auto& [n, k] : kNames)
    if (n == name) return k;
  // Other functions are no aggregates; the caller stores their result as an ordinary value.
  return AggregateKind::None;
}

bool is_extreme(AggregateKind k) {
  return k == AggregateKind::MathMin || k == AggregateKind::MathMax || k == AggregateKind::TimeMin ||
         k == AggregateKind::TimeMax;
}

void aggregate_change(Assignments& set, Assignments& gone, GroupAction action, Idiom out, Value value,
                      bool plain_count) {
  if (action == GroupAction::Add) {
    set.push_back({std::move(out), op(Operator::Inc{}), std::move(value)});
    return;
  }
  // This needs `out` before the move below. For a sum or a count with an argument no condition is
  // added, because zero does not mean an empty group: 2 and -2 sum to 0 with two members present.
  if (plain_count) gone.push_back({out, op(Operator::Equal{}), Value(0)});
  set.push_back({std::move(out), op(Operator::Dec{}), std::move(value)});
}

// Rebuilds the total from the stored mean and counter: ((mean * count) ± value) / (count ± 1).
// Taking 2 out of a mean of 1.5 over 2 values gives (1.5 * 2 - 2) / (2 - 1) = 1. A missing mean or
// counter is read as 0, so the first value becomes the mean itself.
void aggregate_mean(Assignments& set, Assignments& gone, GroupAction action, Idiom out, Value value) {
  Idiom count = counter(out);
  const bool add = action == GroupAction::Add;
  Operator sign = add ? op(Operator::Add{}) : op(Operator::Sub{});
  Value a = sub(binary(Value(out), op(Operator::Nco{}), Value(0)));
  Value b = sub(binary(Value(count), op(Operator::Nco{}), Value(0)));
  Value c = sub(binary(std::move(a), op(Operator::Mul{}), std::move(b)));
  Value d = sub(binary(std::move(c), sign, std::move(value)));
  Value e = sub(binary(Value(count), op(Operator::Nco{}), Value(0)));
  Value f = sub(binary(std::move(e), sign, Value(1)));
  Value m;
  if (add) {
    m = binary(std::move(d), op(Operator::Div{}), std::move(f));
  } else {
    // The last value gone leaves no mean, not the NaN of a zero divisor.
    Value empty = binary(f, op(Operator::Equal{}), Value(0));
    m = if_else(std::move(empty), Value(), binary(std::move(d), op(Operator::Div{}), std::move(f)));
  }
  // The formula needs the counter as it was before this change, so the mean's assignment goes
  // ahead of the counter's step.
  set.push_back({std::move(out), op(Operator::Equal{}), std::move(m)});
  counter_step(set, gone, action, count);
}

Result<void> aggregate_min(Assignments& set, Assignments& gone, const GroupUpdate& g, const sql::Field& field,
                           Idiom out, Value value) {
  return extreme(set, gone, g, field, std::move(out), std::move(value), op(Operator::MoreThan{}));
}

Result<void> aggregate_max(Assignments& set, Assignments& gone, const GroupUpdate& g, const sql::Field& field,
                           Idiom out, Value value) {
  return extreme(set, gone, g, field, std::move(out), std::move(value), op(Operator::LessThan{}));
}

// Yields `IF out = value THEN array::first(SELECT field ... GROUP ...).alias ELSE out`. The field
// must be a single expression whose alias starts with a plain field name, since the result is read
// back through that alias; anything else is an error.
Result<Value> aggregate_recompute_query(const GroupUpdate& g, const sql::Field& field, const Idiom& out,
                                        const Value& value) {
  const auto* single = std::get_if<sql::Field::Single>(&field.v);
  if (!single || !single->alias)
    return fail(err::unreachable("Unexpected field type encountered: " + base::debug_text(field)));
  const auto* first = single->alias->parts.empty() ? nullptr
                                                   : std::get_if<sql::Part::Field>(&single->alias->parts.front().v);
  if (!first) {
    std::string part =
        single->alias->parts.empty() ? std::string("None") : "Some(" + base::debug_text(single->alias->parts[0]) + ")";
    return fail(err::unreachable("Unexpected ident type encountered: " + part));
  }
  std::optional<Value> filter;
  // Pins the query to this one group. Grouping by `a, b` with values [1, 2] gives `a = 1 AND b =
  // 2`; with no grouping paths there is nothing to pin and the filter stays empty.
  for (std::size_t i = 0; i < g.group.groups.size() && i < g.values.size(); ++i) {
    Value is = binary(Value(g.group.groups[i].path), op(Operator::Equal{}), g.values[i]);
    filter = filter ? binary(std::move(*filter), op(Operator::And{}), std::move(is)) : std::move(is);
  }
  // Source records that fail the view's own condition never counted towards the group, so they
  // must not supply the new extreme either.
  if (g.view.cond) filter = filter ? binary(std::move(*filter), op(Operator::And{}), g.view.cond->v) : g.view.cond->v;
  sql::SelectStatement s;
  s.expr.fields.push_back(field);
  for (const sql::Table& t : g.view.what) s.what.v.push_back(Value(t));
  if (filter) s.cond = sql::Cond{std::move(*filter)};
  s.group = g.group;
  Value rows(sql::Subquery{sql::Subquery::Select{std::move(s)}});
  // The query returns rows, while the view field needs one value, so the first row is picked and
  // then read through the alias.
  Value first_row(sql::Function{sql::Function::Normal{"array::first", {std::move(rows)}}});
  // The whole alias: a nested one holds its value below its first part.
  std::vector<sql::Part> at{sql::Part{sql::Part::Start{std::move(first_row)}}};
  at.insert(at.end(), single->alias->parts.begin(), single->alias->parts.end());
  Value again{Idiom(std::move(at))};
  // Only the extreme leaving the group costs a query.
  return if_else(binary(Value(out), op(Operator::Equal{}), value), std::move(again), Value(out));
}

void aggregate_members(Assignments& set, Assignments& gone, GroupAction action) {
  counter_step(set, gone, action, members());
}

// Joins in list order, so `[x = 0, y = 0, z = 0]` becomes `((x = 0) OR (y = 0)) OR (z = 0)`. An
// empty list gives NONE, so a caller should check for that before using the result as a condition.
Value removal_condition(Assignments gone) {
  Value cond;
  bool first = true;
  for (sql::Assignment& a : gone) {
    Value c = binary(Value(std::move(a.place)), std::move(a.op), std::move(a.value));
    cond = first ? std::move(c) : binary(std::move(cond), op(Operator::Or{}), std::move(c));
    first = false;
  }
  return cond;
}

// These digits are part of stored view records. A change to the hash, the digit case or the way a
// path is printed would orphan the counters already written.
std::string value_text_md5(const Idiom& path) {
  const std::string text = sql::to_string(path);
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &n, EVP_md5(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * n);
  for (unsigned int i = 0; i < n; ++i) {
    // High half first, so the byte 0x0f gives "0f" and the length stays at two digits for each
    // byte.
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0xF]);
  }
  return out;
}

}  // namespace engine::doc
