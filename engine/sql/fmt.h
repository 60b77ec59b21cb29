#pragma once
// Compact MarqueeQL text of the payload types that are not values
// themselves. Values: Value::fmt; record ids: Thing::fmt.
#include <string>

#include "engine/sql/value.h"

namespace engine::sql {

// The parts joined; a leading field part without its dot.
void fmt(std::string& out, const Idiom& idiom);
std::string to_string(const Idiom& idiom);
// "int", "option<string>", "array<int, 5>", "record<a | b>", ...
void fmt(std::string& out, const Kind& kind);
std::string to_string(const Kind& kind);
// "0ns", "1m30s", "1y5w", "1µs1ns".
void fmt_duration(std::string& out, const Duration& d);

}  // namespace engine::sql
