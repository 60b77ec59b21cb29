#pragma once
// FOR: a body run once per element of an array or integer of a range.
#include <cstdint>

#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/sql/path_env.h"

namespace engine::sql {
struct ForeachStatement;
struct Range;
}  // namespace engine::sql

namespace engine::dbs::stmt {

// The integers `start`, `start + 1`, ... of a range, `len` of them.
struct IntegerRange {
  std::int64_t start = 0;
  std::uint64_t len = 0;
};

// Both bounds must be integers (`InvalidRangeValue` naming the found kind,
// the start checked first); more integers than the generation allocation
// limit is `RangeTooBig`. An end not above the start gives no integers.
Result<IntegerRange> to_integer_range(const sql::Range& r);

// NONE unless it fails. BREAK ends the loop and CONTINUE the iteration;
// every other error, RETURN included, ends the loop with that error.
Result<sql::Value> compute(const sql::ForeachStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                           const sql::path_ops::Doc* doc);

}  // namespace engine::dbs::stmt
