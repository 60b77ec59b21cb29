#pragma once
// The field list of a SELECT, of a RETURN clause with fields and of a table
// view, turned into the output of one record.
#include <functional>
#include <string_view>

#include "engine/ctx/options.h"
#include "engine/sql/path_env.h"

namespace engine::sql {
struct Fields;
struct Function;
}  // namespace engine::sql

namespace engine::eval {

// The output for the record `doc` (nullptr: none, read as NONE): `*` starts
// from the record, each other field is evaluated and written at its name;
// the VALUE form of one field gives its value itself. With `group` set, an
// aggregate call gives the per-record value that grouping folds. With
// `record` given, `*` starts from what it gives (the record itself, handed
// over where nothing reads the document after its output, and data
// throughout), called once every field has read the document.
Result<sql::Value> compute_fields(const sql::Fields& fields, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                  const sql::path_ops::Doc* doc, bool group,
                                  const std::function<sql::Value()>& record = {});

// A call of a built-in that grouping folds over a group's records.
bool is_aggregate(const sql::Function& f);
// A built-in call of `name`, or a custom one named `name` after its "fn::".
bool is_call_named(const sql::Function& f, std::string_view name);

// The path a field name's text names. Text that came from a parameter may
// name only fields, positions and `*`: evaluating what a bound variable
// holds would let data run conditions, methods, graph steps or subqueries.
Result<sql::Idiom> text_path(std::string_view text, bool from_param, std::string_view function);

}  // namespace engine::eval
