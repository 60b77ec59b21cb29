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

#include "base/describe.h"
#include "engine/sql/clause.h"
#include "engine/sql/value.h"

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

struct Version {
  Value v;
  DESCRIBE_TUPLE(Version, FIELD(v))
};

struct Timeout {
  Duration v;
  DESCRIBE_TUPLE(Timeout, FIELD(v))
};

struct Fetch {
  Value v;
  DESCRIBE_TUPLE(Fetch, FIELD(v))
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
  DESCRIBE_VARIANTS(With, v, VARIANT("NoIndex", 0), VARIANT("Index", 1))
};
static_assert(std::variant_size_v<decltype(With::v)> == 2);

// One assignment of SET or ON DUPLICATE KEY UPDATE; an unnamed triple, so
// its description carries no type name.
struct Assignment {
  Idiom place;
  Operator op;
  Value value;
  static constexpr std::string_view describe_name() { return ""; }
  static constexpr bool describe_tuple() { return true; }
  static constexpr auto describe_fields() {
    using Self [[maybe_unused]] = Assignment;
    return std::tuple{FIELD(place), FIELD(op), FIELD(value)};
  }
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
  DESCRIBE_VARIANTS(Data, v, VARIANT("EmptyExpression", 0), VARIANT("SetExpression", 1),
                    VARIANT("UnsetExpression", 2), VARIANT("PatchExpression", 3), VARIANT("MergeExpression", 4),
                    VARIANT("ReplaceExpression", 5), VARIANT("ContentExpression", 6),
                    VARIANT("SingleExpression", 7), VARIANT("ValuesExpression", 8),
                    VARIANT("UpdateExpression", 9))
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
  DESCRIBE_VARIANTS(Output, v, VARIANT("None", 0), VARIANT("Null", 1), VARIANT("Diff", 2), VARIANT("After", 3),
                    VARIANT("Before", 4), VARIANT("Fields", 5))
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
  DESCRIBE_VARIANTS(Permission, v, VARIANT("None", 0), VARIANT("Full", 1), VARIANT("Specific", 2))
};
static_assert(std::variant_size_v<decltype(Permission::v)> == 3);

struct Permissions {
  Permission select;
  Permission create;
  Permission update;
  Permission delete_;
  DESCRIBE(Permissions, FIELD(select), FIELD(create), FIELD(update), FIELD_AS("delete", delete_))
};

struct ChangeFeed {
  Duration expiry;
  // Keeps the record as it was before each change (INCLUDE ORIGINAL).
  bool store_diff = false;
  DESCRIBE(ChangeFeed, FIELD(expiry), FIELD(store_diff))
};

// The level a user, an access method or a report belongs to.
struct Base {
  struct Root : base::describe::Unit {};
  struct Ns : base::describe::Unit {};
  struct Db : base::describe::Unit {};
  struct Sc {
    Ident v;
    DESCRIBE_TUPLE(Sc, FIELD(v))
  };
  std::variant<Root, Ns, Db, Sc> v;
  DESCRIBE_VARIANTS(Base, v, VARIANT("Root", 0), VARIANT("Ns", 1), VARIANT("Db", 2), VARIANT("Sc", 3))
};
static_assert(std::variant_size_v<decltype(Base::v)> == 4);

// The query that keeps a table computed from other tables.
struct View {
  Fields expr;
  Tables what;
  std::optional<Cond> cond;
  std::optional<Groups> group;
  DESCRIBE(View, FIELD(expr), FIELD(what), FIELD(cond), FIELD(group))
};

}  // namespace engine::sql
