#include "engine/doc/process.h"

namespace engine::doc {

Result<sql::Value> process(const ctx::ContextPtr&, const ctx::Options&, const StatementRef&, ProcessedRecord) {
  return fail(err::unreachable("Internal error"));
}

}  // namespace engine::doc
