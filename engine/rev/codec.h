#pragma once
// The stored form of any described type, by walking its description:
//   struct      revision, then the fields of that revision in declared order
//   variant     revision, stored index, then the alternative: nothing for a
//               unit, the fields of a tuple alternative inline, else the
//               alternative's own complete form
//   enum        revision 1, then the enumerator's stored index
// and the containers of the frame (lists, options, ordered maps, pairs, boxes).
// A type departs from the rule with a specialisation of Codec<T> holding
//   static Written write(Out&, const T&);  static Read<T> read(Input&);
// (a writer that cannot fail may return void). A write fails only on a tree
// nested too deeply for any stack; the bytes it appended are then of no use.
// Include only in .cpp files: the walk instantiates every field type.
#include <functional>
#include <memory>
#include <tuple>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/box.h"
#include "base/describe.h"
#include "base/traits.h"
#include "engine/rev/frame.h"
#include "engine/sql/box.h"

namespace engine::sql {
struct Graph;
struct View;
}  // namespace engine::sql

namespace engine::rev {

template <class T>
struct Codec;

// Owners whose table list is stored as a type of its own, with a revision
// before the count (an edge value writes its list by hand). Lists of tables
// elsewhere, as in record kinds, have none.
template <class Owner>
inline constexpr bool kTablesWithRevision = false;
template <>
inline constexpr bool kTablesWithRevision<sql::Graph> = true;
template <>
inline constexpr bool kTablesWithRevision<sql::View> = true;

template <class T>
Written write(Out& out, const T& v);
template <class T>
Read<T> read(Input& in);

// The unqualified name of T, for the failure messages.
template <class T>
constexpr std::string_view short_name() {
  if constexpr (requires { T::describe_name(); }) {
    return T::describe_name();
  } else {
    std::string_view s = base::describe::qualified_name<T>();
    const auto colon = s.rfind("::");
    if (colon != std::string_view::npos) s.remove_prefix(colon + 2);
    return s;
  }
}

#define REV_TRY(var, expr)                              \
  auto var##_r_ = (expr);                               \
  if (!var##_r_) return std::unexpected(var##_r_.error()); \
  auto var = std::move(*var##_r_)

namespace detail {

// A nested alternative stores its fields inline, as the variant's payload;
// any other type stores its complete form.
using base::describe::nested_in;
using base::describe::qualified_name;
using base::traits::kIsMap;
using base::traits::kIsOptional;
using base::traits::kIsPair;
using base::traits::kIsVector;

template <class T>
concept HasCodec = requires(Out& o, const T& v, Input& in) {
  Codec<T>::write(o, v);
  Codec<T>::read(in);
};

template <class T>
Written codec_write(Out& out, const T& v) {
  if constexpr (std::is_void_v<decltype(Codec<T>::write(out, v))>) {
    Codec<T>::write(out, v);
    return {};
  } else {
    return Codec<T>::write(out, v);
  }
}

// Names kept with their own revision: a text, or a list or option of them.
inline void write_ident(Out& out, const std::string& s) {
  write_revision(out, 1);
  write_string(out, s);
}
inline Read<std::string> read_ident(Input& in) {
  REV_TRY(r, read_revision_of(in, 1, "Ident"));
  (void)r;
  return read_string(in);
}
template <class M>
Written write_ident_field(Out& out, const M& m) {
  if constexpr (std::is_same_v<M, std::string>) {
    write_ident(out, m);
    return {};
  } else if constexpr (kIsVector<M>) {
    write_varint(out, m.size());
    for (const auto& e : m) REV_WRITE(write_ident_field(out, e));
    return {};
  } else if constexpr (kIsOptional<M>) {
    write_u8(out, m ? 1 : 0);
    if (m) return write_ident_field(out, *m);
    return {};
  } else if constexpr (kIsPair<M>) {
    REV_WRITE(write_ident_field(out, m.first));
    return rev::write(out, m.second);
  } else {
    static_assert(sizeof(M) == 0, "an ident field holds texts");
  }
}
template <class M>
Read<M> read_ident_field(Input& in) {
  if constexpr (std::is_same_v<M, std::string>) {
    return read_ident(in);
  } else if constexpr (kIsVector<M>) {
    REV_TRY(n, read_count(in));
    M v;
    v.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
      REV_TRY(e, read_ident_field<typename M::value_type>(in));
      v.push_back(std::move(e));
    }
    return v;
  } else if constexpr (kIsPair<M>) {
    REV_TRY(a, read_ident_field<typename M::first_type>(in));
    REV_TRY(b, rev::read<typename M::second_type>(in));
    return M{std::move(a), std::move(b)};
  } else {
    REV_TRY(present, read_presence(in));
    if (!present) return M{};
    REV_TRY(e, read_ident_field<typename M::value_type>(in));
    return M{std::move(e)};
  }
}

template <class D, class M>
Written write_field(Out& out, const D&, const M& m) {
  if constexpr (kTablesWithRevision<typename D::Owner> && kIsVector<M>) {
    write_revision(out, 1);
    return rev::write(out, m);
  } else if constexpr (D::is_ident) {
    return write_ident_field(out, m);
  } else if constexpr (D::is_raw) {
    if constexpr (std::is_same_v<M, base::uuid::Uuid>) write_raw_uuid(out, m);
    else write_duration_form(out, m);
    return {};
  } else {
    return rev::write(out, m);
  }
}
template <class D, class M>
Read<M> read_field(Input& in, const D&) {
  if constexpr (kTablesWithRevision<typename D::Owner> && kIsVector<M>) {
    REV_TRY(r, read_revision_of(in, 1, "Tables"));
    (void)r;
    return rev::read<M>(in);
  } else if constexpr (D::is_ident) {
    return read_ident_field<M>(in);
  } else if constexpr (D::is_raw) {
    if constexpr (std::is_same_v<M, base::uuid::Uuid>) return read_raw_uuid(in);
    else return read_duration_form(in);
  } else {
    return rev::read<M>(in);
  }
}

// The fields of the current revision, in declared order.
template <class T>
Written write_fields(Out& out, const T& v) {
  Written w;
  T::describe_fields([&](const auto&... d) {
    // Each returns whether to go on.
    [[maybe_unused]] auto one = [&](const auto& desc) {
      using D = std::remove_cvref_t<decltype(desc)>;
      if constexpr (!D::skipped) {
        if (desc.end == 0) w = write_field(out, desc, v.*(desc.member));
      }
      return w.has_value();
    };
    (void)(one(d) && ...);
  });
  return w;
}

// The fields stored by `revision`; fields it lacked take their defaults and
// gone fields convert once the whole value is read.
template <class T>
Read<T> read_fields_into(Input& in, std::uint16_t revision, T& obj) {
  std::optional<VersionedError> fail;
  std::vector<std::function<void(T&)>> converts;
  T::describe_fields([&](const auto&... d) {
    [[maybe_unused]] auto one = [&](const auto& desc) {
      using D = std::remove_cvref_t<decltype(desc)>;
      using M = typename D::Type;
      if (fail) return;
      if constexpr (D::gone) {
        if (!desc.in(revision)) return;
        auto r = rev::read<M>(in);
        if (!r) return void(fail = r.error());
        if (desc.converter)
          converts.push_back([c = desc.converter, m = std::make_shared<M>(std::move(*r))](T& t) {
            c(t, std::move(*m));
          });
      } else if constexpr (!D::skipped) {
        if (!desc.in(revision)) {
          obj.*(desc.member) = desc.fallback_value();
          return;
        }
        auto r = read_field<D, M>(in, desc);
        if (!r) return void(fail = r.error());
        obj.*(desc.member) = std::move(*r);
      }
    };
    (one(d), ...);
  });
  if (fail) return std::unexpected(*fail);
  for (auto& c : converts) c(obj);
  return {};
}

// A type without a default value (it holds boxes) is built from its
// described fields once they are read.
template <class T, class... D>
Read<T> read_aggregate(Input& in, const D&... d) {
  std::optional<VersionedError> fail;
  std::tuple<std::optional<typename D::Type>...> parts;
  [[maybe_unused]] auto one = [&](const auto& desc, auto& slot) {
    using Dd = std::remove_cvref_t<decltype(desc)>;
    if (fail) return;
    auto r = read_field<Dd, typename Dd::Type>(in, desc);
    if (!r) return void(fail = r.error());
    slot = std::move(*r);
  };
  std::apply([&](auto&... slot) { (one(d, slot), ...); }, parts);
  if (fail) return std::unexpected(*fail);
  return std::apply(
      [](auto&... slot) {
        if constexpr (std::is_constructible_v<T, typename D::Type...>) return T(std::move(*slot)...);
        else return T{std::move(*slot)...};
      },
      parts);
}

template <class T>
Read<T> read_fields(Input& in, std::uint16_t revision) {
  if constexpr (std::is_default_constructible_v<T>) {
    T obj{};
    auto r = read_fields_into(in, revision, obj);
    if (!r) return std::unexpected(r.error());
    return obj;
  } else {
    return T::describe_fields([&](const auto&... d) { return read_aggregate<T>(in, d...); });
  }
}

template <class Owner, class A>
Written write_alternative(Out& out, const A& a) {
  if constexpr (std::is_base_of_v<base::describe::Unit, A>) {
    return {};
  } else if constexpr (base::describe::Described<A> && nested_in<Owner, A>()) {
    return write_fields(out, a);
  } else {
    return rev::write(out, a);
  }
}
template <class Owner, class A>
Read<A> read_alternative(Input& in) {
  if constexpr (std::is_base_of_v<base::describe::Unit, A>) {
    return A{};
  } else if constexpr (base::describe::Described<A> && nested_in<Owner, A>()) {
    return read_fields<A>(in, base::describe::revision_of<A>());
  } else {
    return rev::read<A>(in);
  }
}

template <class T, class V, std::size_t... I>
Read<T> read_variant_at(Input& in, std::size_t pos, std::index_sequence<I...>) {
  using Fn = Read<T> (*)(Input&);
  static constexpr Fn table[] = {+[](Input& in) -> Read<T> {
    using A = std::variant_alternative_t<I, V>;
    auto r = read_alternative<T, A>(in);
    if (!r) return std::unexpected(r.error());
    return base::describe::make_variant<T>(V(std::in_place_index<I>, std::move(*r)));
  }...};
  return table[pos](in);
}

template <class E>
constexpr std::uint32_t enum_index(E e) {
  if constexpr (base::describe::DescribedEnum<E>) {
    if (auto* d = base::describe::enumerator_desc(e)) return d->index;
  }
  return static_cast<std::uint32_t>(static_cast<std::underlying_type_t<E>>(e));
}

}  // namespace detail

// Stored structures and enumerations, their revision and index first.
template <class T>
Written write(Out& out, const T& v) {
  using namespace detail;
  if constexpr (HasCodec<T>) {
    return codec_write(out, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    write_bool(out, v);
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    write_u8(out, v);
  } else if constexpr (std::is_same_v<T, std::int16_t>) {
    write_zigzag16(out, v);
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    write_zigzag32(out, v);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    write_zigzag(out, v);
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    write_varint(out, v);
  } else if constexpr (std::is_same_v<T, float>) {
    write_f32(out, v);
  } else if constexpr (std::is_same_v<T, double>) {
    write_f64(out, v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    write_string(out, v);
  } else if constexpr (kIsVector<T>) {
    write_varint(out, v.size());
    for (const auto& e : v) REV_WRITE(rev::write(out, e));
  } else if constexpr (kIsOptional<T>) {
    write_u8(out, v ? 1 : 0);
    if (v) return rev::write(out, *v);
  } else if constexpr (sql::kIsBox<T>) {
    return rev::write(out, *v);
  } else if constexpr (kIsMap<T>) {
    write_varint(out, v.size());
    for (const auto& [k, e] : v) {
      REV_WRITE(rev::write(out, k));
      REV_WRITE(rev::write(out, e));
    }
  } else if constexpr (kIsPair<T>) {
    REV_WRITE(rev::write(out, v.first));
    return rev::write(out, v.second);
  } else if constexpr (std::is_enum_v<T>) {
    write_revision(out, 1);
    write_varint(out, enum_index(v));
  } else if constexpr (base::describe::DescribedVariant<T>) {
    write_revision(out, base::describe::revision_of<T>());
    write_varint(out, base::describe::variant_desc(v).index);
    return std::visit([&](const auto& a) { return write_alternative<T>(out, a); }, base::describe::variant_of(v));
  } else if constexpr (base::describe::Described<T>) {
    write_revision(out, base::describe::revision_of<T>());
    return write_fields(out, v);
  } else {
    static_assert(sizeof(T) == 0, "no stored form for this type");
  }
  return {};
}

template <class T>
Read<T> read(Input& in) {
  using namespace detail;
  if constexpr (HasCodec<T>) {
    return Codec<T>::read(in);
  } else if constexpr (std::is_same_v<T, bool>) {
    return read_bool(in);
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    return read_u8(in);
  } else if constexpr (std::is_same_v<T, std::int16_t>) {
    return read_zigzag16(in);
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return read_zigzag32(in);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return read_zigzag(in);
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
    REV_TRY(v, read_varint(in, sizeof(T) * 8));
    return static_cast<T>(v);
  } else if constexpr (std::is_same_v<T, float>) {
    return read_f32(in);
  } else if constexpr (std::is_same_v<T, double>) {
    return read_f64(in);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return read_string(in);
  } else if constexpr (kIsVector<T>) {
    REV_TRY(n, read_count(in));
    T v;
    v.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
      REV_TRY(e, rev::read<typename T::value_type>(in));
      v.push_back(std::move(e));
    }
    return v;
  } else if constexpr (kIsOptional<T>) {
    REV_TRY(present, read_presence(in));
    if (!present) return T{};
    REV_TRY(e, rev::read<typename T::value_type>(in));
    return T{std::move(e)};
  } else if constexpr (sql::kIsBox<T>) {
    using E = std::remove_cvref_t<decltype(*std::declval<const T&>())>;
    REV_TRY(e, rev::read<E>(in));
    return T(new E(std::move(e)));
  } else if constexpr (kIsMap<T>) {
    REV_TRY(n, read_count(in));
    T m;
    for (std::uint64_t i = 0; i < n; ++i) {
      REV_TRY(k, rev::read<typename T::key_type>(in));
      REV_TRY(e, rev::read<typename T::mapped_type>(in));
      m.insert_or_assign(std::move(k), std::move(e));
    }
    return m;
  } else if constexpr (kIsPair<T>) {
    REV_TRY(a, rev::read<typename T::first_type>(in));
    REV_TRY(b, rev::read<typename T::second_type>(in));
    return T{std::move(a), std::move(b)};
  } else if constexpr (std::is_enum_v<T>) {
    REV_TRY(r, read_revision_of(in, 1, short_name<T>()));
    REV_TRY(i, read_index(in));
    if constexpr (base::describe::DescribedEnum<T>) {
      for (const auto& d : base::describe::enumerators_of<T>)
        if (d.index == i) return d.value;
    }
    return std::unexpected(VersionedError::discriminant(i, short_name<T>(), r));
  } else if constexpr (base::describe::DescribedVariant<T>) {
    REV_TRY(r, read_revision_of(in, base::describe::revision_of<T>(), short_name<T>()));
    REV_TRY(i, read_index(in));
    const std::size_t pos = base::describe::variant_at<T>(r, i);
    using V = std::remove_cvref_t<decltype(base::describe::variant_of(std::declval<T&>()))>;
    if (pos >= std::variant_size_v<V>) return std::unexpected(VersionedError::discriminant(i, short_name<T>(), r));
    return read_variant_at<T, V>(in, pos, std::make_index_sequence<std::variant_size_v<V>>{});
  } else if constexpr (base::describe::Described<T>) {
    REV_TRY(r, read_revision_of(in, base::describe::revision_of<T>(), short_name<T>()));
    return read_fields<T>(in, r);
  } else {
    static_assert(sizeof(T) == 0, "no stored form for this type");
  }
}

}  // namespace engine::rev
