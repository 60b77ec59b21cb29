/*
 * Runs RELATE for one edge record, with one list of steps for a new edge and another for a stored
 * one. The edge's ends are stamped before the fields are settled, so the definitions see them, and
 * its graph keys are written only after the record is stored.
 */
#include "engine/doc/alter.h"
#include "engine/doc/check.h"
#include "engine/doc/edges.h"
#include "engine/doc/field.h"
#include "engine/doc/flow.h"
#include "engine/doc/pluck.h"
#include "engine/doc/store.h"

namespace engine::doc {

namespace {

using sql::Value;

// A new relation takes its data before its ends are stamped; a stored one
// after, so that its expressions see them. Events and change feeds swap too.
constexpr Step kNew[] = {check_permissions_quick, check_table_type,       check_data_fields,   skip_linked_pair,
                         alter_record_data,       store_edges,            process_table_fields, cleanup_table_fields,
                         reset_record_data,       check_permissions_table, store_record_data,  store_edge_keys,
                         index,                   process_table_views,    process_lives,       process_changefeeds,
                         process_events};

// Unlike a new edge, a stored one must pass the table permission before it is changed as well as
// after.
constexpr Step kExisting[] = {check_permissions_quick, check_table_type,     check_data_fields,     skip_linked_pair,
                              check_permissions_table, store_edges,          alter_record_data,     process_table_fields,
                              cleanup_table_fields,    reset_record_data,    check_permissions_table, store_record_data,
                              store_edge_keys,         index,                process_table_views,   process_lives,
                              process_events,          process_changefeeds};

}  // namespace

Result<Value> relate(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm) {
  // Both lists check the type again, but here its error comes before that of any permission check.
  TRY(check_table_type(doc, ctx, opt, stm));
  const Value& cur = doc.current.value();
  if (cur.is_none() || cur.is_null()) return run_steps(kNew, doc, ctx, opt, stm);
  return run_steps(kExisting, doc, ctx, opt, stm);
}

}  // namespace engine::doc
