/*
 * Decides whether a function may be called by matching its name against the allowed and the denied
 * targets. A denial wins over an allowance, and a null target set holds nothing: without an
 * allowed set every name is refused, without a denied set none is denied.
 */
#include "engine/fnc/permission.h"

#include <algorithm>
#include <optional>
#include <string>

namespace engine::fnc {

namespace {

// Cuts at the first "::" only, so "a::b::c" gives "a" and "b::c". No separator gives nullopt,
// which differs from the empty second part of "a::".
std::pair<std::string_view, std::optional<std::string_view>> split(std::string_view s) {
  const auto at = s.find("::");
  if (at == std::string_view::npos) return {s, std::nullopt};
  return {s.substr(0, at), s.substr(at + 2)};
}

// None and All decide alone; a set decides by its targets.
bool holds(const ctx::Targets* t, std::string_view name) {
  if (!t) return false;
  switch (t->state) {
    case ctx::Targets::State::None: return false;
    case ctx::Targets::State::All: return true;
    case ctx::Targets::State::Some:
      return std::ranges::any_of(t->listed, [&](const std::string& x) { return target_matches(x, name); });
  }
  return false;
}

}  // namespace

bool target_matches(std::string_view target, std::string_view function) {
  const auto [family, name] = split(target);
  const auto [head, rest] = split(function);
  if (head != family) return false;
  // The target "string" covers "string::len", but the target "string::len" does not cover a bare
  // "string".
  return !name || (rest && *rest == *name);
}

Result<void> allows_function(const ctx::Capabilities& caps, std::string_view name) {
  if (!holds(caps.allow_funcs.get(), name) || holds(caps.deny_funcs.get(), name))
    return fail(err::FunctionNotAllowed(std::string(name)));
  return {};
}

}  // namespace engine::fnc
