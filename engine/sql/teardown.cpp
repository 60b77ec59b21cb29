#include "engine/sql/teardown.h"

#include <map>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/describe.h"
#include "engine/sql/clause.h"
#include "engine/sql/value.h"

namespace engine::sql::teardown {

namespace {

// A node waiting on the worklist; a destructure list stands for the parts
// that nest inside each other without a path between them.
using Parts = std::vector<DestructurePart>;
using Node = std::variant<Value, Kind, Geometry, Idiom, Parts>;
using Work = std::vector<Node>;

template <class T>
constexpr bool kNode = std::is_same_v<T, Value> || std::is_same_v<T, Kind> || std::is_same_v<T, Geometry> ||
                       std::is_same_v<T, Idiom> || std::is_same_v<T, Parts>;
// Statements go down with their own members: their nesting is bounded by
// the parser's depth limits.
template <class T>
constexpr bool kStop = std::is_same_v<T, Block> || std::is_same_v<T, Subquery> || std::is_same_v<T, Query>;

template <class T>
struct IsBox : std::false_type {};
template <class T>
struct IsBox<Box<T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <class T>
struct IsPair : std::false_type {};
template <class A, class B>
struct IsPair<std::pair<A, B>> : std::true_type {};
template <class T>
struct IsVariant : std::false_type {};
template <class... A>
struct IsVariant<std::variant<A...>> : std::true_type {};

bool id_shallow(const Id& id) {
  // Numbers, strings, uuids and generators hold nothing.
  return std::holds_alternative<std::int64_t>(id.v) || std::holds_alternative<std::string>(id.v) ||
         std::holds_alternative<Uuid>(id.v) || std::holds_alternative<Gen>(id.v);
}

// Whether destroying the node in place recurses a level or two at most.
bool shallow(const Value& v) {
  if (!may_nest(v.kind_index())) return true;
  if (const Array* a = v.get_if<Array>()) {
    for (const Value& e : *a)
      if (may_nest(e.kind_index())) return false;
    return true;
  }
  if (const Object* o = v.get_if<Object>()) {
    for (const auto& [k, e] : *o)
      if (may_nest(e.kind_index())) return false;
    return true;
  }
  if (const Thing* t = v.get_if<Thing>()) return id_shallow(t->id);
  return false;
}
bool shallow(const Kind& k) {
  switch (k.v.index()) {
    case 16:  // option
    case 17:  // either
    case 18:  // set
    case 19:  // array
    case 20:  // function
    case 22:  // literal
      return false;
    default:
      return true;
  }
}
bool shallow(const Geometry& g) {
  const auto* c = std::get_if<Collection>(&g.v);
  if (!c) return true;
  for (const Geometry& m : c->geometries)
    if (std::holds_alternative<Collection>(m.v)) return false;
  return true;
}
bool shallow(const Idiom& i) {
  for (const Part& p : i.parts) {
    switch (p.v.index()) {
      case 0: case 1: case 2: case 3: case 4: case 5: case 12: case 14: case 15:
        break;
      default:
        return false;
    }
  }
  return true;
}
bool shallow(const Parts& ps) {
  for (const DestructurePart& p : ps)
    if (p.v.index() > 1) return false;
  return true;
}

// A member of the node being taken apart: nodes with children move onto the
// list, other members are searched for nodes.
template <class T>
void field(T& x, Work& w) {
  if constexpr (kNode<T>) {
    if (!shallow(x)) w.emplace_back(std::in_place_type<T>, std::move(x));
  } else if constexpr (kStop<T>) {
  } else if constexpr (IsBox<T>::value) {
    using U = std::remove_cvref_t<decltype(*x)>;
    if constexpr (!kStop<U>)
      if (x) field(*x, w);
  } else if constexpr (IsOptional<T>::value) {
    if (x) field(*x, w);
  } else if constexpr (IsVector<T>::value || std::is_same_v<T, Array>) {
    if constexpr (!std::is_arithmetic_v<typename T::value_type>)
      for (auto& e : x) field(e, w);
  } else if constexpr (IsMap<T>::value || std::is_same_v<T, Object>) {
    for (auto& [k, e] : x) field(e, w);
  } else if constexpr (IsPair<T>::value) {
    field(x.first, w);
    field(x.second, w);
  } else if constexpr (IsVariant<T>::value) {
    std::visit([&](auto& a) { field(a, w); }, x);
  } else if constexpr (base::describe::DescribedVariant<T>) {
    field(base::describe::variant_of(x), w);
  } else if constexpr (base::describe::Described<T>) {
    base::describe::for_each_field(x, [&](const auto&, auto& m) { field(m, w); });
  }
}

// The members of a node taken off the list.
void children(Value& v, Work& w) { field(v.variant(), w); }
void children(Kind& k, Work& w) { field(k.v, w); }
void children(Geometry& g, Work& w) {
  if (auto* c = std::get_if<Collection>(&g.v))
    for (Geometry& m : c->geometries) field(m, w);
}
void children(Idiom& i, Work& w) {
  for (Part& p : i.parts) field(p.v, w);
}
void children(Parts& ps, Work& w) {
  for (DestructurePart& p : ps) field(p.v, w);
}

template <class T>
void take_apart(T& root) noexcept {
  if (shallow(root)) [[likely]]
    return;
  Work w;
  children(root, w);
  while (!w.empty()) {
    Node n = std::move(w.back());
    w.pop_back();
    std::visit([&](auto& x) { children(x, w); }, n);
    // n goes here with only shallow members left.
  }
}

}  // namespace

void value(Value& v) noexcept { take_apart(v); }
void kind(Kind& k) noexcept { take_apart(k); }
void geometry(Geometry& g) noexcept { take_apart(g); }
void idiom(Idiom& i) noexcept { take_apart(i); }

}  // namespace engine::sql::teardown
