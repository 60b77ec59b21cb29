#pragma once
// The pipeline's entry for one record: the document of each attempt, the
// save point an UPSERT or INSERT ... ON DUPLICATE KEY UPDATE takes, the
// statement's flow, and a second attempt when the flow asks for the record
// that already exists. `Ignore` tells the caller to leave the record out.
#include "engine/doc/document.h"

namespace engine::doc {

Result<sql::Value> process(const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm,
                           ProcessedRecord rec);

}  // namespace engine::doc
