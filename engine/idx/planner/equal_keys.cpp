/*
 * Turns an equality on an index into store keys. The value is copied into a one-element list, the
 * form the key builders take, and they give back either one key or the two ends of a span.
 */
#include "engine/idx/planner/equal_keys.h"

#include "engine/key/index.h"
#include "engine/sql/statement/define.h"

namespace engine::idx::planner {

Result<UniqueEqualState> unique_equal_key(IteratorRef irf, std::string_view ns, std::string_view db,
                                          const sql::DefineIndexStatement& ix, const sql::Value& v) {
  sql::Array one;
  one.push_back(TRY(v.try_copy()));
  return UniqueEqualState{irf, TRY(key::index::values_beg(ns, db, ix.what, ix.name, one))};
}

Result<EqualRangeState> equal_key_range(IteratorRef irf, std::string_view ns, std::string_view db,
                                        const sql::DefineIndexStatement& ix, const sql::Value& v) {
  sql::Array one;
  one.push_back(TRY(v.try_copy()));
  // With several columns the value fixes just the first, so the composite bounds are needed to
  // take in entries whatever their later columns hold.
  if (ix.cols.v.size() <= 1) {
    return EqualRangeState{TRY(key::index::values_beg(ns, db, ix.what, ix.name, one)),
                           TRY(key::index::values_end(ns, db, ix.what, ix.name, one)), irf};
  }
  return EqualRangeState{TRY(key::index::values_composite_beg(ns, db, ix.what, ix.name, one)),
                         TRY(key::index::values_composite_end(ns, db, ix.what, ix.name, one)), irf};
}

}  // namespace engine::idx::planner
