/*
 * Negates by truthiness, and answers OR and AND with one of the two operands itself, moved out,
 * instead of a boolean.
 */
#include "engine/fnc/operate.h"
#include "engine/sql/value_ops.h"

namespace engine::fnc::operate {

sql::Value not_(const sql::Value& v) { return sql::Value(!sql::value_ops::is_truthy(v)); }

sql::Value or_(sql::Value l, sql::Value r) { return sql::value_ops::is_truthy(l) ? std::move(l) : std::move(r); }

// A falsy left operand is itself the answer: 0 AND 5 gives 0.
sql::Value and_(sql::Value l, sql::Value r) { return sql::value_ops::is_truthy(l) ? std::move(r) : std::move(l); }

}  // namespace engine::fnc::operate
