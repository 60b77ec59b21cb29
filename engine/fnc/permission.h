#pragma once
// Whether a query's capabilities let it call a function, by its name as
// written ("string::len", "fn::" + a stored function's name). A listed
// target is a family ("string") or a family and a name ("string::len").
#include <string_view>

#include "engine/ctx/capabilities.h"
#include "engine/err/error.h"

namespace engine::fnc {

// A target matches a name whose part before the first "::" is its family
// and, when the target has a name, whose rest is exactly that name.
bool target_matches(std::string_view target, std::string_view function);

// Success, or FunctionNotAllowed with the name when the allowed list does
// not admit it or the denied list holds it.
Result<void> allows_function(const ctx::Capabilities& caps, std::string_view name);

}  // namespace engine::fnc
