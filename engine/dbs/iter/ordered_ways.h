#pragma once
// The ranked pass's two ways, a unit each, and what the plan and the
// identity way both read of a statement's fields.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/dbs/iter/ordered_limit.h"

namespace engine::dbs::iter::ordered_limit {

template <class T>
bool is_op(const sql::Operator& o) {
  return std::holds_alternative<T>(o.v);
}
// A literal that computes to itself and cannot fail.
bool is_scalar_literal(const sql::Value& v);
// The built-in function call `name`, if `v` is one.
const sql::Function::Normal* builtin(const sql::Value& v, std::string_view name);
// The name a field's output is written under, when it is one plain name.
std::optional<std::string> output_name(const sql::Field::Single& s);

// The identity way: hits ranked by operands read from their ids and
// origins, the best made whole.
Result<void> run_identity(Iterator& it, const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm,
                          std::vector<Iterable> entries, const Plan& plan, bool distinct);
// The record way: records read, checked and ranked by their ordering
// fields, the best kept made whole.
Result<void> run_record(Iterator& it, const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm,
                        std::vector<Iterable> entries, const Plan& plan, bool distinct);

}  // namespace engine::dbs::iter::ordered_limit
