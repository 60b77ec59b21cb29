#pragma once
// A statement's answer as the test drivers read and compare it: its value
// and the value's canonical text, or its error's message. The one writer of
// that text, so that every driver reads a response alike.
#include <string>
#include <vector>

#include "engine/dbs/executor.h"
#include "engine/sql/value.h"
#include "sdk/response.h"

namespace answers {

struct Answer {
  bool ok = false;
  engine::sql::Value value;
  // The value's canonical text, or the error's message.
  std::string text;
  // As a query file writes an answer: the text, or "error: " and the message.
  std::string line() const { return ok ? text : "error: " + text; }
};

// The canonical text of a value.
std::string value_text(const engine::sql::Value& v);

Answer of(engine::Result<engine::sql::Value> r);
Answer of(sdk::Result<engine::sql::Value> r);
// One answer per statement, in order; a request that failed as a whole
// answers once, with its error.
std::vector<Answer> of(engine::Result<std::vector<engine::dbs::StatementResponse>> r);
std::vector<Answer> of(sdk::Result<sdk::Response> r);

// An answer's line (Answer::line) without keeping its value.
std::string line(const engine::Result<engine::sql::Value>& r);

}  // namespace answers
