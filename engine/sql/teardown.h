#pragma once
// Taking deep trees apart without deep recursion: the destructors of the
// node types (values, kinds, geometries, paths) move every child that has
// children of its own onto a heap worklist and destroy the list one node at
// a time, so no destructor recurses more than a level or two. A node whose
// children are all shallow, the common case, allocates nothing.
#include <cstddef>
#include <cstdint>

#include "engine/sql/value.h"

namespace engine::sql::teardown {

// Value kinds whose payload can hold further nodes.
inline bool may_nest(std::size_t value_kind) noexcept { return kKindTraits[value_kind].nests; }

// Nonzero while a tree found small (see `small`) is destroyed in place on
// this thread: its nodes go without a check of their own.
inline constinit thread_local unsigned in_small_tree = 0;

// Whether destroying v in place recurses only a few levels.
bool small(const Value& v) noexcept;

// Each empties the node's deep children before the node's own members go.
void value(Value& v) noexcept;
void kind(Kind& k) noexcept;
void geometry(Geometry& g) noexcept;
void idiom(Idiom& i) noexcept;

}  // namespace engine::sql::teardown
