#pragma once
// Clauses of the data statements and of the definitions. Values are held
// unevaluated, exactly as parsed. A variant that carries one payload is a
// one-field tuple named after the variant, so every walk sees the payload as
// a newtype.
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "base/outline.h"
#include "base/describe.h"
#include "engine/sql/clause.h"
#include "engine/sql/value.h"
#include "engine/sql/walk_decl.h"

namespace engine::sql {

// The targets of a statement, or the actions of an event.
struct Values {
  std::vector<Value> v;
  DESCRIBE_TUPLE(Values, FIELD(v))
};

struct Idioms {
  std::vector<Idiom> v;
  DESCRIBE_TUPLE(Idioms, FIELD(v))
};

// The first revision held a date-time.
struct Version {
  Value v;
  DESCRIBE_REVISION(2)
  DESCRIBE_TUPLE(Version, FIELD_GONE("v", Datetime).until(2).convert(+[](Version& o, Datetime&& d) { o.v = Value(d); }),
                 FIELD(v).since(2))
};

struct Timeout {
  Duration v;
  DESCRIBE_TUPLE(Timeout, FIELD(v))
};

// The first revision held a path; an empty one fetched nothing.
struct Fetch {
  Value v;
  DESCRIBE_REVISION(2)
  DESCRIBE_TUPLE(Fetch, FIELD_GONE("v", Idiom).until(2).convert(+[](Fetch& f, Idiom&& i) {
                   if (!i.parts.empty()) f.v = Value(std::move(i));
                 }),
                 FIELD(v).since(2))
};
struct Fetchs {
  std::vector<Fetch> v;
  DESCRIBE_TUPLE(Fetchs, FIELD(v))
};

// Set for EXPLAIN FULL.
struct Explain {
  bool full = false;
  DESCRIBE_TUPLE(Explain, FIELD(full))
};

struct With {
  struct NoIndex : base::describe::Unit {};
  struct Index {
    std::vector<std::string> v;
    DESCRIBE_TUPLE(Index, FIELD(v))
  };
  std::variant<NoIndex, Index> v;
  PINEBOX_OUTLINE_VARIANT(With, v)
  DESCRIBE_VARIANTS(With, v, ALTERNATIVE(NoIndex, 0), ALTERNATIVE(Index, 1))
};
static_assert(std::variant_size_v<decltype(With::v)> == 2);

// One assignment of SET or ON DUPLICATE KEY UPDATE; an unnamed triple, so
// its description carries no type name.
struct Assignment {
  Idiom place;
  Operator op;
  Value value;
  DESCRIBE_TUPLE_AS(Assignment, "", FIELD(place), FIELD(op), FIELD(value))
};

struct Data {
  struct EmptyExpression : base::describe::Unit {};
  struct SetExpression {
    std::vector<Assignment> v;
    DESCRIBE_TUPLE(SetExpression, FIELD(v))
  };
  struct UnsetExpression {
    std::vector<Idiom> v;
    DESCRIBE_TUPLE(UnsetExpression, FIELD(v))
  };
  struct PatchExpression {
    Value v;
    DESCRIBE_TUPLE(PatchExpression, FIELD(v))
  };
  struct MergeExpression {
    Value v;
    DESCRIBE_TUPLE(MergeExpression, FIELD(v))
  };
  struct ReplaceExpression {
    Value v;
    DESCRIBE_TUPLE(ReplaceExpression, FIELD(v))
  };
  struct ContentExpression {
    Value v;
    DESCRIBE_TUPLE(ContentExpression, FIELD(v))
  };
  struct SingleExpression {
    Value v;
    DESCRIBE_TUPLE(SingleExpression, FIELD(v))
  };
  // Rows of (field, value) pairs in field-list order; each row owns its paths.
  struct ValuesExpression {
    std::vector<std::vector<std::pair<Idiom, Value>>> v;
    DESCRIBE_TUPLE(ValuesExpression, FIELD(v))
  };
  struct UpdateExpression {
    std::vector<Assignment> v;
    DESCRIBE_TUPLE(UpdateExpression, FIELD(v))
  };
  std::variant<EmptyExpression, SetExpression, UnsetExpression, PatchExpression, MergeExpression,
               ReplaceExpression, ContentExpression, SingleExpression, ValuesExpression, UpdateExpression>
      v;
  PINEBOX_OUTLINE_VARIANT(Data, v)
  DESCRIBE_VARIANTS(Data, v, ALTERNATIVE(EmptyExpression, 0), ALTERNATIVE(SetExpression, 1),
                    ALTERNATIVE(UnsetExpression, 2), ALTERNATIVE(PatchExpression, 3), ALTERNATIVE(MergeExpression, 4),
                    ALTERNATIVE(ReplaceExpression, 5), ALTERNATIVE(ContentExpression, 6),
                    ALTERNATIVE(SingleExpression, 7), ALTERNATIVE(ValuesExpression, 8),
                    ALTERNATIVE(UpdateExpression, 9))
  PINEBOX_WALKS(Data)
};
static_assert(std::variant_size_v<decltype(Data::v)> == 10);

// The RETURN clause of a data statement.
struct Output {
  struct None : base::describe::Unit {};
  struct Null : base::describe::Unit {};
  struct Diff : base::describe::Unit {};
  struct After : base::describe::Unit {};
  struct Before : base::describe::Unit {};
  struct Fields {
    sql::Fields v;
    DESCRIBE_TUPLE(Fields, FIELD(v))
  };
  std::variant<None, Null, Diff, After, Before, Fields> v;
  PINEBOX_OUTLINE_VARIANT(Output, v)
  DESCRIBE_VARIANTS(Output, v, ALTERNATIVE(None, 0), ALTERNATIVE(Null, 1), ALTERNATIVE(Diff, 2), ALTERNATIVE(After, 3),
                    ALTERNATIVE(Before, 4), ALTERNATIVE(Fields, 5))
  PINEBOX_WALKS(Output)
};
static_assert(std::variant_size_v<decltype(Output::v)> == 6);

// One access rule; a specific rule allows where its condition is truthy.
struct Permission {
  struct None : base::describe::Unit {};
  struct Full : base::describe::Unit {};
  struct Specific {
    Value v;
    DESCRIBE_TUPLE(Specific, FIELD(v))
  };
  std::variant<None, Full, Specific> v;
  PINEBOX_OUTLINE_VARIANT(Permission, v)
  DESCRIBE_VARIANTS(Permission, v, ALTERNATIVE(None, 0), ALTERNATIVE(Full, 1), ALTERNATIVE(Specific, 2))
  PINEBOX_WALKS(Permission)
};
static_assert(std::variant_size_v<decltype(Permission::v)> == 3);

struct Permissions {
  Permission select;
  Permission create;
  Permission update;
  Permission delete_;
  DESCRIBE(Permissions, FIELD(select), FIELD(create), FIELD(update), FIELD_AS("delete", delete_))
  PINEBOX_WALKS(Permissions)
};

struct ChangeFeed {
  Duration expiry;
  // Keeps the record as it was before each change (INCLUDE ORIGINAL).
  bool store_diff = false;
  DESCRIBE_REVISION(2)
  DESCRIBE(ChangeFeed, FIELD(expiry).raw(), FIELD(store_diff).since(2))
};

// The level a user, an access method or a report belongs to.
struct Base {
  struct Root : base::describe::Unit {};
  struct Ns : base::describe::Unit {};
  struct Db : base::describe::Unit {};
  struct Sc {
    Ident v;
    DESCRIBE_TUPLE(Sc, FIELD(v).identifier())
  };
  std::variant<Root, Ns, Db, Sc> v;
  PINEBOX_OUTLINE_VARIANT(Base, v)
  DESCRIBE_VARIANTS(Base, v, ALTERNATIVE(Root, 0), ALTERNATIVE(Ns, 1), ALTERNATIVE(Db, 2), ALTERNATIVE(Sc, 3))
};
static_assert(std::variant_size_v<decltype(Base::v)> == 4);

// The query that keeps a table computed from other tables.
struct View {
  Fields expr;
  Tables what;
  std::optional<Cond> cond;
  std::optional<Groups> group;
  DESCRIBE(View, FIELD(expr), FIELD(what), FIELD(cond), FIELD(group))
  PINEBOX_WALKS(View)
};

}  // namespace engine::sql
