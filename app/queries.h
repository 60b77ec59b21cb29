#pragma once
// Raw queries for the page's developer view: any query text, answered with
// the single-line diagnostic text of the client's whole response, as the
// reply's JSON string. The text is written within the ceilings of a query:
// one past them fails with the ceiling's error.
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "app/body.h"
#include "engine/sql/value.h"
#include "sdk/error.h"

namespace app {

// Runs the text detached from the client's turn and outside its lock, so
// that however long it runs the other commands go on. Fails only when the
// request fails as a whole (a text that does not parse, a client error); a
// statement's failure is part of the text.
std::expected<std::string, sdk::Error> run_raw_query(SharedClient& shared, std::string_view text);
// With variables bound, never pasted into the text, under one hold of the
// lock.
std::expected<std::string, sdk::Error> run_raw_query(SharedClient& shared, std::string_view text,
                                                     std::pair<std::string, engine::sql::Value> binding);

namespace bodies {
BodyReply run_query(SharedClient& shared, Args& args);
}  // namespace bodies

}  // namespace app
