#pragma once
// What one record contributes to its statement's result.
#include "engine/doc/document.h"

namespace engine::doc {

// The record's output: the table's SELECT permission on it, the RETURN
// clause (or the statement's own output), the fields' SELECT permissions
// on that, SELECT's OMIT, and never the relation marker `__`. `Ignore` when
// the record yields nothing.
Result<sql::Value> pluck(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm);
// The relation marker `__` cut from an output, as pluck cuts it.
void cut_marker(sql::Value& out);

}  // namespace engine::doc
