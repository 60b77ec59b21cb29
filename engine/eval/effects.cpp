// The walk goes over every described member, so a clause added to a
// statement is looked at without being named here. What may have an effect
// is the short list: statements other than a few that only read, built-ins
// and methods outside the families without effects, stored functions,
// scripts, models, queries held as values and generated record ids. Values nest as deeply as
// the input allows, so nested values wait on a work list instead of
// recursing.
#include "engine/eval/effects.h"

#include <type_traits>
#include <variant>
#include <vector>

#include "base/describe.h"
#include "engine/fnc/dispatch.h"
#include "engine/sql/box.h"
#include "engine/sql/each_part.h"
#include "engine/sql/clause.h"
#include "engine/sql/statement/statement.h"

namespace engine::eval {

namespace {

// The statements a block or a subquery may hold and still only read.
template <class P>
constexpr bool kReads = std::is_same_v<P, sql::Value> || std::is_same_v<P, sql::SelectStatement> ||
                        std::is_same_v<P, sql::SetStatement> || std::is_same_v<P, sql::IfelseStatement> ||
                        std::is_same_v<P, sql::OutputStatement> || std::is_same_v<P, sql::ThrowStatement>;

struct Walk {
  std::vector<const sql::Value*> work;
  bool effect = false;
};

template <class T>
void field(const T& x, Walk& w);

template <class E>
void statement(const E& s, Walk& w) {
  std::visit(
      [&](const auto& wrapped) {
        using P = typename std::remove_cvref_t<decltype(wrapped)>::payload_type;
        if constexpr (kReads<P>) field(sql::payload(wrapped), w);
        else w.effect = true;
      },
      s.v);
}

void value(const sql::Value& v, Walk& w) {
  switch (v.kind()) {
    case sql::ValueKind::Query:
    case sql::ValueKind::Model:
      w.effect = true;
      return;
    default:
      field(v.variant(), w);
  }
}

template <class T>
void field(const T& x, Walk& w) {
  if (w.effect) return;
  if constexpr (std::is_same_v<T, sql::Value>) {
    w.work.push_back(&x);
  } else if constexpr (std::is_same_v<T, sql::Statement> || std::is_same_v<T, sql::Subquery> ||
                       std::is_same_v<T, sql::BlockEntry>) {
    statement(x, w);
  } else if constexpr (std::is_same_v<T, sql::Function>) {
    if (const auto* n = std::get_if<sql::Function::Normal>(&x.v)) {
      if (!fnc::without_effects(n->name)) w.effect = true;
      else field(n->args, w);
    } else if (const auto* a = std::get_if<sql::Function::Anonymous>(&x.v)) {
      field(a->callee, w);
      field(a->args, w);
    } else {
      // A stored function or a script may do anything.
      w.effect = true;
    }
  } else if constexpr (std::is_same_v<T, sql::Part::Method>) {
    if (!fnc::method_without_effects(x.name)) w.effect = true;
    else field(x.args, w);
  } else if constexpr (std::is_same_v<T, sql::Gen>) {
    // A generated record id is a new draw each time.
    w.effect = true;
  } else {
    sql::each_part(x, [&](const auto& p) { field(p, w); });
  }
}

template <class T>
bool free_of_effects(const T& root) {
  Walk w;
  field(root, w);
  while (!w.effect && !w.work.empty()) {
    const sql::Value* v = w.work.back();
    w.work.pop_back();
    value(*v, w);
  }
  return !w.effect;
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
