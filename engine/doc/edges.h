#pragma once
// The steps that make a relation record an edge: its ends checked and
// stamped on the record, its four graph keys written with the record, and
// RELATE UNIQUE's refusal of a pair already linked.
#include "engine/doc/document.h"

namespace engine::doc {

// For a relation record: both ends must exist when the table ENFORCEs it
// (`IdNotFound` naming `in` first), then `__`, `in` and `out` are set on
// the current value. Does nothing for a `drop` table or other records.
Result<void> store_edges(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm);
// The four graph keys of a relation record, in order: in -> edge, edge <- in,
// edge -> out, out <- edge. Runs right after the record is stored, so a
// relation that is skipped or refused before that leaves no keys.
Result<void> store_edge_keys(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm);
// RELATE UNIQUE: `Ignore` when an edge of the record's table already links
// the two ends in this direction.
Result<void> skip_linked_pair(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm);

}  // namespace engine::doc
