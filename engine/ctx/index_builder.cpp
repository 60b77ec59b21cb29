/*
 * Turns a build's status into the object that reports it, with fields that depend on the phase.
 */
#include "engine/ctx/index_builder.h"

#include <algorithm>
#include <limits>

namespace engine::ctx {

sql::Value BuildingStatus::to_value() const {
  // Indexed by the phase's number, so the words must follow the enum's order: `Built` is 3 and
  // gives "built".
  static constexpr const char* kNames[] = {"started", "initial", "updates", "built", "error"};
  sql::Object o;
  // A count above the signed maximum is capped, as the cast would make it negative.
  if (phase == Phase::Initial || phase == Phase::Updates)
    o.insert_or_assign("count", sql::Value(static_cast<std::int64_t>(
                                    std::min<std::uint64_t>(count, std::numeric_limits<std::int64_t>::max()))));
  if (phase == Phase::Error) o.insert_or_assign("error", sql::Value(std::string_view(error)));
  o.insert_or_assign("status", sql::Value(kNames[static_cast<std::size_t>(phase)]));
  return sql::Value(std::move(o));
}

}  // namespace engine::ctx
