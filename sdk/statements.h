#pragma once
// What the router runs for one request and how the datastore's responses
// become its reply.
#include <vector>

#include "engine/dbs/executor.h"
#include "engine/sql/boxed.h"
#include "engine/sql/statement/statement.h"
#include "sdk/response.h"

namespace sdk {

engine::sql::Query single_statement_query(engine::sql::Statement s);

// One entry per response, by position, with the measured time.
Response collect_responses(std::vector<engine::dbs::StatementResponse> responses);

// The first statement's result as one value: its error as the error; not
// single, the value unchanged (NONE or an empty array when there was no
// statement); single, NONE and NULL give NONE, an array of one its element,
// any other array NONE, anything else itself.
Result<engine::sql::Value> take_single(bool single, std::vector<engine::dbs::StatementResponse> responses);

}  // namespace sdk
