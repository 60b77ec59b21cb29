/*
 * Ends condition trees without recursion, makes the column-0 options of ORDER BY items, and turns
 * arrays of numbers into the vectors of nearest-neighbour comparisons.
 */
#include "engine/idx/planner/vocabulary.h"

namespace engine::idx::planner {

ConditionNode::~ConditionNode() {
  auto* e = std::get_if<Expression>(&v);
  if (e == nullptr) return;
  std::vector<Node> pending;
  auto take = [&pending](Node& n) {
    // A node someone else still holds is theirs to end.
    if (n && n.use_count() == 1) pending.push_back(std::move(n));
    else n.reset();
  };
  take(e->left);
  take(e->right);
  // The list stands in for the call stack: a node's children are moved out before `n` ends, so the
  // destructor it then runs finds none to take.
  while (!pending.empty()) {
    Node n = std::move(pending.back());
    pending.pop_back();
    // Made mutable by make(); solely ours now.
    auto* m = const_cast<ConditionNode*>(n.get());
    if (auto* x = std::get_if<Expression>(&m->v)) {
      take(x->left);
      take(x->right);
    }
  }
}

IndexOption IndexOption::make(IndexReference ir, SharedIdiom idiom, IndexOperator op) {
  return IndexOption{ir, std::move(idiom), 0, std::make_shared<const IndexOperator>(std::move(op)),
                     IdiomPosition::None};
}

// An empty array gives an empty vector. The first element that is no number ends the conversion:
// `[1, true]` fails at `true`.
Result<std::vector<sql::Number>> to_number_vector(const sql::Value& v) {
  if (!v.is_array()) return fail(err::InvalidVectorValue(v));
  std::vector<sql::Number> out;
  out.reserve(v.as_array().size());
  for (const sql::Value& e : v.as_array()) {
    if (!e.is_number()) return fail(err::InvalidVectorValue(err::TryFrom(e, "Number").message()));
    out.push_back(e.as_number());
  }
  return out;
}

}  // namespace engine::idx::planner
