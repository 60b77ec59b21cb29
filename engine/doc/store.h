#pragma once
// The end of a record's changes: its identity fields put back, then the
// record written under its key.
#include "engine/doc/document.h"

namespace engine::doc {

// Puts back `id` and, for a relation, `in`, `out` and the marker `__`; a
// relation whose stored ends differ from the statement's fails with
// `InOverride` / `OutOverride`.
Result<void> reset_record_data(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm);
// Writes `current` unless the record is unchanged or its table drops
// records. A record the statement creates must not be stored yet:
// `RecordExists` otherwise.
Result<void> store_record_data(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm);

}  // namespace engine::doc
