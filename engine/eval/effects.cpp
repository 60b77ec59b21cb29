// The search goes over every described member, so a clause added to a
// statement is looked at without being named here. What may have an effect
// is the short list: statements other than those that only read, built-ins
// and methods outside the families without effects, stored functions,
// scripts, models, queries held as values and generated record ids.
#include "engine/eval/effects.h"

#include <type_traits>
#include <variant>

#include "base/describe.h"
#include "engine/fnc/dispatch.h"
#include "engine/sql/box.h"
#include "engine/sql/clause.h"
#include "engine/sql/search.h"
#include "engine/sql/statement/statement.h"

namespace engine::eval {

namespace {

// Whether a block's or a subquery's alternative only reads, apart from what
// it holds: a statement by the table's effect column; the plain value
// alternative, which is no statement, always.
template <class W>
constexpr bool only_reads() {
  if constexpr (std::is_same_v<typename W::payload_type, sql::Value>) return true;
  else return W::effect == sql::StatementEffect::Reads;
}

// Where a search for an effect stops.
sql::Look look_for_effect(const auto& x) {
  using T = std::remove_cvref_t<decltype(x)>;
  constexpr auto found_if = [](bool effect) { return effect ? sql::Look::Found : sql::Look::Descend; };
  if constexpr (sql::StatementAlternative<T>) {
    return found_if(!only_reads<T>());
  } else if constexpr (std::is_same_v<T, sql::Value>) {
    return found_if(x.kind() == sql::ValueKind::Query || x.kind() == sql::ValueKind::Model);
  } else if constexpr (std::is_same_v<T, sql::Function>) {
    if (const auto* n = std::get_if<sql::Function::Normal>(&x.v)) return found_if(!fnc::without_effects(n->name));
    // A stored function or a script may do anything.
    return found_if(!std::holds_alternative<sql::Function::Anonymous>(x.v));
  } else if constexpr (std::is_same_v<T, sql::Part::Method>) {
    return found_if(!fnc::method_without_effects(x.name));
  } else if constexpr (std::is_same_v<T, sql::Gen>) {
    // A generated record id is a new draw each time.
    return sql::Look::Found;
  } else {
    return sql::Look::Descend;
  }
}

// One type for every search, so that every root shares one instantiation of
// the walk over the grammar (a lambda in `free_of_effects` would be a type
// per root).
struct LookForEffect {
  sql::Look operator()(const auto& x) const { return look_for_effect(x); }
};

template <class T>
bool free_of_effects(const T& root) {
  return !sql::search(root, LookForEffect{});
}

thread_local bool t_deferring = false;
thread_local bool t_met = false;

Result<void> met() {
  t_met = true;
  return fail(err::QueryCancelled());
}

}  // namespace

bool effect_free(const sql::SelectStatement& s) { return free_of_effects(s); }
bool effect_free(const sql::Value& v) { return free_of_effects(v); }
bool effect_free(const sql::Block& b) { return free_of_effects(b); }

DeferEffects::DeferEffects() {
  t_deferring = true;
  t_met = false;
}
DeferEffects::~DeferEffects() {
  t_deferring = false;
  t_met = false;
}

bool DeferEffects::take_met() { return std::exchange(t_met, false); }

Result<void> allow_effects(const sql::Block& b) {
  if (t_deferring && !free_of_effects(b)) return met();
  return {};
}

Result<void> allow_effects(const sql::Closure& c) {
  if (t_deferring && !free_of_effects(c)) return met();
  return {};
}

}  // namespace engine::eval
