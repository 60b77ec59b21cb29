#pragma once
// The ORDER BY order of output rows, shared by every ordering collector.
// Items are tried in turn and the first that orders the two rows decides;
// rows that no item orders are equivalent, so sorts, heaps and trees built
// on it never meet an undefined answer.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/ctx/options.h"
#include "engine/sql/value.h"

namespace engine::sql {
struct Order;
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

// Each row's ORDER BY operands, looked up once. Field lookups are most of a
// comparison and a sort compares every row many times, so the leading field
// steps of each item are taken once per row and comparisons start from
// where they led. Comparisons agree with `compare_rows` exactly.
//
// Rows are named by the index they were added under. A row may move (the
// fields of an object live behind its box) but must not change or go while
// the keys are in use. With the fast path SortKeys off none are kept: each
// comparison is compare_rows of the two rows.
class SortKeys {
 public:
  SortKeys(const sql::OrderList& orders, ctx::FastPaths paths);
  void reserve(std::size_t rows);
  // No rows, the room for them kept.
  void clear() {
    reach_.clear();
    at_.clear();
    numbers_.clear();
  }
  // The operands of the next row, whose index is the count added so far.
  void add(const sql::Value& row);
  // Room for rows up to `rows`, to be filled by `put`, which may then run
  // on several threads for distinct rows.
  void resize(std::size_t rows) {
    if (whole_rows_) return;
    reach_.resize(rows * items_.size());
    at_.resize(rows * steps_);
    numbers_.resize(rows * items_.size());
  }
  // The operands of row `index` (below the count added) found again, for a
  // row put in its place.
  void put(std::size_t index, const sql::Value& row);
  std::weak_ordering compare(const sql::Value& a, std::size_t ia, const sql::Value& b, std::size_t ib) const;
  bool less(const sql::Value& a, std::size_t ia, const sql::Value& b, std::size_t ib) const {
    return compare(a, ia, b, ib) < 0;
  }

  // A row's index with its first operand when that is an integer or a
  // float (a float by its order key): sorting these, most comparisons need
  // neither the row nor its keys. Two firsts of one kind compare as their
  // numbers do; of two kinds, the row comparison decides.
  enum class First : std::uint8_t { None, Int, Float };
  struct Entry {
    std::int64_t first;
    std::uint32_t row;
    First kind;
  };
  Entry entry(std::uint32_t index) const;
  bool less(const std::vector<sql::Value>& rows, const Entry& a, const Entry& b) const {
    if (a.kind != First::None && a.kind == b.kind) {
      if (a.first != b.first) return first_ascending_ ? a.first < b.first : a.first > b.first;
      if (items_.size() == 1) return false;
    }
    return less(rows[a.row], a.row, rows[b.row], b.row);
  }

 private:
  struct Item {
    const sql::Order* order;
    std::uint32_t fields;  // leading field steps of the path
    std::uint32_t offset;  // of its steps within a row's
  };
  // How far a row's field steps got for one item, whether they stopped at
  // an object (a missing field) rather than at something else, and whether
  // they reached the whole path's leaf, a number, kept in `numbers_`.
  struct Reach {
    std::uint32_t depth;
    bool object;
    bool number = false;
  };
  std::partial_ordering compare_item(const Item& it, const sql::Value& a, std::size_t ia, const sql::Value& b,
                                     std::size_t ib) const;

  const sql::OrderList* orders_;
  bool whole_rows_;
  std::vector<Item> items_;
  bool first_ascending_ = true;
  std::uint32_t steps_ = 0;
  std::vector<Reach> reach_;         // rows × items
  std::vector<const sql::Value*> at_;  // rows × steps_: the value after each field step
  // rows × items: the leaf numbers, copied out of the rows, so that a sort
  // on numbers compares them without reaching into the rows again.
  std::vector<sql::Number> numbers_;
};

}  // namespace engine::dbs::results
