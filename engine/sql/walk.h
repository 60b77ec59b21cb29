/*
 * Compares or orders two values of a described type part by part, or feeds one to a hash. The
 * entry points eq, cmp and hash pass a stateless visitor, Eq, Cmp or Hash, to
 * base::describe::visit, which calls the visitor method that fits the type. That method calls the
 * entry points again for the parts, so control alternates between the two until it reaches a hook
 * or a leaf. What Eq finds equal must feed Hash the same sequence, so a change to one visitor
 * often needs a matching change in the other.
 */
#pragma once
// Equality, structural order and hash feed of any described type, by walking
// its description. A type departs from the general rule with a member:
//   bool eq(const T&) const
//   std::partial_ordering partial_cmp(const T&) const
//   void hash(base::hash::Sink&) const
// (Eq, Cmp and Hash are walks of base/describe_walk.h; their hooks are those
// members and the few engine types ordered or fed their own way.)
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
#include "base/describe_walk.h"
#include "base/hash/hash.h"
#include "base/traits.h"
#include "engine/sql/box.h"
#include "engine/sql/value.h"

namespace engine::sql::walk {

// Declared ahead of the visitors, whose methods call these templates for their parts while the
// definitions, further down, need the visitors.
template <class T>
bool eq(const T& a, const T& b);
template <class T>
std::partial_ordering cmp(const T& a, const T& b);
template <class T>
void hash(base::hash::Sink& s, const T& v);

// Value ranges, by their bounds: a start bound Unbounded < Included <
// Excluded, an end bound Excluded < Included < Unbounded; never unordered.
std::partial_ordering range_cmp(const Range& a, const Range& b);
std::partial_ordering id_range_cmp(const IdRange& a, const IdRange& b);

namespace detail {

// An empty tag that carries the type, so overloads are chosen by the exact type and not by what a
// value could convert to.
template <class T>
using As = std::type_identity<T>;

// Detects the member on a const object, so an eq that is not const does not count as a hook and
// the type gets the general walk.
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

// Uses the position from the enum's description when there is one, and otherwise the underlying
// number. Order and hash both go through here, so they agree on what identifies an enumerator.
template <class T>
std::uint64_t enum_index(T e) {
  if constexpr (base::describe::DescribedEnum<T>) {
    if (auto* d = base::describe::enumerator_desc(e)) return d->index;
  }
  return static_cast<std::uint64_t>(static_cast<std::underlying_type_t<T>>(e));
}

// Yields a plain bool and stops at the first difference. Methods that receive containers,
// optionals or variants check size, presence or index before they touch the contents, which is
// what makes the element access valid.
struct Eq {
  template <class T>
    requires(std::is_same_v<T, Regex> || HasEq<T> || kPlain<T>)
  bool hook(As<T>, const T& a, const T& b) const {
    // The pattern alone decides, so a regex without a compiled form equals a parsed one. Hash and
    // Cmp use the same field.
    if constexpr (std::is_same_v<T, Regex>) return a.pattern == b.pattern;
    else if constexpr (HasEq<T>) return a.eq(b);
    else return a == b;
  }
  // By bits, 0.0 differs from -0.0, and a NaN equals a NaN with the same bits. Cmp decides both
  // cases the other way, so a type that needs them to agree has to bring its own members.
  template <class T>
    requires std::is_arithmetic_v<T>
  bool leaf(As<T>, const T& a, const T& b) const {
    // Floats by their bit patterns, as hashing feeds them.
    if constexpr (std::is_floating_point_v<T>) return std::memcmp(&a, &b, sizeof(T)) == 0;
    else return a == b;
  }
  template <class T>
  bool enumeration(As<T>, const T& a, const T& b) const { return a == b; }
  template <class T>
  bool unit(As<T>, const T&, const T&) const { return true; }
  // Follows both boxes to what they hold, so equality is by content and not by address. Both must
  // hold something.
  template <class T>
  bool box(As<T>, const T& a, const T& b) const { return walk::eq(*a, *b); }
  template <class T>
  bool optional(As<T>, const T& a, const T& b) const {
    if (a.has_value() != b.has_value()) return false;
    // Presence is the same on both sides at this point, so an empty a means that both are empty,
    // hence equal.
    return !a || walk::eq(*a, *b);
  }
  template <class T>
  bool list(As<T>, const T& a, const T& b) const {
    if (a.size() != b.size()) return false;
    if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
      // The test for empty comes first because data() of an empty vector may be null, which memcmp
      // does not allow even for a length of 0.
      return a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0;
    } else {
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!walk::eq(a[i], b[i])) return false;
      return true;
    }
  }
  template <class T>
  bool map(As<T>, const T& a, const T& b) const {
    // With equal sizes, j cannot pass its end while i runs. Maps iterate in key order, so equal
    // maps line up pair by pair whatever order the entries were added in.
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
      if (!walk::eq(i->first, j->first) || !walk::eq(i->second, j->second)) return false;
    return true;
  }
  template <class T>
  bool pair(As<T>, const T& a, const T& b) const {
    return walk::eq(a.first, b.first) && walk::eq(a.second, b.second);
  }
  template <class T>
  bool variant(As<T>, const T& a, const T& b) const { return alternatives<T>(a, b); }
  template <class T>
  bool described_variant(As<T>, const T& a, const T& b) const {
    // The type is unwrapped to its std::variant, but T stays the owner, so visit_alternative can
    // still look up T's description.
    return alternatives<T>(base::describe::variant_of(a), base::describe::variant_of(b));
  }
  template <class T>
  bool described_struct(As<T>, const T& a, const T& b) const {
    return T::describe_fields([&](const auto&... d) {
      auto one = [&](const auto& f) {
        // Skipped fields count as equal, so two objects that differ only there are equal.
        if constexpr (std::remove_cvref_t<decltype(f)>::skipped) return true;
        else return walk::eq(a.*(f.member), b.*(f.member));
      };
      // The fold stops at the first field that differs, and a struct without fields gives true.
      return (true && ... && one(d));
    });
  }

  template <class A>
  bool unit_alternative(As<A>, const A&, const A&) const { return true; }
  template <class A>
  bool newtype_alternative(As<A>, const A& a, const A& b) const { return walk::eq(a, b); }
  template <class Owner, class V>
  bool alternatives(const V& a, const V& b) const {
    // After this check both hold the same alternative, so the get_if below cannot return null.
    // get_if by type also needs each alternative type to occur once in the variant; a repeat does
    // not compile.
    if (a.index() != b.index()) return false;
    return std::visit(
        [&](const auto& x) {
          using X = std::remove_cvref_t<decltype(x)>;
          return base::describe::visit_alternative<Owner, X>(*this, x, *std::get_if<X>(&b));
        },
        a);
  }
};

// Gives a partial ordering in which the first part that is not equivalent decides. An unordered
// part also differs from 0, so it ends the walk in the same way and makes the whole result
// unordered.
struct Cmp {
  template <class T>
    requires(kUnordered<T> || std::is_same_v<T, Block> || std::is_same_v<T, Range> || std::is_same_v<T, IdRange> ||
             std::is_same_v<T, Regex> || HasCmp<T> || kPlain<T>)
  std::partial_ordering hook(As<T>, const T& a, const T& b) const {
    // Tested before the other cases, so an object of such a type is unordered even against itself.
    if constexpr (kUnordered<T>) {
      return std::partial_ordering::unordered;
    } else if constexpr (std::is_same_v<T, Block>) {
      // Only an empty block is ordered: before any non-empty one.
      if (!a.entries.empty() && !b.entries.empty()) return std::partial_ordering::unordered;
      // Not reached when both have entries. An empty a against a filled b gives false <=> true,
      // which is less, and two empty blocks are equivalent.
      return !a.entries.empty() <=> !b.entries.empty();
    } else if constexpr (std::is_same_v<T, Range>) {
      return range_cmp(a, b);
    } else if constexpr (std::is_same_v<T, IdRange>) {
      return id_range_cmp(a, b);
    } else if constexpr (std::is_same_v<T, Regex>) {
      return a.pattern <=> b.pattern;
    } else if constexpr (HasCmp<T>) {
      return a.partial_cmp(b);
    } else {
      return a <=> b;
    }
  }
  // Floats: −0 equals +0 and a NaN is unordered.
  template <class T>
    requires std::is_arithmetic_v<T>
  std::partial_ordering leaf(As<T>, const T& a, const T& b) const { return a <=> b; }
  // Ordered by position in the description where there is one, which may differ from the
  // enumerators' numeric values.
  template <class T>
  std::partial_ordering enumeration(As<T>, const T& a, const T& b) const { return enum_index(a) <=> enum_index(b); }
  template <class T>
  std::partial_ordering unit(As<T>, const T&, const T&) const { return std::partial_ordering::equivalent; }
  template <class T>
  std::partial_ordering box(As<T>, const T& a, const T& b) const { return walk::cmp(*a, *b); }
  template <class T>
  std::partial_ordering optional(As<T>, const T& a, const T& b) const {
    // Exactly one side is set here, and false <=> true makes the empty one less: nullopt sorts
    // before 3.
    if (a.has_value() != b.has_value()) return a.has_value() <=> b.has_value();
    return a ? walk::cmp(*a, *b) : std::partial_ordering::equivalent;
  }
  template <class T>
  std::partial_ordering list(As<T>, const T& a, const T& b) const {
    // Only the common prefix is compared by element: [1, 3] against [1, 2, 3] is greater at the
    // second element. If the prefix is equivalent, as for [1, 2] against [1, 2, 3], the shorter
    // list is less.
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      auto r = walk::cmp(a[i], b[i]);
      if (r != 0) return r;
    }
    return a.size() <=> b.size();
  }
  template <class T>
  std::partial_ordering map(As<T>, const T& a, const T& b) const {
    auto i = a.begin(), j = b.begin();
    for (; i != a.end() && j != b.end(); ++i, ++j) {
      // The key is compared before its value, so {b: 0} is greater than {a: 9} on the key alone,
      // and {a: 2} is greater than {a: 1, b: 5} on the first value.
      auto r = walk::cmp(i->first, j->first);
      if (r != 0) return r;
      r = walk::cmp(i->second, j->second);
      if (r != 0) return r;
    }
    // At least one side has run out here. The side with entries left is greater, and if both are
    // at the end the maps are equivalent.
    return (i != a.end()) <=> (j != b.end());
  }
  template <class T>
  std::partial_ordering pair(As<T>, const T& a, const T& b) const {
    auto r = walk::cmp(a.first, b.first);
    return r != 0 ? r : walk::cmp(a.second, b.second);
  }
  template <class T>
  std::partial_ordering variant(As<T>, const T& a, const T& b) const { return alternatives<T>(a, b); }
  template <class T>
  std::partial_ordering described_variant(As<T>, const T& a, const T& b) const {
    return alternatives<T>(base::describe::variant_of(a), base::describe::variant_of(b));
  }
  template <class T>
  std::partial_ordering described_struct(As<T>, const T& a, const T& b) const {
    // r keeps the result of the last field compared. The fold stops once r is not 0, so that is
    // the deciding field; a struct with no fields stays equivalent.
    std::partial_ordering r = std::partial_ordering::equivalent;
    T::describe_fields([&](const auto&... d) {
      auto one = [&](const auto& f) {
        // A skipped field leaves r at 0, and the fold goes on to the next one.
        if constexpr (!std::remove_cvref_t<decltype(f)>::skipped) r = walk::cmp(a.*(f.member), b.*(f.member));
        return r == 0;
      };
      (void)(true && ... && one(d));
    });
    return r;
  }

  template <class A>
  std::partial_ordering unit_alternative(As<A>, const A&, const A&) const { return std::partial_ordering::equivalent; }
  template <class A>
  std::partial_ordering newtype_alternative(As<A>, const A& a, const A& b) const { return walk::cmp(a, b); }
  template <class Owner, class V>
  std::partial_ordering alternatives(const V& a, const V& b) const {
    // Different alternatives are ordered by position without a look at their contents, so
    // reordering a variant's alternatives changes how its values sort.
    if (a.index() != b.index()) return a.index() <=> b.index();
    return std::visit(
        [&](const auto& x) {
          using X = std::remove_cvref_t<decltype(x)>;
          return base::describe::visit_alternative<Owner, X>(*this, x, *std::get_if<X>(&b));
        },
        a);
  }
};

// Turns a value into a sequence of calls on the sink. Lengths, presence and alternatives are fed
// before the contents, so that differently built values do not run together into the same feed.
struct Hash {
  // Lists types and not kPlain, because std::string is handled as a leaf below, while the other
  // three are fed through their accessors.
  template <class T>
    requires(std::is_same_v<T, Regex> || HasHash<T> || std::is_same_v<T, Duration> || std::is_same_v<T, Datetime> ||
             std::is_same_v<T, Uuid>)
  void hook(As<T>, base::hash::Sink& s, const T& v) const {
    if constexpr (std::is_same_v<T, Regex>) {
      s.str(v.pattern);
    } else if constexpr (HasHash<T>) {
      v.hash(s);
    } else if constexpr (std::is_same_v<T, Duration>) {
      s.u64(v.secs());
      s.u32(v.subsec_nanos());
    } else if constexpr (std::is_same_v<T, Datetime>) {
      s.u32(v.packed_date());
      s.u32(v.sec_of_day());
      s.u32(v.nanos());
    } else {
      s.byte_list(std::span<const std::uint8_t>(v.bytes().data(), v.bytes().size()));
    }
  }
  // This overload and the next are not templates and are preferred for their exact tag, so a bool
  // goes to boolean and not to the arithmetic template, which would accept it too.
  void leaf(As<bool>, base::hash::Sink& s, bool v) const { s.boolean(v); }
  void leaf(As<std::string>, base::hash::Sink& s, const std::string& v) const { s.str(v); }
  template <class T>
    requires std::is_arithmetic_v<T>
  void leaf(As<T>, base::hash::Sink& s, T v) const { base::hash::feed(s, v); }
  template <class T>
  void enumeration(As<T>, base::hash::Sink& s, T v) const { s.index(enum_index(v)); }
  template <class T>
  void unit(As<T>, base::hash::Sink&, const T&) const {}
  // Feeds what the box holds and nothing for the box itself, matching Eq, which compares contents.
  template <class T>
  void box(As<T>, base::hash::Sink& s, const T& v) const { walk::hash(s, *v); }
  template <class T>
  void optional(As<T>, base::hash::Sink& s, const T& v) const {
    if (!v) {
      // The marker keeps an absent value apart from a present one whose own feed is empty, such as
      // a unit type.
      s.index(0);
    } else {
      s.index(1);
      walk::hash(s, *v);
    }
  }
  template <class T>
  void list(As<T>, base::hash::Sink& s, const T& v) const {
    if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
      s.byte_list(v);
    } else {
      // Without the count, [[1], [2]] and [[1, 2]] would both feed just 1 and 2. With it the outer
      // lists already differ, 2 against 1.
      s.count(v.size());
      for (const auto& e : v) walk::hash(s, e);
    }
  }
  template <class T>
  void map(As<T>, base::hash::Sink& s, const T& v) const {
    // Entries follow in key order, so equal maps give the same feed whatever order they were
    // filled in.
    s.count(v.size());
    for (const auto& [k, e] : v) {
      walk::hash(s, k);
      walk::hash(s, e);
    }
  }
  template <class T>
  void pair(As<T>, base::hash::Sink& s, const T& v) const {
    walk::hash(s, v.first);
    walk::hash(s, v.second);
  }
  // Passes no description, so the alternative's position in the std::variant is what gets fed.
  template <class T>
  void variant(As<T>, base::hash::Sink& s, const T& v) const { alternatives<T>(s, v, nullptr); }
  template <class T>
  void described_variant(As<T>, base::hash::Sink& s, const T& v) const {
    alternatives<T>(s, base::describe::variant_of(v), base::describe::variants_of<T>.data());
  }
  template <class T>
  void described_struct(As<T>, base::hash::Sink& s, const T& v) const {
    base::describe::for_each_field(v, [&](const auto&, const auto& f) { walk::hash(s, f); });
  }

  template <class A>
  void unit_alternative(As<A>, base::hash::Sink&, const A&) const {}
  template <class A>
  void newtype_alternative(As<A>, base::hash::Sink& s, const A& a) const { walk::hash(s, a); }
  // Variants with a single alternative feed no index.
  template <class Owner, class V>
  void alternatives(base::hash::Sink& s, const V& v, const base::describe::VariantDesc* descs) const {
    // A described variant feeds the index from its description, which need not be its position in
    // the std::variant. Changing either one changes the hashes.
    if constexpr (std::variant_size_v<V> > 1) s.index(descs ? descs[v.index()].index : v.index());
    std::visit(
        [&](const auto& x) { base::describe::visit_alternative<Owner, std::remove_cvref_t<decltype(x)>>(*this, s, x); },
        v);
  }
};

// The parts of the walks the members of a few types run (value.cpp,
// compare.cpp).
template <class... A>
bool variant_eq(const std::variant<A...>& a, const std::variant<A...>& b) {
  // Starts at the alternatives of the bare std::variant, so a member eq can use it without passing
  // through its own type's hook.
  return Eq{}.alternatives<std::variant<A...>>(a, b);
}
template <class... A>
std::partial_ordering variant_cmp(const std::variant<A...>& a, const std::variant<A...>& b) {
  return Cmp{}.alternatives<std::variant<A...>>(a, b);
}
template <class... A>
void variant_hash(base::hash::Sink& s, const std::variant<A...>& v, const base::describe::VariantDesc* descs) {
  // descs must have an entry for each alternative, since it is indexed by v.index(); null selects
  // the plain position instead.
  Hash{}.alternatives<std::variant<A...>>(s, v, descs);
}
template <class T>
bool struct_eq(const T& a, const T& b) {
  // Goes straight to the fields. A member eq that called walk::eq on its own object would be found
  // again as the hook and call itself without end.
  return Eq{}.described_struct(As<T>{}, a, b);
}
template <class T>
std::partial_ordering struct_cmp(const T& a, const T& b) {
  return Cmp{}.described_struct(As<T>{}, a, b);
}
template <class T>
void struct_hash(base::hash::Sink& s, const T& v) {
  Hash{}.described_struct(As<T>{}, s, v);
}

// The walks of T's description, whatever hooks T has: what out-of-line
// members defined with PINEBOX_WALKS_DEFINE run.
template <class T>
bool described_eq(const T& a, const T& b) {
  // visit_shape takes the walk for T's shape and passes over T's own hook. For a type set up with
  // the macro, walk::eq calls the hook, that calls T::eq, and T::eq arrives here. The fields below
  // go through walk::eq again, so their hooks still apply.
  return base::describe::visit_shape<T>(Eq{}, a, b);
}
template <class T>
std::partial_ordering described_cmp(const T& a, const T& b) {
  return base::describe::visit_shape<T>(Cmp{}, a, b);
}
template <class T>
void described_hash(base::hash::Sink& s, const T& v) {
  base::describe::visit_shape<T>(Hash{}, s, v);
}

}  // namespace detail

template <class T>
bool eq(const T& a, const T& b) {
  return base::describe::visit<T>(detail::Eq{}, a, b);
}
template <class T>
std::partial_ordering cmp(const T& a, const T& b) {
  return base::describe::visit<T>(detail::Cmp{}, a, b);
}
template <class T>
void hash(base::hash::Sink& s, const T& v) {
  base::describe::visit<T>(detail::Hash{}, s, v);
}

}  // namespace engine::sql::walk

// The names start with :: so the macro expands correctly inside any namespace. The definitions are
// not inline, so expand it once per type, in a single .cpp file, or the linker finds duplicates.
#define PINEBOX_WALKS_DEFINE(T)                                                                       \
  bool T::eq(const T& o) const { return ::engine::sql::walk::detail::described_eq(*this, o); }        \
  std::partial_ordering T::partial_cmp(const T& o) const {                                            \
    return ::engine::sql::walk::detail::described_cmp(*this, o);                                      \
  }                                                                                                   \
  void T::hash(::base::hash::Sink& s) const { ::engine::sql::walk::detail::described_hash(s, *this); } \
  void T::debug(::base::DebugOut& o) const { ::base::debug_described(o, *this); }
