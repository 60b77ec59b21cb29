#pragma once
// The updates a grouped view's aggregates make to a group's view record.
// Nothing here evaluates: each builder appends assignments for the view
// record's UPSERT, and conditions under which the record is then deleted,
// written in the record's own terms so the data clause evaluates them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/path_env.h"
#include "engine/sql/statement/clauses.h"
#include "engine/sql/statement/define.h"

namespace engine::doc {

// A record's contribution enters its group or leaves it.
enum class GroupAction : std::uint8_t { Add = 0, Remove = 1 };

struct GroupUpdate {
  sql::Array values;
  const sql::DefineTableStatement& view_table;
  const sql::View& view;
  const sql::Groups& group;
  const sql::path_ops::Doc& doc;
  GroupAction action;
};

enum class AggregateKind : std::uint8_t { None, Count, Sum, Mean, MathMin, MathMax, TimeMin, TimeMax };

// The aggregate a built-in of this name is in a grouped view.
AggregateKind aggregate_kind(std::string_view name);
bool is_extreme(AggregateKind k);

using Assignments = std::vector<sql::Assignment>;

// Sums and counts: the value added or taken away; a count without argument
// also deletes the record at zero.
void aggregate_change(Assignments& set, Assignments& gone, GroupAction action, sql::Idiom out, sql::Value value,
                      bool plain_count);
// The mean and its hidden counter; `value` is a decimal.
void aggregate_mean(Assignments& set, Assignments& gone, GroupAction action, sql::Idiom out, sql::Value value);
// The extreme and its hidden counter; a removed extreme is recomputed from
// the group's remaining source records.
Result<void> aggregate_min(Assignments& set, Assignments& gone, const GroupUpdate& g, const sql::Field& field,
                           sql::Idiom out, sql::Value value);
Result<void> aggregate_max(Assignments& set, Assignments& gone, const GroupUpdate& g, const sql::Field& field,
                           sql::Idiom out, sql::Value value);
// The query that picks the group's extreme again when `value` was it.
Result<sql::Value> aggregate_recompute_query(const GroupUpdate& g, const sql::Field& field, const sql::Idiom& out,
                                             const sql::Value& value);
// The group's member count: the record goes when its last member leaves,
// whatever its aggregates hold.
void aggregate_members(Assignments& set, Assignments& gone, GroupAction action);
// The conditions joined left to right with OR.
sql::Value removal_condition(Assignments gone);

// 32 lower-case hexadecimal digits of the MD5 digest of the path's text.
std::string value_text_md5(const sql::Idiom& path);

}  // namespace engine::doc
