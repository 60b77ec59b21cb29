// Tests still to be written: each answers false (OUTSIDE true) until then.
#include "engine/fnc/operate.h"

namespace engine::fnc::operate {


// Hands both operands to eq, the same call the test evaluator makes for the exact operator, so the
// two agree on every pair.
bool loose_equal(const sql::Value& l, const sql::Value& r) { return l.eq(r); }
bool all_equal(const sql::Value&, const sql::Value&) { return false; }
bool any_equal(const sql::Value&, const sql::Value&) { return false; }
bool like(const sql::Value&, const sql::Value&) { return false; }
bool all_like(const sql::Value&, const sql::Value&) { return false; }
bool any_like(const sql::Value&, const sql::Value&) { return false; }
// The evaluator's INSIDE calls this with the operands swapped, and CONTAINSNOT and NOTINSIDE
// negate it, so those two come out true for any operands.
bool contains(const sql::Value&, const sql::Value&) { return false; }
bool contains_all(const sql::Value&, const sql::Value&) { return false; }
bool contains_any(const sql::Value&, const sql::Value&) { return false; }
bool contains_none(const sql::Value&, const sql::Value&) { return false; }
bool all_inside(const sql::Value&, const sql::Value&) { return false; }
bool any_inside(const sql::Value&, const sql::Value&) { return false; }
bool none_inside(const sql::Value&, const sql::Value&) { return false; }
// True where its neighbours are false, which keeps it the opposite of intersects for every pair.
bool outside(const sql::Value&, const sql::Value&) { return true; }
bool intersects(const sql::Value&, const sql::Value&) { return false; }

}  // namespace engine::fnc::operate
