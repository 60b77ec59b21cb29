#pragma once
// The worklist behind teardown.h, shared with the file that sees the
// statement types (statement/teardown.cpp). Include only in those two.
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/sql/clause.h"
#include "engine/sql/each_part.h"
#include "engine/sql/teardown.h"
#include "engine/sql/value.h"

namespace engine::sql::teardown::detail {

// A node waiting on the worklist; a destructure list stands for the parts
// that nest inside each other without a path between them. Payloads that
// hold statements wait in their box: they nest as deeply as values do (a
// block in a block, a subquery in a subquery, a loop in a loop).
using Parts = std::vector<DestructurePart>;
using Node = std::variant<Value, Kind, Geometry, Idiom, Parts, Box<Block>, Box<Subquery>, Box<Query>>;
using Work = std::vector<Node>;

template <class T>
constexpr bool kNode = std::is_same_v<T, Value> || std::is_same_v<T, Kind> || std::is_same_v<T, Geometry> ||
                       std::is_same_v<T, Idiom> || std::is_same_v<T, Parts>;
template <class T>
constexpr bool kStatements = std::is_same_v<T, Block> || std::is_same_v<T, Subquery> || std::is_same_v<T, Query>;

// Whether destroying the node in place recurses a level or two at most.
bool shallow(const Value& v);
bool shallow(const Kind& k);
bool shallow(const Geometry& g);
bool shallow(const Idiom& i);
bool shallow(const Parts& ps);

// Defined where the statement types are complete. `children` moves the
// deep members of a statement payload onto the list; `park` moves a block
// held in place (a loop's body) onto the list in a box of its own.
void children(Block& b, Work& w);
void children(Subquery& s, Work& w);
void children(Query& q, Work& w);
void park(Block& b, Work& w);

// A box (either kind) that holds statements.
template <class T>
constexpr bool kStatementsBox = false;
template <class U>
constexpr bool kStatementsBox<Box<U>> = kStatements<U>;
template <class U>
constexpr bool kStatementsBox<::base::Box<U>> = kStatements<U>;

// A member of the node being taken apart: nodes with children move onto the
// list, other members are searched for nodes.
template <class T>
void field(T& x, Work& w) {
  if constexpr (kNode<T>) {
    if (!shallow(x)) w.emplace_back(std::in_place_type<T>, std::move(x));
  } else if constexpr (std::is_same_v<T, Block>) {
    park(x, w);
  } else if constexpr (kStatementsBox<T>) {
    if (x) w.emplace_back(std::in_place_type<Box<std::remove_cvref_t<decltype(*x)>>>, std::move(x));
  } else {
    each_part(x, [&](auto& p) { field(p, w); });
  }
}

}  // namespace engine::sql::teardown::detail
