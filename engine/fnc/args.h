#pragma once
// Counting and converting a built-in's evaluated arguments by the shape of
// its signature (shapes.def). The list is consumed: each value becomes a
// parameter or is released, also on failure. `name` is the name as called
// and is copied only into an error.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/fnc/builtin.h"

namespace engine::fnc::args {

enum class Shape : std::uint8_t {
#define SHAPE(id, ...) from_args_##id,
#include "engine/fnc/shapes.def"
#undef SHAPE
};

// The parameters in the shape's order, or InvalidArguments (the count
// message, or "Argument N was the wrong type. " + the conversion's text), or
// the bare conversion error where the shape reports optional ones bare.
Result<Args> convert(Shape s, std::string_view name, std::vector<sql::Value> list);

// The integer and float readings of numbers; `CoerceTo` into "i64", "u64"
// or "f64" with the value otherwise. A negative integer is no u64.
Result<std::int64_t> into_i64(sql::Value v);
Result<std::uint64_t> into_u64(sql::Value v);
Result<double> into_f64(sql::Value v);

// The array with every element coerced to `k`; `CoerceTo` into "array" for
// a value that is no array, into "array<K>" naming the first refused element.
Result<sql::Array> array_elements_into(sql::Value v, const sql::Kind& k);

// `rand::enum`: NONE for no argument, an element of a lone array, a lone
// value itself, otherwise one of the arguments, drawn uniformly.
sql::Value variadic(std::vector<sql::Value> list);

}  // namespace engine::fnc::args
