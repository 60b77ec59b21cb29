/*
 * Orders rows by an ORDER BY list, either by walking the paths of both rows at each comparison or
 * from tables filled once per row. The tables hold, per row and order item, how far the leading
 * fields of the path led, pointers to the values met and a copy of a number at the end. A row has
 * to be put before its entry is taken or it is compared. With the SortKeys fast path off, the
 * tables stay unused and comparisons walk the rows.
 */
#include "engine/dbs/results/order.h"

#include "engine/sql/clause.h"
#include "engine/sql/path_ops.h"

#include <algorithm>
#include <span>
#include <variant>

namespace engine::dbs::results {

std::weak_ordering compare_rows(const sql::Value& a, const sql::Value& b, const sql::OrderList& orders) {
  for (const sql::Order& o : orders.orders) {
    // Descending swaps the operands rather than negating the result. An unordered pair matches
    // neither test below, so the next item decides, as for a tie.
    const auto c = o.direction ? sql::path_ops::compare(a, b, o.value.parts, o.collate, o.numeric)
                               : sql::path_ops::compare(b, a, o.value.parts, o.collate, o.numeric);
    if (c == std::partial_ordering::less) return std::weak_ordering::less;
    if (c == std::partial_ordering::greater) return std::weak_ordering::greater;
  }
  return std::weak_ordering::equivalent;
}

// Keeps pointers to the list and its items, so `orders` must outlive the keys unchanged. For paths
// a.b and c the offsets are 0 and 2 and `steps_` is 3, so row 4 keeps its pointer for c at 4 * 3 +
// 2 = 14.
SortKeys::SortKeys(const sql::OrderList& orders, ctx::FastPaths paths)
    : orders_(&orders), whole_rows_(!paths.on(ctx::FastPath::SortKeys)) {
  items_.reserve(orders.orders.size());
  for (const sql::Order& o : orders.orders) {
    std::uint32_t fields = 0;
    while (fields < o.value.parts.size() && std::holds_alternative<sql::Part::Field>(o.value.parts[fields].v)) ++fields;
    // Must precede the push: only the first item finds the list empty.
    if (items_.empty()) first_ascending_ = o.direction;
    items_.push_back(Item{&o, fields, steps_});
    steps_ += fields;
  }
}

SortKeys::Entry SortKeys::entry(std::uint32_t index) const {
  Entry e{0, index, First::None};
  if (items_.empty() || whole_rows_) return e;
  const Item& it = items_.front();
  if (it.fields == 0 || it.fields != it.order->value.parts.size()) return e;
  // A path cut short has no pointer for this row in its last slot.
  if (reach_[index * items_.size()].depth != it.fields) return e;
  const sql::Number* n = at_[index * steps_ + it.fields - 1]->get_if<sql::Number>();
  // The tag tells the two encodings apart: an int as it is, a float as its order key.
  if (n && n->is_int()) e = Entry{n->as_int(), index, First::Int};
  else if (n && n->is_float()) e = Entry{sql::Number::float_order_key(n->as_float()), index, First::Float};
  return e;
}

void SortKeys::reserve(std::size_t rows) {
  if (whole_rows_) return;
  reach_.reserve(rows * items_.size());
  at_.reserve(rows * steps_);
  numbers_.reserve(rows * items_.size());
}

void SortKeys::add(const sql::Value& row) {
  if (whole_rows_) return;
  // With no order items the divisor is 1, not zero.
  const std::size_t index = reach_.size() / std::max<std::size_t>(items_.size(), 1);
  reach_.resize(reach_.size() + items_.size());
  at_.resize(at_.size() + steps_);
  numbers_.resize(numbers_.size() + items_.size());
  put(index, row);
}

// Writes only the slots of `index`, so once the tables are sized, different rows can be put from
// several threads. The pointers lead into `row`, which must stay in place while keys are compared.
void SortKeys::put(std::size_t index, const sql::Value& row) {
  if (whole_rows_) return;
  for (std::size_t k = 0; k < items_.size(); ++k) {
    const Item& it = items_[k];
    const sql::Value** at = at_.data() + index * steps_ + it.offset;
    const sql::Value* v = &row;
    std::uint32_t depth = 0;
    bool object = false;
    while (depth < it.fields) {
      const sql::Object* o = v->get_if<sql::Object>();
      if (!o) break;
      const auto f = o->find(std::get<sql::Part::Field>(it.order->value.parts[depth].v).name);
      if (f == o->end()) {
        // For a.b, {a: {}} stops at depth 1 with this set, {a: 5} at depth 1 without it.
        object = true;
        break;
      }
      v = &f->second;
      at[depth++] = v;
    }
    Reach& r = reach_[index * items_.size() + k];
    r = Reach{depth, object};
    if (depth > 0 && depth == it.order->value.parts.size())
      if (const sql::Number* n = at[depth - 1]->get_if<sql::Number>()) {
        numbers_[index * items_.size() + k] = *n;
        r.number = true;
      }
  }
}

// Walks both rows in step as the path comparison does: while both are
// objects holding the field it goes down; where both are objects and one
// lacks it, presence decides; anywhere else the path comparison takes over.
std::partial_ordering SortKeys::compare_item(const Item& it, const sql::Value& a, std::size_t ia,
                                             const sql::Value& b, std::size_t ib) const {
  // `it` must be an element of `items_`, not a copy.
  const std::size_t k = static_cast<std::size_t>(&it - items_.data());
  const Reach ra = reach_[ia * items_.size() + k];
  const Reach rb = reach_[ib * items_.size() + k];
  // Both paths led to a number: the leaf comparison below, on the copies.
  if (ra.number && rb.number) return sql::Number::cmp(numbers_[ia * items_.size() + k], numbers_[ib * items_.size() + k]);
  const std::uint32_t m = std::min(ra.depth, rb.depth);
  const sql::Value& va = m == 0 ? a : *at_[ia * steps_ + it.offset + m - 1];
  const sql::Value& vb = m == 0 ? b : *at_[ib * steps_ + it.offset + m - 1];
  if (m < it.fields) {
    const bool a_object = ra.depth > m || ra.object;
    const bool b_object = rb.depth > m || rb.object;
    // The row lacking the field comes first: for a.b, {a: {}} has depth 1 and {a: {b: 1}} depth 2.
    // Equal depths mean both lack it, a tie.
    if (a_object && b_object) return ra.depth <=> rb.depth;
  }
  const auto rest = std::span<const sql::Part>(it.order->value.parts).subspan(m);
  if (rest.empty()) {
    // The leaf itself: numbers directly, strings by the flags, the rest by value.
    const sql::Number* na = va.get_if<sql::Number>();
    const sql::Number* nb = vb.get_if<sql::Number>();
    if (na && nb) return sql::Number::cmp(*na, *nb);
    if (!(it.order->collate || it.order->numeric) || !va.is_strand() || !vb.is_strand()) return va.partial_cmp(vb);
  }
  return sql::path_ops::compare(va, vb, rest, it.order->collate, it.order->numeric);
}

std::weak_ordering SortKeys::compare(const sql::Value& a, std::size_t ia, const sql::Value& b,
                                     std::size_t ib) const {
  if (whole_rows_) return compare_rows(a, b, *orders_);
  for (const Item& it : items_) {
    // Each index moves with its row when descending swaps the sides.
    const auto c = it.order->direction ? compare_item(it, a, ia, b, ib) : compare_item(it, b, ib, a, ia);
    if (c == std::partial_ordering::less) return std::weak_ordering::less;
    if (c == std::partial_ordering::greater) return std::weak_ordering::greater;
  }
  return std::weak_ordering::equivalent;
}

}  // namespace engine::dbs::results
