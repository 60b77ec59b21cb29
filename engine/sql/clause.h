#pragma once
// Clause records shared by graph steps and statements. All values are held
// unevaluated, as parsed.
#include <optional>
#include <variant>
#include <vector>

#include "base/outline.h"
#include "base/describe.h"
#include "engine/sql/value.h"
#include "engine/sql/walk_decl.h"

namespace engine::sql {

// One entry of a selection: `*`, or an expression with an optional alias.
struct Field {
  struct All : base::describe::Unit {};
  struct Single {
    Value expr;
    std::optional<Idiom> alias;
    DESCRIBE(Single, FIELD(expr), FIELD(alias))
  };
  std::variant<All, Single> v;
  PINEBOX_OUTLINE_VARIANT(Field, v)
  DESCRIBE_VARIANTS(Field, v, ALTERNATIVE(All, 0), ALTERNATIVE(Single, 1))
};

// A selection; `value_only` is set only for the VALUE form.
struct Fields {
  std::vector<Field> fields;
  bool value_only = false;
  DESCRIBE_TUPLE(Fields, FIELD(fields), FIELD(value_only))
  PINEBOX_WALKS(Fields)
};

struct Cond {
  Value v;
  DESCRIBE_TUPLE(Cond, FIELD(v))
};

struct Split {
  Idiom path;
  DESCRIBE_TUPLE(Split, FIELD(path))
};
struct Splits {
  std::vector<Split> splits;
  DESCRIBE_TUPLE(Splits, FIELD(splits))
};

struct Group {
  Idiom path;
  DESCRIBE_TUPLE(Group, FIELD(path))
};
// Empty for GROUP ALL.
struct Groups {
  std::vector<Group> groups;
  DESCRIBE_TUPLE(Groups, FIELD(groups))
};

struct Order {
  Idiom value;
  bool collate = false;
  bool numeric = false;
  bool direction = true;  // true ascending
  DESCRIBE(Order, FIELD(value), FIELD(collate), FIELD(numeric), FIELD(direction))
};
struct OrderList {
  std::vector<Order> orders;
  DESCRIBE_TUPLE(OrderList, FIELD(orders))
};
using Orders = OrderList;
struct Ordering {
  struct Random : base::describe::Unit {};
  std::variant<Random, OrderList> v;
  PINEBOX_OUTLINE_VARIANT(Ordering, v)
  DESCRIBE_VARIANTS(Ordering, v, ALTERNATIVE(Random, 0), ALTERNATIVE_AS("Order", OrderList, 1))
};

// The ORDER clause as older stored revisions of SELECT and of graph steps
// hold it: an entry with `random` set stood for ORDER BY RAND().
struct OldOrder {
  Idiom value;
  bool random = false;
  bool collate = false;
  bool numeric = false;
  bool direction = true;
  DESCRIBE(OldOrder, FIELD(value), FIELD(random), FIELD(collate), FIELD(numeric), FIELD(direction))
};
struct OldOrders {
  std::vector<OldOrder> v;
  DESCRIBE_TUPLE(OldOrders, FIELD(v))
};
// Random when any entry is, else one order per entry; absent stays absent.
inline std::optional<Ordering> from_old_orders(std::optional<OldOrders>&& old) {
  if (!old) return std::nullopt;
  OrderList list;
  list.orders.reserve(old->v.size());
  for (auto& o : old->v) {
    if (o.random) return Ordering{Ordering::Random{}};
    list.orders.push_back(Order{std::move(o.value), o.collate, o.numeric, o.direction});
  }
  return Ordering{std::move(list)};
}

struct Limit {
  Value v;
  DESCRIBE_TUPLE(Limit, FIELD(v))
};
struct Start {
  Value v;
  DESCRIBE_TUPLE(Start, FIELD(v))
};

// One graph step of a path.
struct Graph {
  Dir dir = Dir::Out;
  Fields expr;
  Tables what;  // empty: any edge table
  std::optional<Cond> cond;
  std::optional<Splits> split;
  std::optional<Groups> group;
  std::optional<Ordering> order;
  std::optional<Limit> limit;
  std::optional<Start> start;
  std::optional<Idiom> alias;
  DESCRIBE_REVISION(2)
  DESCRIBE(Graph, FIELD(dir), FIELD(expr), FIELD(what), FIELD(cond), FIELD(split), FIELD(group),
           FIELD_GONE("order", std::optional<OldOrders>)
               .until(2)
               .convert(+[](Graph& g, std::optional<OldOrders>&& o) { g.order = from_old_orders(std::move(o)); }),
           FIELD(order).since(2), FIELD(limit), FIELD(start), FIELD(alias))
  PINEBOX_WALKS(Graph)
};

}  // namespace engine::sql

template <>
inline constexpr std::string_view base::describe::field_newtype<engine::sql::Graph, engine::sql::Tables> = "Tables";
// The Order variant of an ordering holds the list itself, and its text
// still names the list inside the variant: Order(OrderList([...])).
template <>
inline constexpr std::string_view base::describe::field_newtype<engine::sql::OrderList, std::vector<engine::sql::Order>> =
    "OrderList";
