/*
 * Tells function calls apart by name, and parses a path handed over as text, refusing some kinds
 * of part when that text came from a parameter.
 */
#include <algorithm>
#include <array>
#include <string>

#include "engine/eval/project.h"
#include "engine/sql/value.h"
#include "engine/syn/expr.h"

namespace engine::eval {

using sql::Function;
using sql::Idiom;
using sql::Part;

namespace {

// Must stay in ascending order, because is_aggregate does a binary search; the assertion below
// stops the build on a misplaced name. An extent larger than the list fails too: the spare entries
// are empty and would sort first.
constexpr std::array<std::string_view, 25> kAggregates = {
    "array::distinct", "array::first",      "array::flatten",   "array::group",   "array::last",
    "count",           "math::bottom",      "math::interquartile", "math::max",   "math::mean",
    "math::median",    "math::midhinge",    "math::min",        "math::mode",     "math::nearestrank",
    "math::percentile", "math::sample",     "math::spread",     "math::stddev",   "math::sum",
    "math::top",       "math::trimean",     "math::variance",   "time::max",      "time::min",
};
static_assert(std::ranges::is_sorted(kAggregates));

}  // namespace

// The match is exact, and a call that is not Function::Normal gives false.
bool is_aggregate(const Function& f) {
  const auto* n = std::get_if<Function::Normal>(&f.v);
  return n && std::ranges::binary_search(kAggregates, std::string_view(n->name));
}

bool is_call_named(const Function& f, std::string_view name) {
  if (const auto* n = std::get_if<Function::Normal>(&f.v)) return n->name == name;
  if (const auto* c = std::get_if<Function::Custom>(&f.v)) return c->name == name;
  return false;
}

Result<Idiom> text_path(std::string_view text, bool from_param, std::string_view function) {
  Idiom path = TRY(syn::idiom(text));
  if (from_param) {
    for (const Part& p : path.parts) {
      // Other parts are refused: a Start would be evaluated and a Method called by the walk, so a
      // parameter's text could run code.
      if (std::holds_alternative<Part::Field>(p.v) || std::holds_alternative<Part::Index>(p.v) ||
          std::holds_alternative<Part::All>(p.v))
        continue;
      return fail(err::InvalidArguments(std::string(function), "The path '" + std::string(text) +
                                                                   "' from a parameter may name only fields, "
                                                                   "indexes and *"));
    }
  }
  return path;
}

}  // namespace engine::eval
