#pragma once
// A condition prepared once for the many records one statement reads: its
// paths of a single top-level field resolved to that field's slot, its
// literals kept to be read in place, its operators and built-in calls
// looked at once. Evaluating it gives what compute_catch_return gives for
// the condition on a document whose value holds those fields, taking the
// same depth units; what preparing does not cover is left to compute.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/eval/compute.h"

namespace engine::eval {

class PreparedCondition {
 public:
  // `cond` must outlive the prepared form. The top-level fields its
  // single-field paths read are added to `fields` (first use first); slot
  // i of an evaluation holds fields[i].
  PreparedCondition(const sql::Value& cond, std::vector<std::string>& fields);
  PreparedCondition(PreparedCondition&&) noexcept;
  PreparedCondition& operator=(PreparedCondition&&) noexcept;
  ~PreparedCondition();

  // `doc` is the document the slots belong to: its value is an object
  // holding them under their field names.
  Result<sql::Value> evaluate(const ctx::ContextPtr& ctx, const ctx::Options& opt, const Doc& doc,
                              std::span<const sql::Value* const> slots) const;

  struct Node;

 private:
  std::unique_ptr<Node> root_;
};

}  // namespace engine::eval
