#pragma once
// The ORDER BY order of output rows, shared by every ordering collector.
// Items are tried in turn and the first that orders the two rows decides;
// rows that no item orders are equivalent, so sorts, heaps and trees built
// on it never meet an undefined answer.
#include <compare>

#include "engine/sql/value.h"

namespace engine::sql {
struct OrderList;
}

namespace engine::dbs::results {

// Three-way: less when `a` comes before `b`.
std::weak_ordering compare_rows(const sql::Value& a, const sql::Value& b, const sql::OrderList& orders);

// `a` comes before `b`.
inline bool is_less(const sql::Value& a, const sql::Value& b, const sql::OrderList& orders) {
  return compare_rows(a, b, orders) < 0;
}

// "Comes before" for standard algorithms; the list must outlive it.
struct RowLess {
  const sql::OrderList* orders;
  bool operator()(const sql::Value& a, const sql::Value& b) const { return is_less(a, b, *orders); }
};

}  // namespace engine::dbs::results
