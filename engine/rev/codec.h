#pragma once
// The stored form of any described type, by walking its description:
//   struct      revision, then the fields of that revision in declared order
//   variant     revision, stored index, then the alternative: nothing for a
//               unit, the fields of an alternative declared inside the
//               variant inline, else the alternative's own complete form
//   enum        revision 1, then the enumerator's stored index
// and the containers of the frame (lists, options, ordered maps, pairs, boxes).
// Writer and Reader are walks of base/describe_walk.h: a member per shape,
// the leaves by their type.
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
#include "base/describe_walk.h"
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

using base::describe::visit_shape;
template <class T>
using As = std::type_identity<T>;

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

// Names kept with their own revision: a text, or a list or option of them
// (a pair's second half is a plain value).
inline void write_ident(Out& out, const std::string& s) {
  write_revision(out, 1);
  write_string(out, s);
}
inline Read<std::string> read_ident(Input& in) {
  REV_TRY(r, read_revision_of(in, 1, "Ident"));
  (void)r;
  return read_string(in);
}
struct IdentWriter {
  Written leaf(As<std::string>, Out& out, const std::string& s) const {
    write_ident(out, s);
    return {};
  }
  template <class M>
  Written list(As<M>, Out& out, const M& m) const {
    write_varint(out, m.size());
    for (const auto& e : m) REV_WRITE(visit_shape<typename M::value_type>(*this, out, e));
    return {};
  }
  template <class M>
  Written optional(As<M>, Out& out, const M& m) const {
    write_u8(out, m ? 1 : 0);
    if (m) return visit_shape<typename M::value_type>(*this, out, *m);
    return {};
  }
  template <class M>
  Written pair(As<M>, Out& out, const M& m) const {
    REV_WRITE(visit_shape<typename M::first_type>(*this, out, m.first));
    return rev::write(out, m.second);
  }
};
struct IdentReader {
  Read<std::string> leaf(As<std::string>, Input& in) const { return read_ident(in); }
  template <class M>
  Read<M> list(As<M>, Input& in) const {
    REV_TRY(n, read_count(in));
    M v;
    v.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
      REV_TRY(e, visit_shape<typename M::value_type>(*this, in));
      v.push_back(std::move(e));
    }
    return v;
  }
  template <class M>
  Read<M> optional(As<M>, Input& in) const {
    REV_TRY(present, read_presence(in));
    if (!present) return M{};
    REV_TRY(e, visit_shape<typename M::value_type>(*this, in));
    return M{std::move(e)};
  }
  template <class M>
  Read<M> pair(As<M>, Input& in) const {
    REV_TRY(a, visit_shape<typename M::first_type>(*this, in));
    REV_TRY(b, rev::read<typename M::second_type>(in));
    return M{std::move(a), std::move(b)};
  }
};

template <class D, class M>
Written write_field(Out& out, const D&, const M& m) {
  if constexpr (kTablesWithRevision<typename D::Owner> && base::traits::kIsVector<M>) {
    write_revision(out, 1);
    return rev::write(out, m);
  } else if constexpr (D::is_ident) {
    return visit_shape<M>(IdentWriter{}, out, m);
  } else if constexpr (D::is_raw) {
    if constexpr (std::is_same_v<M, base::uuid::Uuid>) write_raw_uuid(out, m);
    else write_duration_form(out, m);
    return {};
  } else {
    return rev::write(out, m);
  }
}
template <class D, class M = typename D::Type>
Read<M> read_field(Input& in, const D&) {
  if constexpr (kTablesWithRevision<typename D::Owner> && base::traits::kIsVector<M>) {
    REV_TRY(r, read_revision_of(in, 1, "Tables"));
    (void)r;
    return rev::read<M>(in);
  } else if constexpr (D::is_ident) {
    return visit_shape<M>(IdentReader{}, in);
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
        auto r = read_field(in, desc);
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
template <class T>
Read<T> read_fields(Input& in, std::uint16_t revision) {
  if constexpr (std::is_default_constructible_v<T>) {
    T obj{};
    auto r = read_fields_into(in, revision, obj);
    if (!r) return std::unexpected(r.error());
    return obj;
  } else {
    base::describe::Slots<T> slots;
    std::optional<VersionedError> fail;
    T::describe_fields([&](const auto&... d) {
      [[maybe_unused]] auto one = [&](const auto& desc, auto& slot) {
        if (fail) return;
        auto r = read_field(in, desc);
        if (!r) return void(fail = r.error());
        slot = std::move(*r);
      };
      std::apply([&](auto&... slot) { (one(d, slot), ...); }, slots);
    });
    if (fail) return std::unexpected(*fail);
    return base::describe::assemble<T>(slots);
  }
}

template <class E>
constexpr std::uint32_t enum_index(E e) {
  if constexpr (base::describe::DescribedEnum<E>) {
    if (auto* d = base::describe::enumerator_desc(e)) return d->index;
  }
  return static_cast<std::uint32_t>(static_cast<std::underlying_type_t<E>>(e));
}

// Stored structures and enumerations, their revision and index first.
struct Writer {
  template <HasCodec T>
  Written hook(As<T>, Out& out, const T& v) const { return codec_write(out, v); }

  Written leaf(As<bool>, Out& out, bool v) const {
    write_bool(out, v);
    return {};
  }
  Written leaf(As<std::uint8_t>, Out& out, std::uint8_t v) const {
    write_u8(out, v);
    return {};
  }
  Written leaf(As<std::int16_t>, Out& out, std::int16_t v) const {
    write_zigzag16(out, v);
    return {};
  }
  Written leaf(As<std::int32_t>, Out& out, std::int32_t v) const {
    write_zigzag32(out, v);
    return {};
  }
  Written leaf(As<std::int64_t>, Out& out, std::int64_t v) const {
    write_zigzag(out, v);
    return {};
  }
  template <class T>
    requires(std::is_integral_v<T> && std::is_unsigned_v<T>)
  Written leaf(As<T>, Out& out, T v) const {
    write_varint(out, v);
    return {};
  }
  Written leaf(As<float>, Out& out, float v) const {
    write_f32(out, v);
    return {};
  }
  Written leaf(As<double>, Out& out, double v) const {
    write_f64(out, v);
    return {};
  }
  Written leaf(As<std::string>, Out& out, const std::string& v) const {
    write_string(out, v);
    return {};
  }

  template <class T>
  Written list(As<T>, Out& out, const T& v) const {
    write_varint(out, v.size());
    for (const auto& e : v) REV_WRITE(rev::write(out, e));
    return {};
  }
  template <class T>
  Written optional(As<T>, Out& out, const T& v) const {
    write_u8(out, v ? 1 : 0);
    if (v) return rev::write(out, *v);
    return {};
  }
  template <class T>
  Written box(As<T>, Out& out, const T& v) const { return rev::write(out, *v); }
  template <class T>
  Written map(As<T>, Out& out, const T& v) const {
    write_varint(out, v.size());
    for (const auto& [k, e] : v) {
      REV_WRITE(rev::write(out, k));
      REV_WRITE(rev::write(out, e));
    }
    return {};
  }
  template <class T>
  Written pair(As<T>, Out& out, const T& v) const {
    REV_WRITE(rev::write(out, v.first));
    return rev::write(out, v.second);
  }
  template <class T>
  Written enumeration(As<T>, Out& out, T v) const {
    write_revision(out, 1);
    write_varint(out, enum_index(v));
    return {};
  }
  // A unit stored on its own is a struct without fields.
  template <class T>
  Written unit(As<T>, Out& out, const T& v) const { return described_struct(As<T>{}, out, v); }
  template <class T>
  Written described_variant(As<T>, Out& out, const T& v) const {
    write_revision(out, base::describe::revision_of<T>());
    write_varint(out, base::describe::variant_desc(v).index);
    return base::describe::visit_held(*this, v, out);
  }
  template <class T>
  Written described_struct(As<T>, Out& out, const T& v) const {
    write_revision(out, base::describe::revision_of<T>());
    return write_fields(out, v);
  }

  template <class A>
  Written unit_alternative(As<A>, Out&, const A&) const { return {}; }
  template <class A>
  Written inline_alternative(As<A>, Out& out, const A& a) const { return write_fields(out, a); }
  template <class A>
  Written newtype_alternative(As<A>, Out& out, const A& a) const { return rev::write(out, a); }
};

struct Reader {
  template <HasCodec T>
  Read<T> hook(As<T>, Input& in) const { return Codec<T>::read(in); }

  Read<bool> leaf(As<bool>, Input& in) const { return read_bool(in); }
  Read<std::uint8_t> leaf(As<std::uint8_t>, Input& in) const { return read_u8(in); }
  Read<std::int16_t> leaf(As<std::int16_t>, Input& in) const { return read_zigzag16(in); }
  Read<std::int32_t> leaf(As<std::int32_t>, Input& in) const { return read_zigzag32(in); }
  Read<std::int64_t> leaf(As<std::int64_t>, Input& in) const { return read_zigzag(in); }
  template <class T>
    requires(std::is_integral_v<T> && std::is_unsigned_v<T>)
  Read<T> leaf(As<T>, Input& in) const {
    REV_TRY(v, read_varint(in, sizeof(T) * 8));
    return static_cast<T>(v);
  }
  Read<float> leaf(As<float>, Input& in) const { return read_f32(in); }
  Read<double> leaf(As<double>, Input& in) const { return read_f64(in); }
  Read<std::string> leaf(As<std::string>, Input& in) const { return read_string(in); }

  template <class T>
  Read<T> list(As<T>, Input& in) const {
    REV_TRY(n, read_count(in));
    T v;
    v.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
      REV_TRY(e, rev::read<typename T::value_type>(in));
      v.push_back(std::move(e));
    }
    return v;
  }
  template <class T>
  Read<T> optional(As<T>, Input& in) const {
    REV_TRY(present, read_presence(in));
    if (!present) return T{};
    REV_TRY(e, rev::read<typename T::value_type>(in));
    return T{std::move(e)};
  }
  template <class T>
  Read<T> box(As<T>, Input& in) const {
    using E = std::remove_cvref_t<decltype(*std::declval<const T&>())>;
    REV_TRY(e, rev::read<E>(in));
    return T(new E(std::move(e)));
  }
  template <class T>
  Read<T> map(As<T>, Input& in) const {
    REV_TRY(n, read_count(in));
    T m;
    for (std::uint64_t i = 0; i < n; ++i) {
      REV_TRY(k, rev::read<typename T::key_type>(in));
      REV_TRY(e, rev::read<typename T::mapped_type>(in));
      m.insert_or_assign(std::move(k), std::move(e));
    }
    return m;
  }
  template <class T>
  Read<T> pair(As<T>, Input& in) const {
    REV_TRY(a, rev::read<typename T::first_type>(in));
    REV_TRY(b, rev::read<typename T::second_type>(in));
    return T{std::move(a), std::move(b)};
  }
  template <class T>
  Read<T> enumeration(As<T>, Input& in) const {
    REV_TRY(r, read_revision_of(in, 1, short_name<T>()));
    REV_TRY(i, read_index(in));
    if constexpr (base::describe::DescribedEnum<T>) {
      for (const auto& d : base::describe::enumerators_of<T>)
        if (d.index == i) return d.value;
    }
    return std::unexpected(VersionedError::discriminant(i, short_name<T>(), r));
  }
  template <class T>
  Read<T> unit(As<T>, Input& in) const { return described_struct(As<T>{}, in); }
  template <class T>
  Read<T> described_variant(As<T>, Input& in) const {
    REV_TRY(r, read_revision_of(in, base::describe::revision_of<T>(), short_name<T>()));
    REV_TRY(i, read_index(in));
    const std::size_t pos = base::describe::variant_at<T>(r, i);
    if (pos >= base::describe::variants_of<T>.size())
      return std::unexpected(VersionedError::discriminant(i, short_name<T>(), r));
    return base::describe::read_alternative<T>(
        pos, [&]<class A>(As<A>) { return base::describe::visit_alternative<T, A>(*this, in); });
  }
  template <class T>
  Read<T> described_struct(As<T>, Input& in) const {
    REV_TRY(r, read_revision_of(in, base::describe::revision_of<T>(), short_name<T>()));
    return read_fields<T>(in, r);
  }

  template <class A>
  Read<A> unit_alternative(As<A>, Input&) const { return A{}; }
  template <class A>
  Read<A> inline_alternative(As<A>, Input& in) const { return read_fields<A>(in, base::describe::revision_of<A>()); }
  template <class A>
  Read<A> newtype_alternative(As<A>, Input& in) const { return rev::read<A>(in); }
};

}  // namespace detail

template <class T>
Written write(Out& out, const T& v) {
  return base::describe::visit<T>(detail::Writer{}, out, v);
}

template <class T>
Read<T> read(Input& in) {
  return base::describe::visit<T>(detail::Reader{}, in);
}

}  // namespace engine::rev
