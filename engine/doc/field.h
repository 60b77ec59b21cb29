#pragma once
// The table's field definitions applied to the record, and the removal of
// the fields that no definition covers.
#include "engine/doc/document.h"

namespace engine::doc {

// Settles every field the definitions name, position by position: READONLY,
// DEFAULT, TYPE, VALUE, TYPE again, ASSERT and the field's CREATE or UPDATE
// permission; a field settled as NONE is removed. Nothing under OPTION
// IMPORT.
Result<void> process_table_fields(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                  StatementRef stm);
// Removes fields holding NONE and, on a SCHEMAFULL table, every field no
// definition covers (in strict mode `FieldUndefined` instead).
Result<void> cleanup_table_fields(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                  StatementRef stm);

// Whether the kind admits a literal type, through options and alternatives.
bool has_literal(const sql::Kind& k);
// Whether evaluating the value gives the value itself.
bool is_static(const sql::Value& v);
// The key part of a record id as a value of its own kind.
sql::Value value_from_id(const sql::Id& id);

}  // namespace engine::doc
