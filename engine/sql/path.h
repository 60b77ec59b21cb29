#pragma once
// Paths: the parts of an idiom and how a recursive path repeats.
#include <optional>
#include <span>

#include "base/outline.h"
#include "engine/sql/value.h"

namespace engine::sql {

// The depth of a recursive path part.
struct Recurse {
  struct Fixed {
    std::uint32_t depth = 0;
    DESCRIBE_TUPLE(Fixed, FIELD(depth))
  };
  struct Range {
    std::optional<std::uint32_t> min;
    std::optional<std::uint32_t> max;
    DESCRIBE_TUPLE(Range, FIELD(min), FIELD(max))
  };
  std::variant<Fixed, Range> v;
  DESCRIBE_VARIANTS(Recurse, v, ALTERNATIVE(Fixed, 0), ALTERNATIVE(Range, 1))
};

struct DestructurePart {
  struct All {
    Ident name;
    DESCRIBE_TUPLE(All, FIELD(name).ident().identifier())
  };
  struct Field {
    Ident name;
    DESCRIBE_TUPLE(Field, FIELD(name).ident().identifier())
  };
  struct Aliased {
    Ident name;
    Idiom path;
    DESCRIBE_TUPLE(Aliased, FIELD(name).ident().identifier(), FIELD(path))
  };
  struct Destructure {
    Ident name;
    std::vector<DestructurePart> parts;
    DESCRIBE_TUPLE(Destructure, FIELD(name).ident().identifier(), FIELD(parts))
  };
  std::variant<All, Field, Aliased, Destructure> v;

  DestructurePart() = default;
  template <class A>
    requires(!std::is_same_v<std::remove_cvref_t<A>, DestructurePart> && std::is_constructible_v<decltype(v), A>)
  DestructurePart(A&& a) : v(std::forward<A>(a)) {}
  // Destructures nest in destructures: copies, like the walks below, check
  // the stack at each level.
  DestructurePart(const DestructurePart& o);
  DestructurePart(DestructurePart&&) noexcept;
  DestructurePart& operator=(const DestructurePart& o);
  DestructurePart& operator=(DestructurePart&&) noexcept;
  ~DestructurePart();

  const Ident& name() const;
  bool eq(const DestructurePart& o) const;
  std::partial_ordering partial_cmp(const DestructurePart& o) const;
  void hash(base::hash::Sink& s) const;
  DESCRIBE_VARIANTS(DestructurePart, v, ALTERNATIVE(All, 0), ALTERNATIVE(Field, 1), ALTERNATIVE(Aliased, 2),
                    ALTERNATIVE(Destructure, 3))
};

struct RecursionPlan;

struct Part {
  struct All : base::describe::Unit {};
  struct Flatten : base::describe::Unit {};
  struct Last : base::describe::Unit {};
  struct First : base::describe::Unit {};
  struct Field {
    Ident name;
    DESCRIBE_TUPLE(Field, FIELD(name).ident().identifier())
  };
  struct Index {
    sql::Number n;
    DESCRIBE_TUPLE(Index, FIELD(n))
  };
  struct Where {
    sql::Value cond;
    DESCRIBE_TUPLE(Where, FIELD(cond))
  };
  struct Graph {
    Box<sql::Graph> g;
    DESCRIBE_TUPLE(Graph, FIELD(g))
  };
  struct Value {
    sql::Value v;
    DESCRIBE_TUPLE(Value, FIELD(v))
  };
  struct Start {
    sql::Value v;
    DESCRIBE_TUPLE(Start, FIELD(v))
  };
  struct Method {
    std::string name;
    std::vector<sql::Value> args;
    DESCRIBE_TUPLE(Method, FIELD(name), FIELD(args))
  };
  struct Destructure {
    std::vector<DestructurePart> parts;
    DESCRIBE_TUPLE(Destructure, FIELD(parts))
  };
  struct Optional : base::describe::Unit {};
  struct Recurse {
    sql::Recurse depth;
    std::optional<Idiom> path;
    DESCRIBE_TUPLE(Recurse, FIELD(depth), FIELD(path))
  };
  struct Doc : base::describe::Unit {};
  struct RepeatRecurse : base::describe::Unit {};

  std::variant<All, Flatten, Last, First, Field, Index, Where, Graph, Value, Start, Method, Destructure,
               Optional, Recurse, Doc, RepeatRecurse>
      v;
  PINEBOX_OUTLINE_VARIANT(Part, v)

  // A field part for a JSON-Patch segment: an optional sign and digits that
  // fit in 64 bits make an index part, anything else a field part.
  static Part from_segment(std::string_view segment);
  // Where this part holds the repeat point of a recursive path, if it does.
  std::optional<RecursionPlan> recursion_plan() const;

  bool eq(const Part& o) const;
  friend bool operator==(const Part& a, const Part& b) { return a.eq(b); }
  std::partial_ordering partial_cmp(const Part& o) const;
  void hash(base::hash::Sink& s) const;

  // Destructures came with the second revision, recursion with the third.
  DESCRIBE_REVISION(3)
  DESCRIBE_VARIANTS(Part, v, ALTERNATIVE(All, 0), ALTERNATIVE(Flatten, 1), ALTERNATIVE(Last, 2), ALTERNATIVE(First, 3),
                    ALTERNATIVE(Field, 4), ALTERNATIVE(Index, 5), ALTERNATIVE(Where, 6), ALTERNATIVE(Graph, 7),
                    ALTERNATIVE(Value, 8), ALTERNATIVE(Start, 9), ALTERNATIVE(Method, 10),
                    ALTERNATIVE(Destructure, 11).since(2), ALTERNATIVE(Optional, 12), ALTERNATIVE(Recurse, 13).since(3),
                    ALTERNATIVE(Doc, 14).since(3), ALTERNATIVE(RepeatRecurse, 15).since(3))
};

inline Idiom::Idiom(std::vector<Part> p) : parts(std::move(p)) {}

// How a recursive path reaches its repeat point (".@").
struct RecursionPlan {
  struct Repeat : base::describe::Unit {};
  struct Destructure {
    std::vector<DestructurePart> parts;  // the other entries
    Ident field;                         // the entry holding the repeat point
    std::vector<Part> path;              // from the entry's field to the part holding it
    Box<RecursionPlan> plan;             // that part's plan
    std::vector<Part> after;             // the parts after that part
    DESCRIBE(Destructure, FIELD(parts), FIELD(field), FIELD(path), FIELD(plan), FIELD(after))
  };
  std::variant<Repeat, Destructure> v;
  PINEBOX_OUTLINE_VARIANT(RecursionPlan, v)
  DESCRIBE_VARIANTS(RecursionPlan, v, ALTERNATIVE(Repeat, 0), ALTERNATIVE(Destructure, 1))
};

struct FoundRecursionPlan {
  RecursionPlan plan;
  std::span<const Part> before;
  std::span<const Part> after;
};
// The first part of `parts` with a plan, with the parts around it (views of
// `parts`).
std::optional<FoundRecursionPlan> find_recursion_plan(std::span<const Part> parts);
// The parts of a JSON-Patch path: leading "/" dropped, split at "." and "/".
std::vector<Part> idiom_from_patch_path(const Value& path);

}  // namespace engine::sql
