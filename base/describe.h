#pragma once
// Describing a type once: its fields in declared order with their external
// names, and for a sum type its variants with their stored indexes. Every
// codec and the diagnostic text are generic walks over this description.
//
//   struct Limit {
//     Value value; bool delete_; std::string secret; Cache cache;
//     DESCRIBE_REVISION(3)
//     DESCRIBE(Limit, FIELD(value), FIELD_AS("delete", delete_).since(2),
//              FIELD(secret).redact(), FIELD(cache).skip(),
//              FIELD_GONE("old", std::uint32_t).until(3).convert(&Limit::from_old))
//   };
//
//   struct Part {
//     std::variant<All, std::int64_t, Index> v;   // All is a Unit, Index a struct...
//     DESCRIBE_VARIANTS(Part, v, ALTERNATIVE(All, 0), ALTERNATIVE_AS("Number", std::int64_t, 1),
//                       ALTERNATIVE(Index, 2))
//   };
//
//   enum class Dir { In, Out, Both };
//   DESCRIBE_ENUM(Dir, ENUMERATOR(In, 0), ENUMERATOR(Out, 1), ENUMERATOR_AS("Both", Both, 2))
//
// A variant alternative is a unit when it derives from describe::Unit, a
// struct when it is described, a tuple when described with DESCRIBE_TUPLE,
// and otherwise a newtype around its one payload.
//
// Revisions: a type stores its current revision (DESCRIBE_REVISION, 1 when
// absent). A field is present in the revisions [since, until) (until 0: up to
// the current one); a reader of a revision without it gives it `or_default`'s
// value, or a value-initialised one. A field gone from the type keeps its
// stored type for the readers of old revisions, whose `convert` hook turns
// the old value into the current fields once the whole value is read.
//
// Attributes: `skip` marks state held in memory only (no codec writes it and
// equality, order and hashing pass over it); `redact` makes the diagnostic
// text write kRedacted in place of the content; `ident` marks a text (or a
// list or option of texts) that the stored form keeps as a name with its
// own revision rather than as a plain text; `raw` marks a UUID or duration
// that the stored form keeps in its bare form, without a revision.
//
// Text kinds: identifiers and string values are both std::string, so a text
// field says which it is. `identifier` marks a name (an `Ident`), `strand` a
// string value (a `Strand`); a text marked neither is plain. The content and
// JSON forms and the diagnostic text read the kind; the first two kinds
// refuse a NUL byte where text is read. A list or option of texts takes the
// kind of its texts.
//
// Newtype fields: `field_newtype<Owner, M>` names a tuple that the
// diagnostic text writes around a field of type M of Owner (a list of
// tables as Tables([...]) where the engine's type is a named list).
//
// A variant entry names its alternative type (a boxed or pointed-to
// alternative may name the type it holds); entries out of the variant's
// order, duplicate names and duplicate stored indexes fail to compile.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace base::describe {

// Written by the diagnostic text in place of a redacted field.
inline constexpr std::string_view kRedacted = "[REDACTED]";

enum Attr : unsigned { kSkip = 1, kRedact = 2, kIdent = 4, kRaw = 8, kIdentifierText = 16, kStrandText = 32 };

enum class TextKind : std::uint8_t { Plain, Identifier, Strand };

template <class Owner, class M>
inline constexpr std::string_view field_newtype{};

template <class C, class M, unsigned A = 0>
struct FieldDesc {
  using Owner = C;
  using Type = M;
  static constexpr bool gone = false;
  static constexpr bool skipped = (A & kSkip) != 0;
  static constexpr bool redacted = (A & kRedact) != 0;
  static constexpr bool is_ident = (A & kIdent) != 0;
  static constexpr bool is_raw = (A & kRaw) != 0;
  static constexpr TextKind text_kind = (A & kIdentifierText) ? TextKind::Identifier
                                        : (A & kStrandText)   ? TextKind::Strand
                                                              : TextKind::Plain;

  std::string_view name;
  M C::*member;
  std::uint16_t first = 1;     // first revision with the field
  std::uint16_t end = 0;       // first revision without it again; 0: none
  M (*fallback)() = nullptr;   // for revisions without it; null: M{}

  constexpr FieldDesc since(std::uint16_t r) const { return {name, member, r, end, fallback}; }
  constexpr FieldDesc until(std::uint16_t r) const { return {name, member, first, r, fallback}; }
  constexpr FieldDesc or_default(M (*f)()) const { return {name, member, first, end, f}; }
  constexpr FieldDesc<C, M, A | kSkip> skip() const { return {name, member, first, end, fallback}; }
  constexpr FieldDesc<C, M, A | kRedact> redact() const { return {name, member, first, end, fallback}; }
  constexpr FieldDesc<C, M, A | kIdent> ident() const { return {name, member, first, end, fallback}; }
  constexpr FieldDesc<C, M, A | kRaw> raw() const { return {name, member, first, end, fallback}; }
  constexpr FieldDesc<C, M, A | kIdentifierText> identifier() const { return {name, member, first, end, fallback}; }
  constexpr FieldDesc<C, M, A | kStrandText> strand() const { return {name, member, first, end, fallback}; }

  constexpr bool in(std::uint16_t revision) const { return first <= revision && (end == 0 || revision < end); }
  M fallback_value() const { return fallback ? fallback() : M{}; }
};
template <class C, class M>
FieldDesc(std::string_view, M C::*) -> FieldDesc<C, M>;

// A field that older revisions stored and the type no longer has.
template <class C, class M>
struct GoneFieldDesc {
  using Owner = C;
  using Type = M;
  static constexpr bool gone = true;
  static constexpr bool skipped = true;
  static constexpr bool redacted = false;
  static constexpr bool is_ident = false;
  static constexpr bool is_raw = false;
  static constexpr TextKind text_kind = TextKind::Plain;

  std::string_view name;
  std::uint16_t first = 1;
  std::uint16_t end = 0;
  void (*converter)(C&, M&&) = nullptr;  // null: the old value is dropped

  constexpr GoneFieldDesc since(std::uint16_t r) const { return {name, r, end, converter}; }
  constexpr GoneFieldDesc until(std::uint16_t r) const { return {name, first, r, converter}; }
  constexpr GoneFieldDesc convert(void (*f)(C&, M&&)) const { return {name, first, end, f}; }

  constexpr bool in(std::uint16_t revision) const { return first <= revision && (end == 0 || revision < end); }
};

// Names T in constant expressions. Text rather than an address: compilers
// refuse to compare the addresses of distinct objects in some builds.
template <class T>
constexpr std::string_view type_id() { return __PRETTY_FUNCTION__; }

// T's qualified name, cut out of type_id's text.
template <class T>
constexpr std::string_view qualified_name() {
  std::string_view s = type_id<T>();
  const auto at = s.find("T = ");
  if (at == std::string_view::npos) return s;
  s.remove_prefix(at + 4);
  return s.substr(0, s.find_first_of(";]"));
}

// Whether A is declared inside Owner: an enumeration's own alternative, which
// every form holds inline as the variant's data.
template <class Owner, class A>
constexpr bool nested_in() {
  const std::string_view owner = qualified_name<Owner>(), alt = qualified_name<A>();
  return alt.size() > owner.size() + 2 && alt.substr(0, owner.size()) == owner &&
         alt.substr(owner.size(), 2) == "::";
}

struct VariantDesc {
  std::string_view name;
  std::uint32_t index;  // stored index in the current revision
  std::string_view type;  // type_id<alternative>()
  std::uint16_t first = 1;

  constexpr VariantDesc since(std::uint16_t r) const { return {name, index, type, r}; }
};

template <class E>
struct EnumeratorDesc {
  std::string_view name;
  E value;
  std::uint32_t index;
};

struct Unit {
  friend constexpr bool operator==(const Unit&, const Unit&) = default;
  friend constexpr auto operator<=>(const Unit&, const Unit&) = default;
};

enum class Shape : std::uint8_t { Unit, Newtype, Tuple, Struct };

template <class T>
concept Described = requires { T::describe_tuple(); };
template <class T>
concept DescribedVariant = requires { T::describe_variants(); };
template <class T>
concept DescribedEnum = std::is_enum_v<T> && requires(T t) { describe_enum(t); };

template <class T>
constexpr Shape shape_of() {
  if constexpr (std::is_base_of_v<Unit, T>) return Shape::Unit;
  else if constexpr (Described<T>) return T::describe_tuple() ? Shape::Tuple : Shape::Struct;
  else return Shape::Newtype;
}

// The revision a writer stores.
template <class T>
constexpr std::uint16_t revision_of() {
  if constexpr (requires { T::describe_revision; }) return T::describe_revision;
  else return 1;
}

// Calls f(desc) for every field description, gone ones included.
template <Described T, class F>
constexpr void for_each_field_desc(F&& f) {
  T::describe_fields([&](const auto&... d) { (f(d), ...); });
}
// Calls f(desc, member) for each field of the value in declared order,
// passing over gone and skipped fields.
template <Described T, class F>
constexpr void for_each_field(T& obj, F&& f) {
  T::describe_fields([&](const auto&... d) {
    [[maybe_unused]] auto one = [&](const auto& desc) {
      if constexpr (!std::remove_cvref_t<decltype(desc)>::skipped) f(desc, obj.*(desc.member));
    };
    (one(d), ...);
  });
}
template <Described T, class F>
constexpr void for_each_field(const T& obj, F&& f) {
  T::describe_fields([&](const auto&... d) {
    [[maybe_unused]] auto one = [&](const auto& desc) {
      if constexpr (!std::remove_cvref_t<decltype(desc)>::skipped) f(desc, obj.*(desc.member));
    };
    (one(d), ...);
  });
}
template <Described T>
constexpr std::size_t field_count() {
  return T::describe_fields([](const auto&... d) { return sizeof...(d); });
}

// The variant member, its position and its description.
template <DescribedVariant T>
constexpr auto& variant_of(T& obj) { return obj.*(T::describe_variant_member()); }
template <DescribedVariant T>
constexpr const auto& variant_of(const T& obj) { return obj.*(T::describe_variant_member()); }
template <DescribedVariant T>
inline constexpr auto variants_of = T::describe_variants();
template <DescribedVariant T>
constexpr const VariantDesc& variant_desc(const T& obj) {
  return variants_of<T>[variant_of(obj).index()];
}

// A described variant type holding the variant value `v`: built from it
// where the type allows, else default-built with its variant member set.
template <DescribedVariant T, class V>
T make_variant(V&& v) {
  if constexpr (std::is_constructible_v<T, V>) {
    return T(std::move(v));
  } else if constexpr (std::is_aggregate_v<T>) {
    return T{std::move(v)};
  } else {
    T t{};
    variant_of(t) = std::move(v);
    return t;
  }
}

// The position of the variant that `revision` stored under `index`, or the
// variant count when that revision had no such index. A variant added in a
// later revision moves the indexes after it up by one.
template <DescribedVariant T>
constexpr std::size_t variant_at(std::uint16_t revision, std::uint32_t index) {
  const auto& vs = variants_of<T>;
  for (std::size_t i = 0; i < vs.size(); ++i) {
    if (vs[i].first > revision) continue;
    std::uint32_t old = vs[i].index;
    for (const auto& o : vs)
      if (o.index < vs[i].index && o.first > revision) --old;
    if (old == index) return i;
  }
  return vs.size();
}

// The position of alternative T in the variant type V, for switches over a
// variant's index: `case index_of<Kind::Variant, Kind::Record>:`.
template <class V, class T>
struct IndexOf;
template <class T, class... A>
struct IndexOf<std::variant<A...>, T> {
  static constexpr std::size_t find() {
    constexpr bool hits[] = {std::is_same_v<T, A>...};
    std::size_t at = sizeof...(A), n = 0;
    for (std::size_t i = 0; i < sizeof...(A); ++i)
      if (hits[i]) at = i, ++n;
    return n == 1 ? at : sizeof...(A);
  }
  static constexpr std::size_t value = find();
  static_assert(value < sizeof...(A), "the type is not exactly one alternative of the variant");
};
template <class V, class T>
inline constexpr std::size_t index_of = IndexOf<V, T>::value;

template <DescribedEnum E>
inline constexpr auto enumerators_of = describe_enum(E{});
template <DescribedEnum E>
constexpr const EnumeratorDesc<E>* enumerator_desc(E e) {
  for (const auto& d : enumerators_of<E>)
    if (d.value == e) return &d;
  return nullptr;
}

// ---------------------------------------------------------------- checks

namespace check {

template <class T, std::size_t N>
constexpr bool unique(const std::array<T, N>& a) {
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = i + 1; j < N; ++j)
      if (a[i] == a[j]) return false;
  return true;
}

// What the checks look at of one field description.
struct FieldInfo {
  std::string_view name;
  std::uint16_t first, end;
  bool gone;
};

// Names are unique among the fields that share a revision.
constexpr bool field_names(std::initializer_list<FieldInfo> fields) {
  for (auto i = fields.begin(); i != fields.end(); ++i)
    for (auto j = i + 1; j != fields.end(); ++j) {
      const bool overlap = (j->end == 0 || i->first < j->end) && (i->end == 0 || j->first < i->end);
      if (overlap && i->name == j->name) return false;
    }
  return true;
}

// Each field spans a non-empty range of revisions up to the current one; a
// gone field has ended.
constexpr bool field_revisions(std::initializer_list<FieldInfo> fields, std::uint16_t current) {
  for (const auto& f : fields) {
    if (f.first < 1 || f.first > current) return false;
    if (f.end != 0 && (f.end <= f.first || f.end > current)) return false;
    if (f.gone && f.end == 0) return false;
  }
  return true;
}

template <class A>
constexpr std::string_view held_id() {
  if constexpr (requires(const A& a) { *a; })
    return type_id<std::remove_cvref_t<decltype(*std::declval<const A&>())>>();
  else
    return {};
}

// Entry i names alternative i (or, for a box, what it holds).
template <class... A, std::size_t N>
constexpr bool variant_types(const std::variant<A...>*, const std::array<VariantDesc, N>& d) {
  if constexpr (sizeof...(A) != N) {
    return false;
  } else {
    const std::string_view ids[] = {type_id<A>()...};
    const std::string_view held[] = {held_id<A>()...};
    for (std::size_t i = 0; i < N; ++i)
      if (d[i].type != ids[i] && (held[i].empty() || d[i].type != held[i])) return false;
    return true;
  }
}

template <std::size_t N>
constexpr bool variant_names(const std::array<VariantDesc, N>& d) {
  std::array<std::string_view, N> a{};
  for (std::size_t i = 0; i < N; ++i) a[i] = d[i].name;
  return unique(a);
}
template <std::size_t N>
constexpr bool variant_indexes(const std::array<VariantDesc, N>& d) {
  std::array<std::uint32_t, N> a{};
  for (std::size_t i = 0; i < N; ++i) a[i] = d[i].index;
  return unique(a);
}

template <class E, std::size_t N>
constexpr bool enumerators(const std::array<EnumeratorDesc<E>, N>& d) {
  std::array<std::string_view, N> names{};
  std::array<std::uint32_t, N> indexes{};
  std::array<E, N> values{};
  for (std::size_t i = 0; i < N; ++i) names[i] = d[i].name, indexes[i] = d[i].index, values[i] = d[i].value;
  return unique(names) && unique(indexes) && unique(values);
}

}  // namespace check

}  // namespace base::describe

#define DESCRIBE_REVISION(n) static constexpr std::uint16_t describe_revision = n;

// describe_fields(f) calls f with every field description; the checks run
// where the class is complete.
#define DESCRIBE_IMPL_(Type, name_, is_tuple, ...)                                                            \
  static constexpr std::string_view describe_name() { return name_; }                                        \
  static constexpr bool describe_tuple() { return is_tuple; }                                                \
  template <class F_>                                                                                        \
  static constexpr decltype(auto) describe_fields(F_&& f_) {                                                 \
    using Self [[maybe_unused]] = Type;                                                                      \
    return f_(__VA_ARGS__);                                                                                  \
  }                                                                                                          \
  static constexpr void describe_check_() {                                                                  \
    static_assert(describe_fields([](const auto&... d) {                                                     \
                    return ::base::describe::check::field_names({{d.name, d.first, d.end, d.gone}...});      \
                  }),                                                                                        \
                  "two fields of one revision share a name");                                                \
    static_assert(describe_fields([](const auto&... d) {                                                     \
                    return ::base::describe::check::field_revisions({{d.name, d.first, d.end, d.gone}...},   \
                                                                    ::base::describe::revision_of<Type>());  \
                  }),                                                                                        \
                  "a field's revisions must be a non-empty range up to the current revision");               \
  }
#define DESCRIBE(Type, ...) DESCRIBE_IMPL_(Type, #Type, false, __VA_ARGS__)
// A struct known by another name than its C++ type's.
#define DESCRIBE_AS(Type, name, ...) DESCRIBE_IMPL_(Type, name, false, __VA_ARGS__)
// Unnamed fields: written positionally, as Name(a, b).
#define DESCRIBE_TUPLE(Type, ...) DESCRIBE_IMPL_(Type, #Type, true, __VA_ARGS__)
// A tuple written under another name (empty: a bare tuple).
#define DESCRIBE_TUPLE_AS(Type, name, ...) DESCRIBE_IMPL_(Type, name, true, __VA_ARGS__)
#define FIELD(member) ::base::describe::FieldDesc{#member, &Self::member}
#define FIELD_AS(name, member) ::base::describe::FieldDesc{name, &Self::member}
#define FIELD_GONE(name, ...) ::base::describe::GoneFieldDesc<Self, __VA_ARGS__>{name}

#define DESCRIBE_VARIANTS(Type, member, ...) DESCRIBE_VARIANTS_AS(Type, #Type, member, __VA_ARGS__)
// An enumeration known by another name than its C++ type's.
#define DESCRIBE_VARIANTS_AS(Type, name_, member, ...)                                                \
  static constexpr std::string_view describe_name() { return name_; }                                 \
  static constexpr auto describe_variant_member() { return &Type::member; }                           \
  static constexpr auto describe_variants() {                                                         \
    constexpr std::array v{__VA_ARGS__};                                                              \
    static_assert(v.size() == std::variant_size_v<decltype(Type::member)>,                            \
                  "every variant needs its name and stored index");                                   \
    static_assert(::base::describe::check::variant_types(                                    \
                      static_cast<decltype(Type::member)*>(nullptr), v),           \
                  "the variant entries must name the alternatives in their order");                   \
    static_assert(::base::describe::check::variant_names(v), "two variants share a name");            \
    static_assert(::base::describe::check::variant_indexes(v), "two variants share a stored index");  \
    return v;                                                                                         \
  }
// The alternative is the type of that name, written under that name.
#define ALTERNATIVE(type, index) ::base::describe::VariantDesc{#type, index, ::base::describe::type_id<type>()}
#define ALTERNATIVE_AS(name, type, index) ::base::describe::VariantDesc{name, index, ::base::describe::type_id<type>()}

#define DESCRIBE_ENUM(E, ...)                                                                                  \
  constexpr auto describe_enum(E) {                                                                            \
    using Self [[maybe_unused]] = E;                                                                           \
    constexpr std::array v{__VA_ARGS__};                                                                       \
    static_assert(::base::describe::check::enumerators(v), "two enumerators share a name, index or value");   \
    return v;                                                                                                  \
  }
#define ENUMERATOR(e, index) ::base::describe::EnumeratorDesc<Self>{#e, Self::e, index}
#define ENUMERATOR_AS(name, e, index) ::base::describe::EnumeratorDesc<Self>{name, Self::e, index}
