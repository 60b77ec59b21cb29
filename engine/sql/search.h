#pragma once
// A search over a syntax tree that stops at the first node it is looking
// for. Values nest as deeply as the input allows, so the values met wait on
// a work list instead of being descended into recursively.
#include <cstdint>
#include <type_traits>
#include <vector>

#include "engine/sql/each_part.h"
#include "engine/sql/value.h"

namespace engine::sql {

// What a search makes of one node.
enum class Look : std::uint8_t {
  Descend,  // look at its parts
  Found,    // the search ends: found
};

namespace detail {

template <class L>
struct Search {
  L& look;
  std::vector<const Value*> work;
  bool found = false;

  template <class T>
  void node(const T& x) {
    if (found) return;
    if constexpr (std::is_same_v<T, Value>) work.push_back(&x);
    else answer(x);
  }
  template <class T>
  void answer(const T& x) {
    switch (look(x)) {
      case Look::Found:
        found = true;
        return;
      case Look::Descend:
        if constexpr (std::is_same_v<T, Value>) node(x.variant());
        else each_part(x, [&](const auto& p) { node(p); });
        return;
    }
  }
};

}  // namespace detail

// Whether `look`, called with each node the search reaches (a `Value`
// included, when its turn on the work list comes), answers Found for one:
// the nodes below one answered Descend are reached through each_part, a
// statement's wrapper among them.
template <class Root, class L>
bool search(const Root& root, L&& look) {
  detail::Search<std::remove_reference_t<L>> s{look, {}, false};
  s.node(root);
  while (!s.found && !s.work.empty()) {
    const Value* v = s.work.back();
    s.work.pop_back();
    s.answer(*v);
  }
  return s.found;
}

}  // namespace engine::sql
