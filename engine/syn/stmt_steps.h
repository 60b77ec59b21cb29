/*
 * Declares the parsing steps that the statement files call across file borders. A dispatcher
 * consumes a statement's leading keyword and calls its step, which reads the rest and returns the
 * finished record or an error. Those steps in turn call the optional clause steps, in the order
 * the grammar gives. SPLIT, GROUP and ORDER also take the parsed field list and its span, so the
 * fields must be read first.
 */
#pragma once
// Statement and clause steps used only among the statement files.
#include <optional>

#include "engine/sql/statement/statement.h"
#include "engine/syn/parser.h"

namespace engine::syn {

// The selection check of SPLIT, GROUP and ORDER.
enum class SelectionCheck : std::uint8_t { Split, Order, Group };

// Called with USE already consumed, as parse_listed_statement pops the keyword before it runs a
// step.
PResult<sql::UseStatement> parse_use(Parser& p);
PResult<sql::ForeachStatement> parse_foreach(Parser& p);
PResult<sql::AnalyzeStatement> parse_analyze(Parser& p);
PResult<sql::SetStatement> parse_let(Parser& p);
PResult<sql::ThrowStatement> parse_throw(Parser& p);
PResult<sql::LiveStatement> parse_live(Parser& p);
PResult<sql::InfoStatement> parse_info(Parser& p);
PResult<sql::KillStatement> parse_kill(Parser& p);
PResult<sql::OptionStatement> parse_option(Parser& p);
PResult<sql::ShowStatement> parse_show(Parser& p);
// After BEGIN, CANCEL or COMMIT: an optional TRANSACTION.
PResult<sql::BeginStatement> parse_begin(Parser& p);
PResult<sql::CancelStatement> parse_cancel(Parser& p);
PResult<sql::CommitStatement> parse_commit(Parser& p);
PResult<sql::BreakStatement> parse_break(Parser& p);
PResult<sql::ContinueStatement> parse_continue(Parser& p);
PResult<sql::SleepStatement> parse_sleep(Parser& p);

// An empty optional means the clause is absent and no token was taken; an error means its keyword
// was there but the rest was wrong.
PResult<std::optional<sql::With>> try_parse_with(Parser& p);
PResult<std::optional<sql::Splits>> try_parse_split(Parser& p, const sql::Fields& fields, Span fields_span);
PResult<std::optional<sql::Ordering>> try_parse_orders(Parser& p, const sql::Fields& fields, Span fields_span);
PResult<std::optional<sql::Limit>> try_parse_limit(Parser& p);
PResult<std::optional<sql::Start>> try_parse_start(Parser& p);
PResult<std::optional<sql::Fetchs>> try_parse_fetch(Parser& p);
PResult<std::optional<sql::Version>> try_parse_version(Parser& p);
PResult<std::optional<sql::Timeout>> try_parse_timeout(Parser& p);
std::optional<sql::Explain> try_parse_explain(Parser& p);
// SET, UNSET, PATCH, MERGE, REPLACE or CONTENT into `out`, or nothing
// consumed.
PResult<void> try_parse_data(Parser& p, std::optional<sql::Data>& out);
PResult<std::optional<sql::Output>> try_parse_output(Parser& p);
// `path_span` marks the path in the error, `fields_span` the list it's missing from.
PResult<void> check_idiom(SelectionCheck kind, const sql::Fields& fields, Span fields_span, const sql::Idiom& path,
                          Span path_span);

}  // namespace engine::syn
