// Which built-ins may run anywhere and in any order: by family, as the
// families of builtins.def are, with the few members that break their
// family's rule named apart.
#include <algorithm>
#include <string_view>

#include "engine/fnc/dispatch.h"

namespace engine::fnc {

namespace {

// Families whose functions answer from their arguments, the record and what
// the store holds. Not here: rand (each call a new draw), session (bound to
// the caller), sleep and http (they wait, or reach outside).
constexpr std::string_view kFamilies[] = {"array",  "bytes",  "count", "crypto", "duration", "encoding", "geo",
                                          "math",   "meta",   "not",   "object", "parse",    "record",   "search",
                                          "string", "time",   "type",  "value",  "vector"};
static_assert(std::ranges::is_sorted(kFamilies));

// Members of those families that draw at random or read the clock.
constexpr std::string_view kExceptions[] = {"array::shuffle", "time::now"};

}  // namespace

bool without_effects(std::string_view name) {
  if (std::ranges::find(kExceptions, name) != std::end(kExceptions)) return false;
  const std::string_view family = name.substr(0, name.find("::"));
  if (!std::ranges::binary_search(kFamilies, family)) return false;
  // The lines are sorted by name, as builtins.def is.
  return std::ranges::binary_search(function_lines(), name, {}, &FunctionLine::name);
}

bool method_without_effects(std::string_view name) {
  for (const MethodLine& m : method_lines())
    if (m.name == name && !m.function.empty() && !without_effects(m.function)) return false;
  return true;
}

}  // namespace engine::fnc
