#include "engine/dbs/results/order.h"

#include "engine/sql/clause.h"
#include "engine/sql/path_ops.h"

namespace engine::dbs::results {

std::weak_ordering compare_rows(const sql::Value& a, const sql::Value& b, const sql::OrderList& orders) {
  for (const sql::Order& o : orders.orders) {
    const auto c = o.direction ? sql::path_ops::compare(a, b, o.value.parts, o.collate, o.numeric)
                               : sql::path_ops::compare(b, a, o.value.parts, o.collate, o.numeric);
    if (c == std::partial_ordering::less) return std::weak_ordering::less;
    if (c == std::partial_ordering::greater) return std::weak_ordering::greater;
  }
  return std::weak_ordering::equivalent;
}

}  // namespace engine::dbs::results
