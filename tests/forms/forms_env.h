#pragma once
// What the family units share: the families, the walk that registers the
// legs or digests of every described engine type of a family, the
// generator, and the texts a failure shows. Include only in the family units.
#include <string>
#include <string_view>
#include <type_traits>

#include "base/describe_debug.h"
#include "engine/rev/walks.h"
#include "engine/sql/described_gen_test_env.h"
#include "engine/sql/groups.h"
#include "engine/sql/statement/statement.h"
#include "sdk/reach.h"
#include "tests/forms/forms.h"

namespace forms {

template <class T>
std::string type_name() {
  return std::string(base::describe::qualified_name<T>());
}

// The described types, and the value, whose form is its own.
template <class T>
constexpr bool kRegistered = base::describe::Described<T> || base::describe::DescribedVariant<T> ||
                             base::describe::DescribedEnum<T> || std::is_same_v<T, engine::sql::Value>;

template <class T>
constexpr bool kComparable = requires(const T& a) {
  { a == a } -> std::convertible_to<bool>;
};

// The families of types, two units each: the legs (forms_<family>.cpp) and
// the digests (forms_<family>_digest.cpp), so that no unit compiles every
// type's legs, and none a family's legs and digests together (the digest
// reaches every walk, the key's and the hash's too). A family is a few of the instantiation
// groups (engine/sql/groups.h) and the types that travel inside them; a type named nowhere below
// is of the value family, so every type has one.
enum class Family { Values, Code, Clauses, Statements, Definitions, TableDefinitions, Alter, Access, Grants };

#define FORMS_FAMILY_VALUES_(X) X(PINEBOX_GROUP_KINDS_) X(PINEBOX_GROUP_IDS_)
#define FORMS_FAMILY_CODE_(X) \
  X(PINEBOX_GROUP_PATHS_) X(PINEBOX_GROUP_CODE_) X(PINEBOX_GROUP_ENTRIES_) X(PINEBOX_GROUP_STATEMENT_)
#define FORMS_FAMILY_CLAUSES_(X) \
  X(PINEBOX_GROUP_SELECT_CLAUSES_) X(PINEBOX_GROUP_CLAUSES_) X(PINEBOX_GROUP_DATA_CLAUSES_)
#define FORMS_FAMILY_STATEMENTS_(X) \
  X(PINEBOX_GROUP_READS_) X(PINEBOX_GROUP_WRITES_) X(PINEBOX_GROUP_CONTROL_) X(PINEBOX_GROUP_SESSION_)
#define FORMS_FAMILY_DEFINITIONS_(X) X(PINEBOX_GROUP_DEFINE_)
#define FORMS_FAMILY_TABLE_DEFINITIONS_(X) X(PINEBOX_GROUP_DEFINE_TABLE_)
#define FORMS_FAMILY_ALTER_(X) X(PINEBOX_GROUP_REMOVE_)
#define FORMS_FAMILY_ACCESS_(X) X(PINEBOX_GROUP_ACCESS_)
#define FORMS_FAMILY_GRANTS_(X)

// The types the groups do not list, by the family they travel in.
#define FORMS_PARTS_CODE_(X) X(Script)
#define FORMS_PARTS_CLAUSES_(X) X(Fetch) X(Split) X(Group) X(Order) X(Assignment)
#define FORMS_PARTS_STATEMENTS_(X)                                          \
  X(BeginStatement) X(BreakStatement) X(CancelStatement) X(CommitStatement) \
  X(ContinueStatement) X(ShowSince)
#define FORMS_PARTS_DEFINITIONS_(X)                                                \
  X(Relation) X(HnswParams) X(MTreeParams) X(SearchParams) X(Scoring) X(Tokenizer) \
  X(Language) X(VectorType)
#define FORMS_PARTS_TABLE_DEFINITIONS_(X)                           \
  X(ConfigKind) X(FunctionsConfig) X(GraphQLConfig) X(TablesConfig) \
  X(TableConfig)
#define FORMS_PARTS_ALTER_(X)                                                                   \
  X(RemoveAccessStatement) X(RemoveAnalyzerStatement) X(RemoveDatabaseStatement)                \
  X(RemoveEventStatement) X(RemoveFieldStatement) X(RemoveFunctionStatement)                    \
  X(RemoveIndexStatement) X(RemoveModelStatement) X(RemoveNamespaceStatement)                   \
  X(RemoveParamStatement) X(RemoveTableStatement) X(RemoveUserStatement) X(AlterTableStatement) \
  X(RebuildIndexStatement)
#define FORMS_PARTS_ACCESS_(X)                                                  \
  X(AccessDuration) X(BearerAccessSubject) X(JwtAccessIssue) X(JwtAccessVerify) \
  X(JwtAccessVerifyJwks) X(JwtAccessVerifyKey) X(UserDuration) X(Algorithm)
#define FORMS_PARTS_GRANTS_(X)                                                                    \
  X(AccessStatementGrant) X(AccessStatementPurge) X(AccessStatementRevoke) X(AccessStatementShow) \
  X(Actor) X(Auth) X(Grant) X(GrantBearer) X(GrantJwt) X(GrantRecord) X(Level)                    \
  X(Resource) X(ResourceKind) X(Role) X(Subject)

template <class T>
inline constexpr Family kFamily = Family::Values;

#define FORMS_IN_(T, F) \
  template <>           \
  inline constexpr Family kFamily<engine::sql::T> = Family::F;
#define FORMS_IN_CODE_(T) FORMS_IN_(T, Code)
#define FORMS_IN_CLAUSES_(T) FORMS_IN_(T, Clauses)
#define FORMS_IN_STATEMENTS_(T) FORMS_IN_(T, Statements)
#define FORMS_IN_DEFINITIONS_(T) FORMS_IN_(T, Definitions)
#define FORMS_IN_TABLE_DEFINITIONS_(T) FORMS_IN_(T, TableDefinitions)
#define FORMS_IN_ALTER_(T) FORMS_IN_(T, Alter)
#define FORMS_IN_ACCESS_(T) FORMS_IN_(T, Access)
#define FORMS_IN_GRANTS_(T) FORMS_IN_(T, Grants)
#define FORMS_IN_GROUP_CODE_(G) G(FORMS_IN_CODE_)
#define FORMS_IN_GROUP_CLAUSES_(G) G(FORMS_IN_CLAUSES_)
#define FORMS_IN_GROUP_STATEMENTS_(G) G(FORMS_IN_STATEMENTS_)
#define FORMS_IN_GROUP_DEFINITIONS_(G) G(FORMS_IN_DEFINITIONS_)
#define FORMS_IN_GROUP_TABLE_DEFINITIONS_(G) G(FORMS_IN_TABLE_DEFINITIONS_)
#define FORMS_IN_GROUP_ALTER_(G) G(FORMS_IN_ALTER_)
#define FORMS_IN_GROUP_ACCESS_(G) G(FORMS_IN_ACCESS_)
FORMS_FAMILY_CODE_(FORMS_IN_GROUP_CODE_)
FORMS_FAMILY_CLAUSES_(FORMS_IN_GROUP_CLAUSES_)
FORMS_FAMILY_STATEMENTS_(FORMS_IN_GROUP_STATEMENTS_)
FORMS_FAMILY_DEFINITIONS_(FORMS_IN_GROUP_DEFINITIONS_)
FORMS_FAMILY_TABLE_DEFINITIONS_(FORMS_IN_GROUP_TABLE_DEFINITIONS_)
FORMS_FAMILY_ALTER_(FORMS_IN_GROUP_ALTER_)
FORMS_FAMILY_ACCESS_(FORMS_IN_GROUP_ACCESS_)
FORMS_PARTS_CODE_(FORMS_IN_CODE_)
FORMS_PARTS_CLAUSES_(FORMS_IN_CLAUSES_)
FORMS_PARTS_STATEMENTS_(FORMS_IN_STATEMENTS_)
FORMS_PARTS_DEFINITIONS_(FORMS_IN_DEFINITIONS_)
FORMS_PARTS_TABLE_DEFINITIONS_(FORMS_IN_TABLE_DEFINITIONS_)
FORMS_PARTS_ALTER_(FORMS_IN_ALTER_)
FORMS_PARTS_ACCESS_(FORMS_IN_ACCESS_)
FORMS_PARTS_GRANTS_(FORMS_IN_GRANTS_)

}  // namespace forms

// The generator and the diagnostic text of a grouped type are compiled once,
// in its family's unit (FORMS_INSTANTIATE_FAMILY_); elsewhere their walks stop
// at these declarations, as the forms' own walks do at theirs.
#define FORMS_EXTERN_(T)                                                                                           \
  extern template engine::sql::T engine::sql::DescribedGen::make_as<engine::sql::T>(int, base::describe::TextKind, \
                                                                                    bool, bool);                   \
  extern template void base::debug<engine::sql::T>(base::DebugOut&, const engine::sql::T&);
#define FORMS_EXTERN_GROUP_(G) G(FORMS_EXTERN_)
PINEBOX_GROUPS_(FORMS_EXTERN_GROUP_)
#undef FORMS_EXTERN_GROUP_
#undef FORMS_EXTERN_

#define FORMS_INSTANTIATE_(T)                                                                                  \
  template engine::sql::T engine::sql::DescribedGen::make_as<engine::sql::T>(int, base::describe::TextKind, bool, \
                                                                             bool);                               \
  template void base::debug<engine::sql::T>(base::DebugOut&, const engine::sql::T&);
#define FORMS_INSTANTIATE_GROUP_(G) G(FORMS_INSTANTIATE_)
#define FORMS_INSTANTIATE_FAMILY_(F) F(FORMS_INSTANTIATE_GROUP_)

namespace forms {

// Has fill.template operator()<T>(entry) fill in the registry's entry of
// every registered type of family F reached from the roots.
template <Family F, class Fill>
void add_family(Fill fill) {
  sdk::reach::Seen seen;
  auto one = [&]<class T, bool Nested>() {
    // A variant's own alternatives travel only inside their variant.
    if constexpr (!Nested && kRegistered<T> && kFamily<T> == F) {
      auto& t = registry()[type_name<T>()];
      t.name = type_name<T>();
      fill.template operator()<T>(t);
    }
  };
  sdk::reach::walk<engine::sql::Query>(seen, one);
  sdk::reach::walk<engine::sql::Value>(seen, one);
  sdk::reach::walk<engine::sql::AccessGrant>(seen, one);
}

inline std::string failure(std::string_view leg, std::uint32_t seed, int i, const std::string& what,
                           const std::string& value) {
  return std::string(leg) + " leg, seed " + std::to_string(seed) + ", instance " + std::to_string(i) + ": " + what +
         "\n  value: " + value;
}

}  // namespace forms
