#pragma once
// What the family units share: the families, the walk that registers the
// legs of every described engine type of a family, the generator, and the
// texts a failure shows. Include only in the family units.
#include <string>
#include <string_view>
#include <type_traits>

#include "base/describe_debug.h"
#include "engine/rev/walks.h"
#include "engine/sql/described_gen_test_env.h"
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

// The families of types, one unit each (forms_<family>.cpp), so that no
// unit compiles every type's legs. A family is a few of the stored form's
// groups and the types that travel inside them; a type named nowhere below
// is of the value family, so every type has one.
enum class Family { Values, Code, Clauses, Statements, Definitions, TableDefinitions, Alter, Access, Grants };

#define FORMS_FAMILY_VALUES_(X) X(REV_GROUP_KINDS_) X(REV_GROUP_IDS_)
#define FORMS_FAMILY_CODE_(X) X(REV_GROUP_PATHS_) X(REV_GROUP_CODE_) X(REV_GROUP_ENTRIES_) X(REV_GROUP_STATEMENT_)
#define FORMS_FAMILY_CLAUSES_(X) X(REV_GROUP_SELECT_CLAUSES_) X(REV_GROUP_CLAUSES_) X(REV_GROUP_DATA_CLAUSES_)
#define FORMS_FAMILY_STATEMENTS_(X) X(REV_GROUP_READS_) X(REV_GROUP_WRITES_) X(REV_GROUP_CONTROL_) X(REV_GROUP_SESSION_)
#define FORMS_FAMILY_DEFINITIONS_(X) X(REV_GROUP_DEFINE_)
#define FORMS_FAMILY_TABLE_DEFINITIONS_(X) X(REV_GROUP_DEFINE_TABLE_)
#define FORMS_FAMILY_ALTER_(X) X(REV_GROUP_REMOVE_)
#define FORMS_FAMILY_ACCESS_(X) X(REV_GROUP_ACCESS_)
#define FORMS_FAMILY_GRANTS_(X)

// The types the groups do not list, by the family they travel in.
#define FORMS_PARTS_CODE_(X) X(sql::Closure) X(sql::Script)
#define FORMS_PARTS_CLAUSES_(X) X(sql::Fetch) X(sql::Split) X(sql::Group) X(sql::Order) X(sql::Assignment)
#define FORMS_PARTS_STATEMENTS_(X) \
  X(sql::BeginStatement) X(sql::BreakStatement) X(sql::CancelStatement) X(sql::CommitStatement) \
  X(sql::ContinueStatement) X(sql::ShowSince)
#define FORMS_PARTS_DEFINITIONS_(X)                                                                           \
  X(sql::Relation) X(sql::HnswParams) X(sql::MTreeParams) X(sql::SearchParams) X(sql::Scoring) X(sql::Tokenizer) \
  X(sql::Language) X(sql::VectorType)
#define FORMS_PARTS_TABLE_DEFINITIONS_(X)                                                                     \
  X(sql::DefineStatement) X(sql::ConfigKind) X(sql::FunctionsConfig) X(sql::GraphQLConfig) X(sql::TablesConfig) \
  X(sql::TableConfig)
#define FORMS_PARTS_ALTER_(X)                                                                                     \
  X(sql::RemoveAccessStatement) X(sql::RemoveAnalyzerStatement) X(sql::RemoveDatabaseStatement)                 \
  X(sql::RemoveEventStatement) X(sql::RemoveFieldStatement) X(sql::RemoveFunctionStatement)                     \
  X(sql::RemoveIndexStatement) X(sql::RemoveModelStatement) X(sql::RemoveNamespaceStatement)                    \
  X(sql::RemoveParamStatement) X(sql::RemoveTableStatement) X(sql::RemoveUserStatement) X(sql::AlterTableStatement) \
  X(sql::RebuildIndexStatement)
#define FORMS_PARTS_ACCESS_(X)                                                                              \
  X(sql::AccessDuration) X(sql::BearerAccessSubject) X(sql::JwtAccessIssue) X(sql::JwtAccessVerify)        \
  X(sql::JwtAccessVerifyJwks) X(sql::JwtAccessVerifyKey) X(sql::RecordAccess) X(sql::UserDuration) X(sql::Algorithm)
#define FORMS_PARTS_GRANTS_(X)                                                                                  \
  X(sql::AccessStatementGrant) X(sql::AccessStatementPurge) X(sql::AccessStatementRevoke) X(sql::AccessStatementShow) \
  X(sql::Actor) X(sql::Auth) X(sql::Grant) X(sql::GrantBearer) X(sql::GrantJwt) X(sql::GrantRecord) X(sql::Level)  \
  X(sql::Resource) X(sql::ResourceKind) X(sql::Role) X(sql::Subject)

template <class T>
inline constexpr Family kFamily = Family::Values;

#define FORMS_IN_(T, F) \
  template <>           \
  inline constexpr Family kFamily<engine::T> = Family::F;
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
#define FORMS_EXTERN_(T)                                                                                  \
  extern template engine::T engine::sql::DescribedGen::make_as<engine::T>(int, base::describe::TextKind, bool, \
                                                                          bool);                           \
  extern template void base::debug<engine::T>(base::DebugOut&, const engine::T&);
#define FORMS_EXTERN_GROUP_(G) G(FORMS_EXTERN_)
REV_GROUPS_(FORMS_EXTERN_GROUP_)
#undef FORMS_EXTERN_GROUP_
#undef FORMS_EXTERN_

#define FORMS_INSTANTIATE_(T)                                                                               \
  template engine::T engine::sql::DescribedGen::make_as<engine::T>(int, base::describe::TextKind, bool, bool); \
  template void base::debug<engine::T>(base::DebugOut&, const engine::T&);
#define FORMS_INSTANTIATE_GROUP_(G) G(FORMS_INSTANTIATE_)
#define FORMS_INSTANTIATE_FAMILY_(F) F(FORMS_INSTANTIATE_GROUP_)

namespace forms {

// Files the legs make.template operator()<T>() gives, by name, and the
// digest digest.template operator()<T>() gives, for every registered type of
// family F reached from the roots.
template <Family F, class Make, class MakeDigest>
void add_legs(Make& make, MakeDigest& digest) {
  sdk::reach::Seen seen;
  auto one = [&]<class T, bool Nested>() {
    // A variant's own alternatives travel only inside their variant.
    if constexpr (!Nested && kRegistered<T> && kFamily<T> == F) {
      auto& t = registry()[type_name<T>()];
      t.name = type_name<T>();
      for (auto& [leg, check] : make.template operator()<T>()) t.legs[leg] = std::move(check);
      t.digest = digest.template operator()<T>();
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
