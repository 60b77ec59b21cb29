#pragma once
// The statement's data clause applied to the record, the reduced views (the
// record without the fields the requester may not select), and the record
// id a record of a table target takes.
#include "engine/doc/document.h"

namespace engine::doc {

// Settles the id of a record that came from a table target: the id its data
// clause names, else a new random one. `IdInvalid` for a range id.
Result<void> assign_record_id(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm);

// Applies SET, UNSET, PATCH, MERGE, CONTENT, REPLACE or ON DUPLICATE KEY
// UPDATE to `current`, keeping `id` the record id. Changes made before a
// failure stay in the views.
Result<void> alter_record_data(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm);

// Rebuilds the reduced views `mode` names from the full ones when field
// permissions apply to viewing; true when it did (the reduced views are then
// to be used), false with the reduced views left as they were.
Result<bool> doc_reduced(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, ReduceMode mode);

}  // namespace engine::doc
