#pragma once
// A described type whose equality, order, hash feed and diagnostic text are
// members defined out of line: the generic walks over it are instantiated
// once, in the .cpp that holds PINEBOX_WALKS_DEFINE (see walk.h), and every
// walk that meets the type elsewhere stops at the member call.
#include <compare>

namespace base {
class DebugOut;
namespace hash {
class Sink;
}
}  // namespace base

#define PINEBOX_WALKS(T)                               \
  bool eq(const T& o) const;                           \
  std::partial_ordering partial_cmp(const T& o) const; \
  void hash(::base::hash::Sink& s) const;              \
  void debug(::base::DebugOut& o) const;
