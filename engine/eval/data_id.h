#pragma once
// The values a data clause assigns to a path (the record id, the relation's
// in and out), and the record id a new record takes from its statement.
#include <optional>
#include <string>

#include "engine/ctx/options.h"
#include "engine/sql/value.h"

namespace engine::sql {
struct Data;
struct Statement;
}  // namespace engine::sql

namespace engine::eval {

// The one-part paths id, in and out, made once.
const sql::Idiom& id_path();
const sql::Idiom& in_path();
const sql::Idiom& out_path();
// "__", the marker of a relation record; the hide path is the same one,
// named for its use where the marker is removed from what is shown.
const sql::Idiom& edge_marker_path();
inline const sql::Idiom& edge_marker_hide_path() { return edge_marker_path(); }

// What the clause assigns at `path`: the first SET assignment to exactly
// that path (whatever its operator), or the entry at `path` of the object
// (or parameter's value) of CONTENT, MERGE or REPLACE. NONE counts as no
// value. Evaluates without a current document.
Result<std::optional<sql::Value>> data_pick(const sql::Data& d, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                            const sql::Idiom& path);
Result<std::optional<sql::Value>> data_rid(const sql::Data& d, const ctx::ContextPtr& ctx, const ctx::Options& opt);

// The data clause a new record's id may come from: CREATE, UPSERT, UPDATE
// and RELATE's data, INSERT's ON DUPLICATE KEY UPDATE; none for the others.
const sql::Data* data_clause(const sql::Statement& s);

// How a document came to be processed.
enum class Work : std::uint8_t { Normal, Insert, Relate };

// For a normal document that is to get a new record in `table`: the id its
// data clause names, else a new random one. `IdInvalid` for a range id. On
// failure `id` is left as it was.
Result<void> generate_record_id(std::optional<sql::Thing>& id, const std::optional<std::string>& table, Work work,
                                const sql::Data* data, const ctx::ContextPtr& ctx, const ctx::Options& opt);

}  // namespace engine::eval
