#pragma once
// Equality, structural order and hash feed of any described type, by walking
// its description. A type departs from the general rule with a member:
//   bool eq(const T&) const
//   std::partial_ordering partial_cmp(const T&) const
//   void hash(base::hash::Sink&) const
// Include only in .cpp files: the walk instantiates every field type.
// PINEBOX_WALKS_DEFINE(T) defines the members that PINEBOX_WALKS(T)
// (walk_decl.h) declares; it needs base/describe_debug.h as well.
#include <compare>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/describe.h"
#include "base/hash/hash.h"
#include "base/traits.h"
#include "engine/sql/box.h"
#include "engine/sql/value.h"

namespace engine::sql::walk {

template <class T>
bool eq(const T& a, const T& b);
template <class T>
std::partial_ordering cmp(const T& a, const T& b);
template <class T>
void hash(base::hash::Sink& s, const T& v);

namespace detail {

using base::traits::kIsMap;
using base::traits::kIsOptional;
using base::traits::kIsPair;
using base::traits::kIsVariant;
using base::traits::kIsVector;

template <class T>
concept HasEq = requires(const T& a) {
  { a.eq(a) } -> std::convertible_to<bool>;
};
template <class T>
concept HasCmp = requires(const T& a) {
  { a.partial_cmp(a) } -> std::convertible_to<std::partial_ordering>;
};
template <class T>
concept HasHash = requires(const T& a, base::hash::Sink& s) { a.hash(s); };

// Types compared and ordered by their own operators.
template <class T>
constexpr bool kPlain = std::is_same_v<T, Duration> || std::is_same_v<T, Datetime> || std::is_same_v<T, Uuid> ||
                        std::is_same_v<T, std::string>;

// Payloads that are unordered wherever they sit.
template <class T>
constexpr bool kUnordered = std::is_same_v<T, Cast> || std::is_same_v<T, Function> || std::is_same_v<T, Subquery>;

template <class T>
std::uint64_t enum_index(T e) {
  if constexpr (base::describe::DescribedEnum<T>) {
    if (auto* d = base::describe::enumerator_desc(e)) return d->index;
  }
  return static_cast<std::uint64_t>(static_cast<std::underlying_type_t<T>>(e));
}

template <class T>
bool struct_eq(const T& a, const T& b) {
  return T::describe_fields([&](const auto&... d) {
    auto one = [&](const auto& f) {
      if constexpr (std::remove_cvref_t<decltype(f)>::skipped) return true;
      else return walk::eq(a.*(f.member), b.*(f.member));
    };
    return (true && ... && one(d));
  });
}
template <class T>
std::partial_ordering struct_cmp(const T& a, const T& b) {
  std::partial_ordering r = std::partial_ordering::equivalent;
  T::describe_fields([&](const auto&... d) {
    auto one = [&](const auto& f) {
      if constexpr (!std::remove_cvref_t<decltype(f)>::skipped) r = walk::cmp(a.*(f.member), b.*(f.member));
      return r == 0;
    };
    (void)(true && ... && one(d));
  });
  return r;
}
template <class T>
void struct_hash(base::hash::Sink& s, const T& v) {
  base::describe::for_each_field(v, [&](const auto&, const auto& f) { walk::hash(s, f); });
}

template <class A>
bool alt_eq(const A& a, const A& b) {
  if constexpr (std::is_base_of_v<base::describe::Unit, A>) return true;
  else return walk::eq(a, b);
}
template <class A>
std::partial_ordering alt_cmp(const A& a, const A& b) {
  if constexpr (std::is_base_of_v<base::describe::Unit, A>) return std::partial_ordering::equivalent;
  else return walk::cmp(a, b);
}
template <class A>
void alt_hash(base::hash::Sink& s, const A& a) {
  if constexpr (!std::is_base_of_v<base::describe::Unit, A>) walk::hash(s, a);
}

template <class... A>
bool variant_eq(const std::variant<A...>& a, const std::variant<A...>& b) {
  if (a.index() != b.index()) return false;
  return std::visit(
      [&](const auto& x) {
        using X = std::remove_cvref_t<decltype(x)>;
        return alt_eq(x, *std::get_if<X>(&b));
      },
      a);
}
template <class... A>
std::partial_ordering variant_cmp(const std::variant<A...>& a, const std::variant<A...>& b) {
  if (a.index() != b.index()) return a.index() <=> b.index();
  return std::visit(
      [&](const auto& x) {
        using X = std::remove_cvref_t<decltype(x)>;
        return alt_cmp(x, *std::get_if<X>(&b));
      },
      a);
}
// Variants with a single alternative feed no index.
template <class... A>
void variant_hash(base::hash::Sink& s, const std::variant<A...>& v, const base::describe::VariantDesc* descs) {
  if constexpr (sizeof...(A) > 1) s.index(descs ? descs[v.index()].index : v.index());
  std::visit([&](const auto& x) { alt_hash(s, x); }, v);
}

// The walks of T's description, whatever hooks T has: what out-of-line
// members defined with PINEBOX_WALKS_DEFINE run.
template <class T>
bool described_eq(const T& a, const T& b) {
  if constexpr (base::describe::DescribedVariant<T>)
    return variant_eq(base::describe::variant_of(a), base::describe::variant_of(b));
  else
    return struct_eq(a, b);
}
template <class T>
std::partial_ordering described_cmp(const T& a, const T& b) {
  if constexpr (base::describe::DescribedVariant<T>)
    return variant_cmp(base::describe::variant_of(a), base::describe::variant_of(b));
  else
    return struct_cmp(a, b);
}
template <class T>
void described_hash(base::hash::Sink& s, const T& v) {
  if constexpr (base::describe::DescribedVariant<T>)
    variant_hash(s, base::describe::variant_of(v), base::describe::variants_of<T>.data());
  else
    struct_hash(s, v);
}

}  // namespace detail

// Value ranges, by their bounds: a start bound Unbounded < Included <
// Excluded, an end bound Excluded < Included < Unbounded; never unordered.
std::partial_ordering range_cmp(const Range& a, const Range& b);
std::partial_ordering id_range_cmp(const IdRange& a, const IdRange& b);

template <class T>
bool eq(const T& a, const T& b) {
  using namespace detail;
  if constexpr (std::is_same_v<T, Regex>) {
    return a.pattern == b.pattern;
  } else if constexpr (HasEq<T>) {
    return a.eq(b);
  } else if constexpr (std::is_floating_point_v<T>) {
    // Bit patterns, as hashing feeds them.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
  } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T> || kPlain<T>) {
    return a == b;
  } else if constexpr (std::is_base_of_v<base::describe::Unit, T>) {
    return true;
  } else if constexpr (kIsBox<T>) {
    return walk::eq(*a, *b);
  } else if constexpr (kIsOptional<T>) {
    if (a.has_value() != b.has_value()) return false;
    return !a || walk::eq(*a, *b);
  } else if constexpr (kIsVector<T> || std::is_same_v<T, Array>) {
    if (a.size() != b.size()) return false;
    if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
      return a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0;
    } else {
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!walk::eq(a[i], b[i])) return false;
      return true;
    }
  } else if constexpr (kIsMap<T> || std::is_same_v<T, Object>) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
      if (!walk::eq(i->first, j->first) || !walk::eq(i->second, j->second)) return false;
    return true;
  } else if constexpr (kIsPair<T>) {
    return walk::eq(a.first, b.first) && walk::eq(a.second, b.second);
  } else if constexpr (kIsVariant<T>) {
    return variant_eq(a, b);
  } else if constexpr (base::describe::DescribedVariant<T>) {
    return variant_eq(base::describe::variant_of(a), base::describe::variant_of(b));
  } else if constexpr (base::describe::Described<T>) {
    return struct_eq(a, b);
  } else {
    static_assert(sizeof(T) == 0, "no equality for this type: describe it or give it eq()");
  }
}

template <class T>
std::partial_ordering cmp(const T& a, const T& b) {
  using namespace detail;
  if constexpr (kUnordered<T>) {
    return std::partial_ordering::unordered;
  } else if constexpr (std::is_same_v<T, Block>) {
    // Only an empty block is ordered: before any non-empty one.
    if (!a.entries.empty() && !b.entries.empty()) return std::partial_ordering::unordered;
    return !a.entries.empty() <=> !b.entries.empty();
  } else if constexpr (std::is_same_v<T, Range>) {
    return range_cmp(a, b);
  } else if constexpr (std::is_same_v<T, IdRange>) {
    return id_range_cmp(a, b);
  } else if constexpr (std::is_same_v<T, Regex>) {
    return a.pattern <=> b.pattern;
  } else if constexpr (HasCmp<T>) {
    return a.partial_cmp(b);
  } else if constexpr (std::is_same_v<T, bool>) {
    return a <=> b;
  } else if constexpr (std::is_enum_v<T>) {
    return enum_index(a) <=> enum_index(b);
  } else if constexpr (std::is_arithmetic_v<T> || kPlain<T>) {
    // Floats: −0 equals +0 and a NaN is unordered.
    return a <=> b;
  } else if constexpr (std::is_base_of_v<base::describe::Unit, T>) {
    return std::partial_ordering::equivalent;
  } else if constexpr (kIsBox<T>) {
    return walk::cmp(*a, *b);
  } else if constexpr (kIsOptional<T>) {
    if (a.has_value() != b.has_value()) return a.has_value() <=> b.has_value();
    return a ? walk::cmp(*a, *b) : std::partial_ordering::equivalent;
  } else if constexpr (kIsVector<T> || std::is_same_v<T, Array>) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      auto r = walk::cmp(a[i], b[i]);
      if (r != 0) return r;
    }
    return a.size() <=> b.size();
  } else if constexpr (kIsMap<T> || std::is_same_v<T, Object>) {
    auto i = a.begin(), j = b.begin();
    for (; i != a.end() && j != b.end(); ++i, ++j) {
      auto r = walk::cmp(i->first, j->first);
      if (r != 0) return r;
      r = walk::cmp(i->second, j->second);
      if (r != 0) return r;
    }
    return (i != a.end()) <=> (j != b.end());
  } else if constexpr (kIsPair<T>) {
    auto r = walk::cmp(a.first, b.first);
    return r != 0 ? r : walk::cmp(a.second, b.second);
  } else if constexpr (kIsVariant<T>) {
    return variant_cmp(a, b);
  } else if constexpr (base::describe::DescribedVariant<T>) {
    return variant_cmp(base::describe::variant_of(a), base::describe::variant_of(b));
  } else if constexpr (base::describe::Described<T>) {
    return struct_cmp(a, b);
  } else {
    static_assert(sizeof(T) == 0, "no order for this type: describe it or give it partial_cmp()");
  }
}

template <class T>
void hash(base::hash::Sink& s, const T& v) {
  using namespace detail;
  if constexpr (std::is_same_v<T, Regex>) {
    s.str(v.pattern);
  } else if constexpr (HasHash<T>) {
    v.hash(s);
  } else if constexpr (std::is_same_v<T, bool>) {
    s.boolean(v);
  } else if constexpr (std::is_enum_v<T>) {
    s.index(enum_index(v));
  } else if constexpr (std::is_arithmetic_v<T>) {
    base::hash::feed(s, v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    s.str(v);
  } else if constexpr (std::is_same_v<T, Duration>) {
    s.u64(v.secs());
    s.u32(v.subsec_nanos());
  } else if constexpr (std::is_same_v<T, Datetime>) {
    s.u32(v.packed_date());
    s.u32(v.sec_of_day());
    s.u32(v.nanos());
  } else if constexpr (std::is_same_v<T, Uuid>) {
    s.byte_list(std::span<const std::uint8_t>(v.bytes().data(), v.bytes().size()));
  } else if constexpr (std::is_base_of_v<base::describe::Unit, T>) {
  } else if constexpr (kIsBox<T>) {
    walk::hash(s, *v);
  } else if constexpr (kIsOptional<T>) {
    if (!v) {
      s.index(0);
    } else {
      s.index(1);
      walk::hash(s, *v);
    }
  } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
    s.byte_list(v);
  } else if constexpr (kIsVector<T> || std::is_same_v<T, Array>) {
    s.count(v.size());
    for (const auto& e : v) walk::hash(s, e);
  } else if constexpr (kIsMap<T> || std::is_same_v<T, Object>) {
    s.count(v.size());
    for (const auto& [k, e] : v) {
      walk::hash(s, k);
      walk::hash(s, e);
    }
  } else if constexpr (kIsPair<T>) {
    walk::hash(s, v.first);
    walk::hash(s, v.second);
  } else if constexpr (kIsVariant<T>) {
    variant_hash(s, v, nullptr);
  } else if constexpr (base::describe::DescribedVariant<T>) {
    variant_hash(s, base::describe::variant_of(v), base::describe::variants_of<T>.data());
  } else if constexpr (base::describe::Described<T>) {
    struct_hash(s, v);
  } else {
    static_assert(sizeof(T) == 0, "no hash feed for this type: describe it or give it hash()");
  }
}

}  // namespace engine::sql::walk

#define PINEBOX_WALKS_DEFINE(T)                                                                       \
  bool T::eq(const T& o) const { return ::engine::sql::walk::detail::described_eq(*this, o); }        \
  std::partial_ordering T::partial_cmp(const T& o) const {                                            \
    return ::engine::sql::walk::detail::described_cmp(*this, o);                                      \
  }                                                                                                   \
  void T::hash(::base::hash::Sink& s) const { ::engine::sql::walk::detail::described_hash(s, *this); } \
  void T::debug(::base::DebugOut& o) const { ::base::debug_described(o, *this); }
