#pragma once
// The pipeline's entry for one record: the document of each attempt, the
// save point an UPSERT or INSERT ... ON DUPLICATE KEY UPDATE takes, the
// statement's flow, and a second attempt when the flow asks for the record
// that already exists. `Ignore` tells the caller to leave the record out.
#include "engine/doc/document.h"

namespace engine::doc {

// Whether this thread runs inside a record's save-point span: statements
// nested there must not hand their records to other threads, which would
// wait for the span to end.
bool in_save_point_span();

Result<sql::Value> process(const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm,
                           ProcessedRecord rec);

}  // namespace engine::doc
