#pragma once
// The grammar steps that call one another across the parser's files: values,
// expressions, paths, kinds, calls and statements are mutually recursive.
// Each step is a free function over the parser frame; a file's own helpers
// stay in that file.
#include <cstdint>
#include <optional>
#include <string>

#include "base/box.h"
#include "engine/sql/value.h"
#include "engine/syn/list_steps.h"
#include "engine/syn/parser.h"

namespace engine::sql {
struct DefineStatement;
struct RemoveStatement;
struct AlterStatement;
struct JwtAccess;
struct Query;
struct Statement;
struct BlockEntry;
struct SelectStatement;
struct CreateStatement;
struct UpdateStatement;
struct UpsertStatement;
struct DeleteStatement;
struct RelateStatement;
struct InsertStatement;
struct OutputStatement;
struct RebuildStatement;
struct IfelseStatement;
struct AccessStatement;
struct DefineAccessStatement;
struct Cond;
struct Groups;
struct Fields;
struct Distance;
enum class VectorType : std::uint8_t;
struct Permissions;
struct Permission;
struct View;
struct ChangeFeed;
struct Base;
}  // namespace engine::sql

namespace engine::syn {

// ---- Primary values, objects, record ids, JSON, built-ins ----
// Record ids (parse_thing, parse_record_id, ...) are in record_id.h.

// One operand of an expression, chosen by its first token, continued as a
// path and called when `(` follows directly.
PResult<sql::Value> parse_primary(Parser& p);
// A literal starting with digits or a sign: a number or a duration.
PResult<sql::Value> parse_number_or_duration(Parser& p);
// One target of CREATE/UPDATE/UPSERT/DELETE: a bare word is a table.
PResult<sql::Value> parse_target_value(Parser& p);
// After FUNCTION: the arguments and the script body text.
PResult<sql::Function> parse_script_function(Parser& p);
// After `[`: the elements up to `]` (spends the object budget).
PResult<sql::Array> parse_array_literal(Parser& p, Span open);
// After a single `|`: a closure with parameters or a mock.
PResult<sql::Value> parse_bar_value(Parser& p, Span open);
// After the parameter list (or `||`): optional `-> kind { block }` or a body.
PResult<sql::Value> parse_closure_body(Parser& p, std::vector<std::pair<sql::Ident, sql::Kind>> args);
// The value called with `(...)` written directly after it, repeated; none
// (nothing consumed) when no `(` follows without a blank.
PResult<std::optional<sql::Value>> parse_call_suffix(Parser& p, const sql::Value& v);
// A statement or an expression as a subquery; with an opening span also
// the closing `)`. Takes one unit of the query budget.
PResult<sql::Subquery> parse_prime_group(Parser& p, std::optional<Span> open);
// The same as a value, the subquery built in the value's box.
PResult<sql::Value> parse_prime_group_value(Parser& p, std::optional<Span> open);
// The statement the peeked keyword `k` starts where it stands as a value
// (stands_in StatementPlace::Value: IF), as a subquery value. Takes none of
// the query budget: the callers that count it take it first.
PResult<sql::Value> parse_value_statement(Parser& p, Keyword k);
// After `(` in value position: a point `(x, y)` or a subquery value.
PResult<sql::Value> parse_coordinate_or_subquery(Parser& p, Span open);
// After `{` in value position: an object, a geometry or a block.
PResult<sql::Value> parse_object_like(Parser& p, Span open);
// After `{`: block entries up to `}`.
PResult<sql::Block> parse_block(Parser& p, Span open);
// The object after entries already read (and their comma), up to `}`.
PResult<sql::Object> parse_object(Parser& p, sql::Object entries, Span open);
// The value of `key` (its `:` consumed), then the rest of the object.
PResult<sql::Object> parse_object_from_key(Parser& p, std::string key, sql::Object entries, Span open);
// An object key: a word, a string or a number as written.
PResult<std::string> parse_object_key(Parser& p);
// After the first word of a built-in path: a constant or a built-in call.
PResult<sql::Value> parse_builtin(Parser& p, Span first);
// One JSON value (with the language's extras); no end check.
PResult<sql::Value> parse_json(Parser& p);

// ---- Expressions, paths, kinds, function and model calls ----

// An expression whose operators all bind tighter than `min_bp` (0: a whole
// expression); stops at the first token it cannot use. Bare words keep the
// caller's field-or-table reading.
PResult<sql::Value> parse_expression(Parser& p, std::uint8_t min_bp = 0);
// A whole expression with bare words read as fields / as tables / as the
// caller has it; the setting is restored on every exit.
PResult<sql::Value> parse_value(Parser& p);
PResult<sql::Value> parse_table_value(Parser& p);
PResult<sql::Value> parse_value_current(Parser& p);
// `=`, `+=`, `-=` or `+?=` of a SET or DUPLICATE KEY UPDATE item.
PResult<sql::Operator> parse_assigner(Parser& p);
// Whether the next tokens continue a path (`?`, `->`, `.`, `...`, `[`, `<-`,
// `<->`); consumes nothing.
bool peek_continues_idiom(Parser& p);

// A kind with its `|` alternatives; `any` and `option<…>` stand alone.
PResult<sql::Kind> parse_kind(Parser& p);
// `any`, `option<…>` or a concrete kind, never followed by alternatives.
PResult<sql::Kind> parse_single_kind(Parser& p);
// A named, parameterised or literal kind.
PResult<sql::Kind> parse_concrete_kind(Parser& p);
// After the `<` of a cast at `open`: the kind and the closing `>`.
PResult<sql::Kind> parse_cast_kind(Parser& p, Span open);
// FEATURE, LINE, POINT, ... in lower case.
PResult<std::string> parse_geometry_kind_name(Parser& p);

// The parts of a path as they are read.
using PartList = Gather<sql::Part, 4>;
// The parts after those in `parts`, as one idiom.
PResult<sql::Idiom> parse_idiom_parts(Parser& p, PartList& parts);
// The same in value position: a record id followed by a bare graph step
// becomes an edges value; otherwise the idiom.
PResult<sql::Value> parse_remaining_value_idiom(Parser& p, PartList& parts);
// The part after a consumed `.`.
PResult<sql::Part> parse_dot_part(Parser& p);
// The part after a consumed `[` at `open`, through `]`.
PResult<sql::Part> parse_bracket_part(Parser& p, Span open);
// The graph step after a consumed arrow.
PResult<sql::Graph> parse_graph_part(Parser& p, sql::Dir dir);
// A path starting with a field name or a graph step (aliases, SET targets).
PResult<sql::Idiom> parse_plain_idiom(Parser& p);
// Plain paths separated by `,`.
PResult<std::vector<sql::Idiom>> parse_idiom_list(Parser& p);
// VALUE expr [AS path], or `*` / expr [AS path] separated by `,`.
PResult<sql::Fields> parse_fields(Parser& p);
// A field name, then `.` parts and `[*]`, `[$]`, `[n]`.
PResult<sql::Idiom> parse_basic_idiom(Parser& p);
// A basic path optionally ended by `...`.
PResult<sql::Idiom> parse_local_idiom(Parser& p);
// The targets of CREATE/UPDATE/UPSERT/DELETE, separated by `,`.
PResult<std::vector<sql::Value>> parse_what_list(Parser& p);

// After a consumed `(` at `open`: arguments (a trailing `,` allowed) and `)`.
PResult<std::vector<sql::Value>> parse_call_args(Parser& p, Span open);
// After `fn`: `::name::…(args)`.
PResult<sql::Function> parse_custom_function(Parser& p);
// After `ml`: `::name<major.minor.patch>(args)`.
PResult<sql::Model> parse_model(Parser& p);
// After the opening `|` at `open`: `table:count|` or `table:from..to|`.
PResult<sql::Mock> parse_mock_value(Parser& p, Span open);

// ---- Data and control statements, the statement list ----
// Each statement step starts after its keyword and stops after the
// statement's last token; the `;`, `}` or end that follows is the caller's.
// The large data statements are built in their box, so they move as a pointer.

// A whole text: statements separated by `;`, up to the end.
PResult<sql::Query> parse_query(Parser& p);
// One statement at the next token, inside one unit of the query budget;
// the second form builds it in `out`.
PResult<sql::Statement> enter_query_depth(Parser& p);
PResult<void> enter_query_depth(Parser& p, sql::Statement& out);
// One block entry, built in `out`, inside one unit of the query budget;
// the `;` or `}` after it is left unread.
PResult<void> parse_block_entry(Parser& p, sql::BlockEntry& out);
PResult<base::Box<sql::SelectStatement>> parse_select(Parser& p);
PResult<base::Box<sql::CreateStatement>> parse_create(Parser& p);
PResult<base::Box<sql::UpdateStatement>> parse_update(Parser& p);
PResult<base::Box<sql::UpsertStatement>> parse_upsert(Parser& p);
PResult<base::Box<sql::DeleteStatement>> parse_delete(Parser& p);
PResult<base::Box<sql::RelateStatement>> parse_relate(Parser& p);
PResult<base::Box<sql::InsertStatement>> parse_insert(Parser& p);
PResult<sql::OutputStatement> parse_return(Parser& p);
PResult<sql::RebuildStatement> parse_rebuild(Parser& p);
PResult<sql::IfelseStatement> parse_if(Parser& p);
PResult<sql::AccessStatement> parse_access(Parser& p);
// WHERE and a value, or nothing consumed.
PResult<std::optional<sql::Cond>> try_parse_condition(Parser& p);
// GROUP …, checked against the selection `fields` written at `fields_span`.
PResult<std::optional<sql::Groups>> try_parse_group(Parser& p, const sql::Fields& fields, Span fields_span);
// Definition clauses; each starts after the keyword that introduces it.
PResult<sql::Distance> parse_distance(Parser& p);
PResult<sql::VectorType> parse_vector_type(Parser& p);
// `field` is set for the permissions of a field definition.
PResult<sql::Permissions> parse_permission(Parser& p, bool field);
PResult<sql::Permission> parse_permission_value(Parser& p);
PResult<sql::View> parse_view(Parser& p);
PResult<sql::ChangeFeed> parse_changefeed(Parser& p);
PResult<sql::Base> parse_base(Parser& p, bool scope_allowed);
// The parts after `fn::`, joined by "::".
PResult<std::string> parse_custom_function_name(Parser& p);
// DEFINE TOKEN after TOKEN, as the access definition it stands for; fails
// when the system's random source does.
PResult<sql::DefineAccessStatement> parse_define_token(Parser& p);

// ---- Schema and administration statements ----

// Called with the leading keyword consumed.
PResult<sql::DefineStatement> parse_define(Parser& p);
PResult<sql::RemoveStatement> parse_remove(Parser& p);
PResult<sql::AlterStatement> parse_alter(Parser& p);
// `n` characters drawn uniformly from A-Z, a-z and 0-9 by the kernel's
// random source; a failing source is an error at `at`.
PResult<std::string> random_key(std::size_t n, Span at);
// Verifying and issuing with HS512 and one fresh 128-character key.
PResult<sql::JwtAccess> default_jwt_access(Span at);
// After JWT (TYPE JWT, WITH JWT): the verification and issuer settings.
PResult<sql::JwtAccess> parse_jwt_access(Parser& p);

}  // namespace engine::syn
