#pragma once
// The distance of the nearest-neighbour operator when no index serves it:
// between a record's number list and the query's, in number arithmetic.
#include <span>

#include "engine/err/error.h"
#include "engine/sql/number.h"
#include "engine/sql/operator.h"

namespace engine::idx::vector {

// The vector functions' own bodies, so the operator and the functions agree;
// Pearson gives 1 − r and Jaccard 1 − the shared fraction, distances that
// are 0 for alike lists. Every kind but Jaccard needs equal lengths and
// fails otherwise with InvalidArguments naming the function it stands for;
// number arithmetic fails as the operators do. Hamming gives an Int, the
// others a Float, Manhattan an Int for integer lists.
Result<sql::Number> distance_brute_force(const sql::Distance& d, std::span<const sql::Number> a,
                                         std::span<const sql::Number> b);

}  // namespace engine::idx::vector
