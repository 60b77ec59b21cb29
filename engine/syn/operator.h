#pragma once
// The nearest-neighbour operator <|k|>, <|k,DISTANCE|>, <|k,ef|> and the
// distance measures it names.
#include "engine/sql/value.h"
#include "engine/syn/parser.h"

namespace engine::syn {

// A distance token; MINKOWSKI takes its order as a number.
PResult<sql::Distance> parse_distance(Parser& p);
// After `<|`, whose span is `open`: Knn or Ann, through the closing `|>`.
PResult<sql::Operator> parse_knn(Parser& p, Span open);

}  // namespace engine::syn
