#include "engine/dbs/statement.h"

namespace engine::dbs {

Result<sql::Value> compute(const sql::Statement&, const ctx::ContextPtr&, const ctx::Options&, const Doc*) {
  return fail(err::FeatureNotYetImplemented("statements"));
}

}  // namespace engine::dbs
