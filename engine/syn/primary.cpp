#include "engine/sql/statement/statement.h"
#include "engine/syn/grammar.h"

namespace engine::syn {
namespace {
SyntaxError not_built(Parser& p) { return error_at("not built yet", p.recent_span()); }
}  // namespace

PResult<sql::Value> parse_primary(Parser& p) { return fail(not_built(p)); }
PResult<sql::Value> parse_number_or_duration(Parser& p) { return fail(not_built(p)); }
PResult<sql::Value> parse_target_value(Parser& p) { return fail(not_built(p)); }
PResult<sql::Function> parse_script_function(Parser& p) { return fail(not_built(p)); }
PResult<sql::Array> parse_array_literal(Parser& p, Span) { return fail(not_built(p)); }
PResult<sql::Value> parse_bar_value(Parser& p, Span) { return fail(not_built(p)); }
PResult<sql::Value> parse_closure_body(Parser& p, std::vector<std::pair<sql::Ident, sql::Kind>>) {
  return fail(not_built(p));
}
PResult<std::optional<sql::Value>> parse_call_suffix(Parser& p, const sql::Value&) { return fail(not_built(p)); }
PResult<sql::Subquery> parse_prime_group(Parser& p, std::optional<Span>) { return fail(not_built(p)); }
PResult<sql::Value> parse_coordinate_or_subquery(Parser& p, Span) { return fail(not_built(p)); }
PResult<sql::Value> parse_object_like(Parser& p, Span) { return fail(not_built(p)); }
PResult<sql::Block> parse_block(Parser& p, Span) { return fail(not_built(p)); }
PResult<sql::Object> parse_object(Parser& p, sql::Object, Span) { return fail(not_built(p)); }
PResult<sql::Object> parse_object_from_key(Parser& p, std::string, sql::Object, Span) { return fail(not_built(p)); }
PResult<std::string> parse_object_key(Parser& p) { return fail(not_built(p)); }
PResult<sql::Value> parse_builtin(Parser& p, Span) { return fail(not_built(p)); }
PResult<sql::Value> parse_json(Parser& p) { return fail(not_built(p)); }

}  // namespace engine::syn
