/*
 * Answers the expression, path, kind, argument and model steps with a syntax error, so a parse
 * that reaches one of them ends there. The failing steps share one helper, which builds the error
 * from the parser's position and reads no token. The lookahead step has no error to return and
 * answers false instead.
 */
#include "engine/sql/clause.h"
#include "engine/syn/grammar.h"

namespace engine::syn {
namespace {
// The position is taken at the moment of the call, so the error marks the place the caller had
// reached.
SyntaxError not_built(Parser& p) { return error_at("not built yet", p.recent_span()); }
}  // namespace

// The binding power stays unnamed because the result is the same for each value of it.
PResult<sql::Value> parse_expression(Parser& p, std::uint8_t) { return fail(not_built(p)); }
PResult<sql::Value> parse_value(Parser& p) { return fail(not_built(p)); }
PResult<sql::Value> parse_table_value(Parser& p) { return fail(not_built(p)); }
PResult<sql::Value> parse_value_current(Parser& p) { return fail(not_built(p)); }
PResult<sql::Operator> parse_assigner(Parser& p) { return fail(not_built(p)); }
// A bool cannot carry a SyntaxError, so the caller gets a plain no and treats the path as ended
// instead of failing.
bool peek_continues_idiom(Parser&) { return false; }
PResult<sql::Kind> parse_kind(Parser& p) { return fail(not_built(p)); }
PResult<sql::Kind> parse_single_kind(Parser& p) { return fail(not_built(p)); }
PResult<sql::Kind> parse_concrete_kind(Parser& p) { return fail(not_built(p)); }
PResult<sql::Kind> parse_cast_kind(Parser& p, Span) { return fail(not_built(p)); }
PResult<std::string> parse_geometry_kind_name(Parser& p) { return fail(not_built(p)); }
PResult<sql::Idiom> parse_idiom_parts(Parser& p, std::vector<sql::Part>) { return fail(not_built(p)); }
PResult<sql::Value> parse_remaining_value_idiom(Parser& p, std::vector<sql::Part>) { return fail(not_built(p)); }
PResult<sql::Part> parse_dot_part(Parser& p) { return fail(not_built(p)); }
PResult<sql::Part> parse_bracket_part(Parser& p, Span) { return fail(not_built(p)); }
PResult<sql::Graph> parse_graph_part(Parser& p, sql::Dir) { return fail(not_built(p)); }
PResult<sql::Idiom> parse_plain_idiom(Parser& p) { return fail(not_built(p)); }
PResult<std::vector<sql::Idiom>> parse_idiom_list(Parser& p) { return fail(not_built(p)); }
PResult<sql::Fields> parse_fields(Parser& p) { return fail(not_built(p)); }
PResult<sql::Idiom> parse_basic_idiom(Parser& p) { return fail(not_built(p)); }
PResult<sql::Idiom> parse_local_idiom(Parser& p) { return fail(not_built(p)); }
PResult<std::vector<sql::Value>> parse_what_list(Parser& p) { return fail(not_built(p)); }
PResult<std::vector<sql::Value>> parse_call_args(Parser& p, Span) { return fail(not_built(p)); }
PResult<sql::Function> parse_custom_function(Parser& p) { return fail(not_built(p)); }
PResult<sql::Model> parse_model(Parser& p) { return fail(not_built(p)); }
PResult<sql::Mock> parse_mock_value(Parser& p, Span) { return fail(not_built(p)); }

}  // namespace engine::syn
