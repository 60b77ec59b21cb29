// Equality, order and hash of the path, kind and operator types, which
// other modules key maps by; the general walks over their descriptions.
#include "engine/sql/clause.h"
#include "engine/sql/stack.h"
#include "engine/sql/teardown.h"
#include "engine/sql/walk.h"

namespace engine::sql {

bool Idiom::eq(const Idiom& o) const { return walk::detail::struct_eq(*this, o); }
std::partial_ordering Idiom::partial_cmp(const Idiom& o) const { return walk::detail::struct_cmp(*this, o); }
void Idiom::hash(base::hash::Sink& s) const { walk::detail::struct_hash(s, *this); }

// These types nest (kinds in kinds, paths in expressions): each level checks
// the stack before it descends. Where none is left, nothing is equal, the
// order is unordered and the hash feed stops.
#define PINEBOX_VARIANT_WALKS_(T)                                                                           \
  bool T::eq(const T& o) const {                                                                           \
    return deep_or(false, [&] { return walk::detail::variant_eq(v, o.v); });                                \
  }                                                                                                        \
  std::partial_ordering T::partial_cmp(const T& o) const {                                                 \
    return deep_or(std::partial_ordering::unordered, [&] { return walk::detail::variant_cmp(v, o.v); });   \
  }                                                                                                        \
  void T::hash(base::hash::Sink& s) const {                                                                \
    deep_or_stop([&] { walk::detail::variant_hash(s, v, base::describe::variants_of<T>.data()); });        \
  }
PINEBOX_VARIANT_WALKS_(Part)
PINEBOX_VARIANT_WALKS_(DestructurePart)
PINEBOX_VARIANT_WALKS_(Kind)
PINEBOX_VARIANT_WALKS_(Operator)
PINEBOX_VARIANT_WALKS_(Expression)
#undef PINEBOX_VARIANT_WALKS_

Kind::Kind(const Kind& o) : v(deep_copy([&] { return Variant(o.v); })) {}
Kind& Kind::operator=(const Kind& o) {
  if (this != &o) *this = Kind(o);
  return *this;
}
Kind::~Kind() { teardown::kind(*this); }
Kind::Kind(Kind&&) noexcept = default;
Kind& Kind::operator=(Kind&&) noexcept = default;

}  // namespace engine::sql
