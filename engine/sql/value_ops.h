#pragma once
// Structural operations on values the caller holds: writing and removing
// along plain paths, listing concrete paths, truthiness, record ids from
// values, differences as patch operations, patching and merging. None of
// them evaluates anything. Deep values do not overflow the stack: each level
// checks its room, and an operation with a result fails with
// ComputationDepthExceeded where none is left.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/sql/operation.h"
#include "engine/sql/value.h"

namespace engine::sql::value_ops {

// ---------------------------------------------------------------- cut and put

// Removes what `path` designates. Over an array a part that is no position
// is applied to every element; a negative or fractional index designates
// nothing.
void cut(Value& v, std::span<const Part> path);
// Stores `x` where `path` designates, each place its own copy; NONE and NULL
// on the way become objects, other scalars are left alone, arrays never
// grow. An empty path replaces the whole value.
void put(Value& v, std::span<const Part> path, Value x);

// ---------------------------------------------------------------- path lists

// The value `path` selects, reading only fields, positions, first, last and
// all; NONE where nothing is there.
Value pick(const Value& v, std::span<const Part> path);
// The concrete paths `path` reaches in `v`, in document order; wildcards
// become the keys and positions present.
std::vector<Idiom> each(const Value& v, std::span<const Part> path);
// The paths inside `v` (or inside what `start` picks, prefixed by it):
// leaves always, intermediate objects with `steps`, arrays and their
// elements (last first) with `arrays`.
std::vector<Idiom> every(const Value& v, const Idiom* start, bool steps, bool arrays);
// Every concrete path `path` reaches with a copy of what is there, NONE
// where a field is missing.
std::vector<std::pair<Idiom, Value>> resolve_positions(const Value& v, std::span<const Part> path);

// ---------------------------------------------------------------- small value operations

bool is_truthy(const Value& v);
// A record id, the "id" record id of an object, or that of the one element
// of a one-element array.
std::optional<Thing> rid(Value v);
// Nothing when `v` is plain data all the way down (ranges by their bounds),
// NonComputed at the first part that would need evaluating: a parameter,
// a call, a subquery and the like. Depth costs heap, not stack.
Result<void> check_computed(const Value& v);
// The fields that differ from `old` to `now`: NONE for a removed one,
// nested objects compared key by key, anything else stored whole.
Value changed(const Value& old, const Value& now);
// Arrays among an array's elements spliced in place, one level;
// InsufficientReserve past the query's memory ceiling.
Result<Value> flatten(Value v);

// NONE, NULL, or an array holding only those (the empty array too).
bool is_nullish(const Value& v);
// Nullish elements dropped from an array, then one level flattened.
Result<Value> flatten_non_nullish(Value v);

// ---------------------------------------------------------------- difference and patch

// The operations that turn `old` into `now`, under `path`. Strings change by
// a text patch; past the text diff's work budget a string is replaced.
std::vector<Operation> diff(const Value& old, const Value& now, Idiom path = {});
// The object form { op, path, value | from } with pointer texts.
Value into_value(Operation op);
// A JSON Pointer: "" for the whole value, "/" before each segment, "~" and
// "/" in a name written "~0" and "~1".
std::string to_path(const Idiom& path);
// Reads a pointer back. Texts that do not start with "/" are split at "/"
// and "." without escapes. A segment that is the canonical text of an
// integer is an index, any other a field.
Idiom from_path(const Value& text);
// One element of a patch list; InvalidPatch when it is malformed.
Result<Operation> to_operation(const Value& element);
// Applies the list to `target`, all or nothing: InvalidPatch for a malformed
// list or text patch, PatchTest for a failed test.
Result<void> patch(Value& target, const Value& operations);

// ---------------------------------------------------------------- merge and record ids

// Writes every leaf of the object `m` (anything but a non-empty object) into
// `target` at its path, removing where the leaf is NONE. A value on the way
// that is no object is replaced by one where a leaf is stored below it;
// removals create nothing. InvalidMerge when `m` is not an object; `target`
// is then unchanged.
Result<void> merge(Value& target, Value m);
// The record id of table `tb` that `v` names; a new random id for NONE.
// IdInvalid for kinds that are no id, an empty string, a decimal, a float
// that is not a whole number in range, and a record id of another table.
Result<Thing> into_record_id(Value v, std::string_view tb);
// 20 characters of 0-9 and a-z, uniformly drawn.
std::string random_id();

}  // namespace engine::sql::value_ops
