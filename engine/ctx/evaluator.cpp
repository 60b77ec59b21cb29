#include "engine/ctx/evaluator.h"

namespace engine::ctx {

Result<std::shared_ptr<const sql::DefineParamStatement>> Evaluator::db_param(std::string_view, std::string_view,
                                                                             std::string_view name,
                                                                             const ContextPtr&) {
  return fail(err::PaNotFound(std::string(name)));
}

Result<sql::Value> Evaluator::analyze(std::string_view, std::string_view, std::string_view name, std::string,
                                      const ContextPtr&, const Options&) {
  return fail(err::AzNotFound(std::string(name)));
}

Result<bool> Evaluator::must_check_view_permissions(const Options&) { return true; }

}  // namespace engine::ctx
