#pragma once
// Testing values against declared kinds: strict coercion for declared types
// and loose conversion for casts. Both consume the value; a refusal hands it
// back inside the error (`CoerceTo` / `ConvertTo`, field `from`) with the
// text of the kind asked for (`into`). The kind text itself is
// sql::fmt(out, kind) in fmt.h.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/sql/value.h"

namespace engine::sql {

// True for any and option kinds: a literal object field of such a kind may
// be absent.
bool allows_missing(const Kind& k);

// Whether the value fits the literal; works on copies of the parts it tests.
bool accepts_value(const Literal& lit, const Value& v);

// True when a listed name is "feature" or names the geometry's own variant.
bool is_of_type(const Geometry& g, std::span<const std::string> types);

// The value made to fit the kind without parsing text. Fails with `CoerceTo`
// (the refused value or array element) or `LengthInvalid`.
Result<Value> coerce_to(Value v, const Kind& k);
// `CoerceTo` { v, "record" } / { v, "geometry" } for other values.
Result<Thing> coerce_to_record(Value v);
Result<Geometry> coerce_to_geometry(Value v);

// Readers that casts take from the parser, which sits above this library.
// Without one, text for that kind is refused like any other mismatch.
struct TextReaders {
  // The record id a whole text spells, key ranges included; nothing when
  // the text is not one.
  std::optional<Thing> (*record_id)(std::string_view text) = nullptr;
};

// The value converted for a cast: everything coercion admits, plus text
// parsing and the loose pairs. Fails with `ConvertTo`, `LengthInvalid`, or
// the range expansion's `InvalidRangeValue` / `RangeTooBig`. The readers
// have no default, so that no caller leaves them out unawares.
Result<Value> convert_to(Value v, const Kind& k, const TextReaders& readers);
// `ConvertTo` { v, "record" } / { v, "geometry" } when nothing fits.
Result<Thing> convert_to_record(Value v, const TextReaders& readers);
Result<Geometry> convert_to_geometry(Value v);

// The single-kind conversions that casts and the type functions share. Each
// refuses with `ConvertTo` carrying the value and its short kind word.
Result<Value> convert_to_bool(Value v);
Result<Value> convert_to_datetime(Value v);
Result<Value> convert_to_decimal(Value v);
Result<Value> convert_to_duration(Value v);
Result<Value> convert_to_float(Value v);
Result<Value> convert_to_int(Value v);
Result<Value> convert_to_number(Value v);
Result<Value> convert_to_point(Value v);
Result<Value> convert_to_string(Value v);
Result<Value> convert_to_uuid(Value v);
// An array unchanged, a range as the array of the integers it spans.
// `InvalidRangeValue` for a bound that is not an integer, `RangeTooBig`
// beyond the generation limit, `ConvertTo` { v, "array" } otherwise.
Result<Value> convert_to_array(Value v);

}  // namespace engine::sql
