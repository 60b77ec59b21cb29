#include "engine/sql/teardown.h"

#include <utility>
#include <variant>
#include <vector>

#include "base/memory_account.h"
#include "engine/sql/boxed.h"
#include "engine/sql/operator.h"
#include "engine/sql/teardown_walk.h"

namespace engine::sql::teardown {

namespace detail {

namespace {
bool id_shallow(const Id& id) {
  // Numbers, strings, uuids and generators hold nothing.
  return std::holds_alternative<std::int64_t>(id.v) || std::holds_alternative<std::string>(id.v) ||
         std::holds_alternative<Uuid>(id.v) || std::holds_alternative<Gen>(id.v);
}
}  // namespace

// Levels a small tree may be destroyed in place, each a handful of frames:
// the common expression, call or literal then needs no worklist.
constexpr int kInPlaceLevels = 4;

bool values_bounded(const std::vector<Value>& vs, int levels);

// Whether destroying v in place recurses through at most `levels` more
// nesting values; the check looks no deeper than that.
bool bounded(const Value& v, int levels) {
  if (!may_nest(v.kind_index())) return true;
  if (levels == 0) return false;
  switch (v.kind()) {
    case ValueKind::Array:
      return values_bounded(*v.get_if<Array>(), levels);
    case ValueKind::Object:
      for (const auto& [k, e] : *v.get_if<Object>())
        if (!bounded(e, levels - 1)) return false;
      return true;
    case ValueKind::Thing:
      return id_shallow(v.get_if<Thing>()->id);
    case ValueKind::Idiom:
      return shallow(*v.get_if<Idiom>());
    case ValueKind::Expression: {
      const Expression& e = *v.get_if<Expression>();
      if (const auto* u = std::get_if<Expression::Unary>(&e.v)) return bounded(u->v, levels - 1);
      const auto& b = std::get<Expression::Binary>(e.v);
      return bounded(b.l, levels - 1) && bounded(b.r, levels - 1);
    }
    case ValueKind::Function: {
      const Function& f = *v.get_if<Function>();
      if (const auto* n = std::get_if<Function::Normal>(&f.v)) return values_bounded(n->args, levels);
      if (const auto* c = std::get_if<Function::Custom>(&f.v)) return values_bounded(c->args, levels);
      return false;
    }
    default:
      return false;
  }
}

bool values_bounded(const std::vector<Value>& vs, int levels) {
  for (const Value& e : vs)
    if (!bounded(e, levels - 1)) return false;
  return true;
}

bool shallow(const Value& v) { return bounded(v, kInPlaceLevels); }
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
void children(Box<T>& b, Work& w) {
  if (b) children(*b, w);
}

namespace {

template <class T>
void take_apart(T& root) noexcept {
  if (shallow(root)) [[likely]]
    return;
  // The worklist grows as it goes, inside a destructor: it must not be
  // refused.
  const base::memory::Unrefusing unrefused;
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

}  // namespace detail

bool small(const Value& v) noexcept { return detail::shallow(v); }
void value(Value& v) noexcept { detail::take_apart(v); }
void kind(Kind& k) noexcept { detail::take_apart(k); }
void geometry(Geometry& g) noexcept { detail::take_apart(g); }
void idiom(Idiom& i) noexcept { detail::take_apart(i); }

}  // namespace engine::sql::teardown
