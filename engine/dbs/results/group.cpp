/*
 * Folds rows into groups and turns each group into one output object. The constructor gives every
 * distinct output path a slot with a prototype aggregator in base_; a push finds the row's group
 * by its key, copying the prototypes for a new one, and feeds each slot. Slots are matched by
 * index, so idioms_, base_ and a group's aggregators must stay parallel. output then drains the
 * groups.
 */
#include "engine/dbs/results/group.h"

#include <algorithm>

#include "engine/eval/compute.h"
#include "engine/eval/path_env.h"
#include "engine/eval/project.h"
#include "engine/sql/boxed.h"
#include "engine/sql/path_ops.h"

namespace engine::dbs::results {

using sql::Value;

namespace {

sql::Idiom output_path(const sql::Field::Single& s) {
  return s.alias ? *s.alias : sql::path_ops::to_idiom(s.expr);
}

// Gives idioms.size() when the path is absent, which callers test for.
std::size_t find(const std::vector<sql::Idiom>& idioms, const sql::Idiom& p) {
  return static_cast<std::size_t>(std::ranges::find(idioms, p) - idioms.begin());
}

}  // namespace

// The first unequal element decides; if there is none, the shorter key sorts first, so [1] comes
// before [1, 2].
bool GroupKeyLess::operator()(const std::vector<Value>& a, const std::vector<Value>& b) const {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = a[i].cmp(b[i]);
    if (c != 0) return c < 0;
  }
  return a.size() < b.size();
}

Groups::Groups(const sql::Fields& fields, const sql::Groups& by) {
  for (const sql::Group& g : by.groups) by_.push_back(g.path);
  for (const sql::Field& f : fields.fields) {
    const auto* s = std::get_if<sql::Field::Single>(&f.v);
    if (!s) continue;
    sql::Idiom path = output_path(*s);
    std::size_t i = find(idioms_, path);
    if (i == idioms_.size()) {
      // The new slot lands at index i, since i equalled the old size. Two fields with one output
      // path share a slot, which has both their modes enabled.
      idioms_.push_back(std::move(path));
      base_.emplace_back();
    }
    if (const auto* fn = s->expr.get_if<sql::Function>())
      base_[i].enable_call(*fn);
    else
      base_[i].enable_plain();
  }
}

Result<void> Groups::push(const ctx::ContextPtr& ctx, const ctx::Options& opt, const Value& row) {
  return push_alike(ctx, opt, row, 1);
}

Result<void> Groups::push_alike(const ctx::ContextPtr& ctx, const ctx::Options& opt, const Value& row,
                                std::uint64_t n) {
  std::vector<Value> key;
  key.reserve(by_.size());
  // With no grouping paths the key is empty, so all rows fall into one group.
  for (const sql::Idiom& p : by_) key.push_back(sql::path_ops::pick(row, p.parts));
  auto it = groups_.find(key);
  if (it == groups_.end()) it = groups_.emplace(std::move(key), base_).first;
  eval::ContextPathEnv env(ctx, opt);
  for (std::size_t i = 0; i < idioms_.size(); ++i) {
    // Read at the output path, not computed from the field's expression: the row must already hold
    // its value there. A failure here leaves earlier slots already fed.
    const Value v = TRY(sql::path_ops::get(row, env, nullptr, idioms_[i].parts));
    TRY(it->second[i].push_alike(ctx, opt, v, n));
  }
  return {};
}

Result<std::vector<Value>> Groups::output(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                          const sql::Fields& fields) {
  // Leaves groups_ empty, so a second call without new pushes returns no rows.
  auto groups = std::exchange(groups_, {});
  eval::ContextPathEnv env(ctx, opt);
  std::vector<Value> out;
  out.reserve(groups.size());
  for (auto& [key, aggs] : groups) {
    Value obj{sql::Object{}};
    for (const sql::Field& f : fields.fields) {
      const auto* s = std::get_if<sql::Field::Single>(&f.v);
      if (!s) continue;
      const sql::Idiom path = output_path(*s);
      const std::size_t i = find(idioms_, path);
      if (i == idioms_.size()) continue;
      Aggregator& agg = aggs[i];
      Value v;
      const auto* fn = s->expr.get_if<sql::Function>();
      if (fn && eval::is_aggregate(*fn)) {
        const std::uint8_t kind = aggregate_kind(*fn);
        if (kind != 0) {
          v = agg.compute(kind);
        } else {
          // Kind 0 has no running result: the call is rebuilt over the collected values and
          // computed now.
          sql::Function call = TRY(fn->aggregate(agg.values()));
          v = TRY(eval::compute(Value(std::move(call)), ctx, opt, nullptr));
        }
      } else {
        Value all = agg.values();
        // A plain field takes the group's first collected value, or stays a default Value if there
        // is none.
        if (auto* a = all.get_if<sql::Array>(); a && !a->empty()) v = std::move(a->front());
      }
      TRY(sql::path_ops::set(obj, env, path.parts, std::move(v)));
    }
    out.push_back(std::move(obj));
  }
  return out;
}

std::vector<std::pair<sql::Idiom, std::vector<std::string_view>>> Groups::describe() const {
  std::vector<std::pair<sql::Idiom, std::vector<std::string_view>>> out;
  for (std::size_t i = 0; i < idioms_.size(); ++i) out.emplace_back(idioms_[i], base_[i].names());
  return out;
}

}  // namespace engine::dbs::results
