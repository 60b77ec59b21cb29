#pragma once
// What one grouped output path keeps per group: only the running states its
// fields ask for, or every value where a call needs them all.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/sql/value.h"

namespace engine::dbs::results {

// 1 count(), 2 count(x), 3 math::max, 4 math::min, 5 math::sum,
// 6 math::mean, 7 time::max, 8 time::min; 0 computed from all values.
std::uint8_t aggregate_kind(const sql::Function& f);

class Aggregator {
 public:
  // Turns on what a field of this path needs.
  void enable_call(const sql::Function& f);
  void enable_plain();

  Result<void> push(const ctx::ContextPtr& ctx, const ctx::Options& opt, const sql::Value& v);
  // push of `v`, `n` times; a path that only counts adds n at once.
  Result<void> push_alike(const ctx::ContextPtr& ctx, const ctx::Options& opt, const sql::Value& v,
                          std::uint64_t n);
  // Takes out the state of an optimised kind; NONE when it is not kept.
  sql::Value compute(std::uint8_t kind);
  // The first value as a one-element array, else all values, else NONE.
  sql::Value values() const;
  // The names of the kept states, in a fixed order.
  std::vector<std::string_view> names() const;

 private:
  std::optional<std::vector<sql::Value>> array_;
  std::optional<sql::Value> first_;
  std::optional<std::uint64_t> count_;
  std::optional<std::pair<sql::Function, std::uint64_t>> count_func_;
  std::optional<std::pair<sql::Value, std::uint64_t>> mean_;
  std::optional<sql::Value> max_, min_, sum_, time_max_, time_min_;
};

}  // namespace engine::dbs::results
