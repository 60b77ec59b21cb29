#pragma once
// Whether evaluating a statement or a value can have an effect: write,
// draw at random, read the clock, wait, reach outside, or run code whose
// effects are unknown (stored functions, scripts, models). What has none
// gives the same answers whichever thread runs it and in whichever order
// records run, so record work of such a statement may be spread out.
//
// While a thread defers effects, evaluation that meets code with effects
// at run time (a stored future, or a closure it was handed) does not run it
// and fails instead, marking the thread: its caller runs that record again
// where effects may run.
#include "engine/err/error.h"
#include "engine/sql/value.h"

namespace engine::sql {
struct SelectStatement;
struct Block;
struct Closure;
}  // namespace engine::sql

namespace engine::eval {

// Every clause of the SELECT is free of effects (its targets too).
bool effect_free(const sql::SelectStatement& s);
// The value, as an expression, is free of effects.
bool effect_free(const sql::Value& v);
bool effect_free(const sql::Block& b);

// Defers effects on this thread for its lifetime; scopes do not nest.
class DeferEffects {
 public:
  DeferEffects();
  ~DeferEffects();
  DeferEffects(const DeferEffects&) = delete;
  DeferEffects& operator=(const DeferEffects&) = delete;
  // Whether code with effects was met since the scope began or since the
  // last call, which clears the mark.
  static bool take_met();
};

// Before a future's block or a closure's body runs: fails, marking the
// thread, when effects are deferred here and the code has effects.
Result<void> allow_effects(const sql::Block& b);
Result<void> allow_effects(const sql::Closure& c);

}  // namespace engine::eval
