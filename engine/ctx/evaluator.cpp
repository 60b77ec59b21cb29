/*
 * Supplies the answers of an evaluator that has no catalogue and no index: lookups of parameters
 * and analyzers and unplanned matches fail, each with an error naming what was asked for.
 */
#include "engine/ctx/evaluator.h"

#include "engine/sql/value.h"
#include "engine/sql/payload.h"

namespace engine::ctx {

Result<std::shared_ptr<const sql::DefineParamStatement>> Evaluator::db_param(std::string_view, std::string_view,
                                                                             std::string_view name,
                                                                             const ContextPtr&) {
  // The name is copied into the error, which can outlive the view passed in.
  return fail(err::PaNotFound(std::string(name)));
}

Result<sql::Value> Evaluator::analyze(std::string_view, std::string_view, std::string_view name, std::string,
                                      const ContextPtr&, const Options&) {
  return fail(err::AzNotFound(std::string(name)));
}

Result<bool> Evaluator::match_unplanned(const sql::Expression& e, const sql::Thing&, const sql::Value&,
                                        const sql::Value&, const ContextPtr&, const Options&) {
  return fail(err::NoIndexFoundForMatch(sql::Value(e)));
}

// An evaluator that does not override this keeps permission checks on.
Result<bool> Evaluator::must_check_view_permissions(const Options&) { return true; }

}  // namespace engine::ctx
