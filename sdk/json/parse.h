#pragma once
// JSON text into the tree. Numbers as the tree holds them: integers that are
// not negative (and -0) unsigned, negative ones signed, fractions, exponents
// and integers beyond 64 bits as f64. A repeated key keeps one entry: the
// last value, at the place of the first.
#include <string_view>

#include "engine/err/error.h"
#include "sdk/json/json.h"

namespace sdk::json {

// The tree, or a Serialization error: "nesting exceeds 1024 levels" past
// that depth of arrays and objects, else the parser's message with the
// line and column where the text went wrong.
engine::Result<Json> parse(std::string_view text);

}  // namespace sdk::json
