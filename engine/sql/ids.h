#pragma once
// Record ids: table and key, key ranges and their bounds.
#include "base/outline.h"
#include "engine/sql/value_core.h"

namespace engine::sql {

enum class Gen : std::uint8_t { Rand, Ulid, Uuid };
DESCRIBE_ENUM(Gen, ENUMERATOR(Rand, 0), ENUMERATOR(Ulid, 1), ENUMERATOR(Uuid, 2))

template <class T>
struct Included {
  T value;
  DESCRIBE_TUPLE(Included, FIELD(value))
};
template <class T>
struct Excluded {
  T value;
  DESCRIBE_TUPLE(Excluded, FIELD(value))
};
struct Unbounded : base::describe::Unit {};

template <class T>
struct Bound {
  std::variant<Included<T>, Excluded<T>, Unbounded> v;
  static Bound included(T t) { return Bound{Included<T>{std::move(t)}}; }
  static Bound excluded(T t) { return Bound{Excluded<T>{std::move(t)}}; }
  static Bound unbounded() { return Bound{Unbounded{}}; }
  bool is_unbounded() const { return std::holds_alternative<Unbounded>(v); }
  bool is_excluded() const { return std::holds_alternative<Excluded<T>>(v); }
  // The bound's value, or nullptr when unbounded.
  const T* value() const {
    if (auto* i = std::get_if<Included<T>>(&v)) return &i->value;
    if (auto* e = std::get_if<Excluded<T>>(&v)) return &e->value;
    return nullptr;
  }
  DESCRIBE_VARIANTS(Bound, v, ALTERNATIVE_AS("Included", Included<T>, 0), ALTERNATIVE_AS("Excluded", Excluded<T>, 1), ALTERNATIVE(Unbounded, 2))
};

struct IdRange;

struct Id {
  // Array and object keys are rare: boxed, they keep a record id small.
  std::variant<std::int64_t, std::string, Uuid, Box<Array>, Box<Object>, Gen, Box<IdRange>> v;

  Id() : v(std::int64_t{0}) {}
  Id(std::int64_t n) : v(n) {}
  Id(int n) : v(std::int64_t{n}) {}
  Id(std::string s) : v(std::move(s)) {}
  Id(const char* s) : v(std::string(s)) {}
  Id(Uuid u) : v(u) {}
  Id(Array a) : v(Box<Array>(std::move(a))) {}
  Id(Object o) : v(Box<Object>(std::move(o))) {}
  Id(Gen g) : v(g) {}
  Id(IdRange r);
  PINEBOX_OUTLINE_SPECIALS(Id)

  // A fresh ULID text id.
  static Id ulid();

  bool eq(const Id& o) const;
  friend bool operator==(const Id& a, const Id& b) { return a.eq(b); }
  std::partial_ordering partial_cmp(const Id& o) const;
  void hash(base::hash::Sink& s) const;
  void fmt(std::string& out) const;

  // Uuid ids came with the second revision.
  DESCRIBE_REVISION(2)
  DESCRIBE_VARIANTS(Id, v, ALTERNATIVE_AS("Number", std::int64_t, 0), ALTERNATIVE_AS("String", std::string, 1), ALTERNATIVE(Uuid, 2).since(2), ALTERNATIVE(Array, 3),
                    ALTERNATIVE(Object, 4), ALTERNATIVE_AS("Generate", Gen, 5), ALTERNATIVE_AS("Range", IdRange, 6))
};

struct IdRange {
  Bound<Id> beg;
  Bound<Id> end;
  // `IdInvalid` ("range") when a bound's id is itself a range.
  static Result<IdRange> try_from_bounds(Bound<Id> beg, Bound<Id> end);
  DESCRIBE(IdRange, FIELD(beg), FIELD(end))
};

struct Thing {
  std::string tb;
  Id id;
  bool eq(const Thing& o) const;
  friend bool operator==(const Thing& a, const Thing& b) { return a.eq(b); }
  std::partial_ordering partial_cmp(const Thing& o) const;
  void hash(base::hash::Sink& s) const;
  // Record-id text: escaped table, ":", id text.
  void fmt(std::string& out) const;
  std::string to_string() const;
  // The record-id text cut to its excerpt (err::Excerpt), written within that size.
  void fmt_excerpt(std::string& out) const;
  DESCRIBE(Thing, FIELD(tb), FIELD(id))
};
static_assert(sizeof(Id) <= 40);
static_assert(sizeof(Thing) <= 72);

inline Id::Id(IdRange r) : v(Box<IdRange>(new IdRange(std::move(r)))) {}

}  // namespace engine::sql

#include "engine/sql/value.h"
