#pragma once
// List operations on arrays. Operands are consumed; elements move into the
// result except in combine and transpose, which copy. "Equal" is value
// equality, so the integer 1 equals the float 1.0. Those that build a new
// array build it checked (memory::Built) and fail with InsufficientReserve
// once it would take the query past its memory ceiling.
#include <vector>

#include "engine/sql/value.h"

namespace engine::sql::array_ops {

// First occurrences kept, in order.
Array uniq(Array a);
// [x, y] for every x of `a` (slowest) and y of `b`.
Result<Array> combine(const Array& a, const Array& b);
// The elements of `a` equal to no element of `b`.
Result<Array> complement(Array a, const Array& b);
// All elements in order; `InvalidArguments` for an empty list.
Result<Value> concat(std::vector<Array> arrays);
// Multiset symmetric difference: each element of `b` cancels at most one of `a`.
Result<Array> difference(Array a, Array b);
// One level of nested arrays spliced in place.
Result<Array> flatten(Array a);
// Multiset intersection, keeping the receiver's elements.
Result<Array> intersect(Array a, Array b);
// Rows of ragged input are shorter, never padded; a non-array element acts
// as a row of one.
Result<Array> transpose(const Array& a);
Array push_value(Array a, Value v);
Array append_values(Array a, Array b);
// Without the first element equal to `v`.
Array remove_value(Array a, const Value& v);
// One remove_value per element of `b`.
Array remove_values(Array a, const Array& b);

}  // namespace engine::sql::array_ops
