#pragma once
// The rest of a WHERE condition once the nearest-neighbour comparisons the
// planner answers are taken out: a copy in which each of them is `true`.
#include <optional>
#include <vector>

#include "engine/sql/keyed.h"
#include "engine/sql/value.h"

namespace engine::idx::planner {

class Rewriter {
 public:
  explicit Rewriter(const sql::SharedKeySet<sql::Expression>& knn) : knn_(knn) {}

  // The rewritten copy, or nothing when the condition holds what cannot be
  // carried over: a statement in parentheses, a graph step, a block, a
  // future or a query. Fails only with the depth error, where the
  // condition is too deep for any stack left.
  Result<std::optional<sql::Value>> rewrite(const sql::Value& v) const;

 private:
  Result<std::optional<std::vector<sql::Value>>> rewrite_values(const std::vector<sql::Value>& vs) const;
  Result<std::optional<sql::Object>> rewrite_object(const sql::Object& o) const;
  Result<std::optional<sql::Id>> rewrite_id(const sql::Id& id) const;
  Result<std::optional<std::vector<sql::Part>>> rewrite_idiom(const std::vector<sql::Part>& parts) const;
  Result<std::optional<std::vector<sql::DestructurePart>>> rewrite_destructure(
      const std::vector<sql::DestructurePart>& parts) const;

  const sql::SharedKeySet<sql::Expression>& knn_;
};

// What a record must pass to be offered to the condition's nearest-neighbour
// comparisons answered by brute force: the condition with each comparison in
// `knn` taken as whatever lets the most records through, `true` under AND,
// OR and parentheses and `false` under a NOT. So the k nearest are chosen
// among the records the rest of the condition could let through, and the
// comparisons combine as the sets of those records do. Nothing when every
// record is a candidate: when that condition is `true`, or when a comparison
// stands where its effect on the whole cannot be told (an operand of another
// operator, a function argument) or the condition holds what cannot be
// carried over. Fails only with the depth error.
Result<std::optional<sql::Value>> candidate_filter(const sql::Value& cond, const sql::SharedKeySet<sql::Expression>& knn);

}  // namespace engine::idx::planner
