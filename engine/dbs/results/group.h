#pragma once
// GROUP BY: rows sorted into groups by the values at the grouping paths;
// each group keeps one aggregator per output path.
#include <cstddef>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/dbs/results/aggregate.h"
#include "engine/sql/clause.h"
#include "engine/sql/value.h"

namespace engine::dbs::results {

// Keys element by element, unordered pairs as equal, shorter first.
struct GroupKeyLess {
  bool operator()(const std::vector<sql::Value>& a, const std::vector<sql::Value>& b) const;
};

class Groups {
 public:
  Groups(const sql::Fields& fields, const sql::Groups& by);

  Result<void> push(const ctx::ContextPtr& ctx, const ctx::Options& opt, const sql::Value& row);
  // push of `row`, `n` times.
  Result<void> push_alike(const ctx::ContextPtr& ctx, const ctx::Options& opt, const sql::Value& row,
                          std::uint64_t n);
  // One row per group in key order; the groups are consumed.
  Result<std::vector<sql::Value>> output(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                         const sql::Fields& fields);
  std::size_t len() const { return groups_.size(); }

  // Each output path with the names of the states its aggregator keeps.
  std::vector<std::pair<sql::Idiom, std::vector<std::string_view>>> describe() const;

 private:
  std::vector<sql::Idiom> by_;
  std::vector<Aggregator> base_;
  std::vector<sql::Idiom> idioms_;
  std::map<std::vector<sql::Value>, std::vector<Aggregator>, GroupKeyLess> groups_;
};

}  // namespace engine::dbs::results
