#include "engine/sql/statement/statement.h"
#include "engine/syn/grammar.h"

namespace engine::syn {

namespace {
SyntaxError not_built(Parser& p) { return error_at("statement not built yet", p.recent_span()); }
}  // namespace

PResult<sql::Query> parse_query(Parser& p) { return fail(not_built(p)); }
PResult<sql::Statement> enter_query_depth(Parser& p) { return fail(not_built(p)); }
PResult<sql::BlockEntry> parse_block_entry(Parser& p) { return fail(not_built(p)); }
PResult<sql::SelectStatement> parse_select(Parser& p) { return fail(not_built(p)); }
PResult<sql::CreateStatement> parse_create(Parser& p) { return fail(not_built(p)); }
PResult<sql::UpdateStatement> parse_update(Parser& p) { return fail(not_built(p)); }
PResult<sql::UpsertStatement> parse_upsert(Parser& p) { return fail(not_built(p)); }
PResult<sql::DeleteStatement> parse_delete(Parser& p) { return fail(not_built(p)); }
PResult<sql::RelateStatement> parse_relate(Parser& p) { return fail(not_built(p)); }
PResult<sql::InsertStatement> parse_insert(Parser& p) { return fail(not_built(p)); }
PResult<sql::OutputStatement> parse_return(Parser& p) { return fail(not_built(p)); }
PResult<sql::RebuildStatement> parse_rebuild(Parser& p) { return fail(not_built(p)); }
PResult<sql::IfelseStatement> parse_if(Parser& p) { return fail(not_built(p)); }
PResult<sql::AccessStatement> parse_access(Parser& p) { return fail(not_built(p)); }
PResult<std::optional<sql::Cond>> try_parse_condition(Parser& p) { return fail(not_built(p)); }
PResult<std::optional<sql::Groups>> try_parse_group(Parser& p, const sql::Fields&, Span) { return fail(not_built(p)); }
PResult<sql::Distance> parse_distance(Parser& p) { return fail(not_built(p)); }
PResult<sql::VectorType> parse_vector_type(Parser& p) { return fail(not_built(p)); }
PResult<sql::Permissions> parse_permission(Parser& p, bool) { return fail(not_built(p)); }
PResult<sql::Permission> parse_permission_value(Parser& p) { return fail(not_built(p)); }
PResult<sql::View> parse_view(Parser& p) { return fail(not_built(p)); }
PResult<sql::ChangeFeed> parse_changefeed(Parser& p) { return fail(not_built(p)); }
PResult<sql::Base> parse_base(Parser& p, bool) { return fail(not_built(p)); }
PResult<std::string> parse_custom_function_name(Parser& p) { return fail(not_built(p)); }
PResult<sql::DefineAccessStatement> parse_define_token(Parser& p) { return fail(not_built(p)); }

}  // namespace engine::syn
