#pragma once
// The engine's types whose content walk is instantiated in the sdk's walk
// units (content_walks.h), declared so: walk.h reads this, so that no unit
// that sees the walk, nor its unity batch, compiles these again.
#include "engine/rev/groups.h"
#include "engine/sql/statement/statement.h"
#include "sdk/content/read_write.h"

namespace sdk::content {

namespace sql = engine::sql;

// The types below the groups' roots that are read and written on their own
// as well (the round-trip tests check every described type), instantiated
// in walk_parts.cpp and walk_part_statements.cpp: a unit that uses one sees
// read_write.h only.
#define SDK_CONTENT_PARTS_VALUES_(X)                                                                          \
  X(base::time::Duration) X(sql::Value) X(sql::Number) X(sql::Bytes) X(sql::Table) X(sql::Param)           \
  X(sql::Constant) X(sql::Script) X(sql::Closure) X(sql::Edges) X(sql::Dir) X(sql::Gen)                    \
  X(sql::Bound<sql::Id>) X(sql::Bound<sql::Value>) X(sql::Included<sql::Id>) X(sql::Included<sql::Value>) \
  X(sql::Excluded<sql::Id>) X(sql::Excluded<sql::Value>) X(sql::Geometry) X(sql::Point) X(sql::Line)       \
  X(sql::Polygon) X(sql::MultiPoint) X(sql::MultiLine) X(sql::MultiPolygon) X(sql::Collection)             \
  X(sql::Fetch) X(sql::Split) X(sql::Group) X(sql::Order) X(sql::Assignment) X(sql::Relation)
#define SDK_CONTENT_PARTS_STATEMENTS_(X)                                                                      \
  X(sql::BeginStatement) X(sql::CancelStatement) X(sql::CommitStatement) X(sql::BreakStatement)            \
  X(sql::ContinueStatement) X(sql::DefineStatement) X(sql::AlterTableStatement) X(sql::RebuildIndexStatement) \
  X(sql::RemoveNamespaceStatement) X(sql::RemoveDatabaseStatement) X(sql::RemoveFunctionStatement)         \
  X(sql::RemoveAnalyzerStatement) X(sql::RemoveAccessStatement) X(sql::RemoveParamStatement)               \
  X(sql::RemoveTableStatement) X(sql::RemoveEventStatement) X(sql::RemoveFieldStatement)                   \
  X(sql::RemoveIndexStatement) X(sql::RemoveUserStatement) X(sql::RemoveModelStatement) X(sql::ShowSince)  \
  X(sql::Language) X(sql::Algorithm) X(sql::Scoring) X(sql::Tokenizer) X(sql::VectorType)                  \
  X(sql::SearchParams) X(sql::MTreeParams) X(sql::HnswParams) X(sql::ConfigKind) X(sql::GraphQLConfig)      \
  X(sql::TablesConfig) X(sql::TableConfig) X(sql::FunctionsConfig) X(sql::Level) X(sql::Role)              \
  X(sql::Resource) X(sql::ResourceKind) X(sql::Actor) X(sql::Subject) X(sql::Auth) X(sql::UserDuration)   \
  X(sql::AccessDuration) X(sql::RecordAccess) X(sql::JwtAccessIssue) X(sql::JwtAccessVerify)               \
  X(sql::JwtAccessVerifyKey) X(sql::JwtAccessVerifyJwks) X(sql::BearerAccessSubject) X(sql::Grant)          \
  X(sql::GrantJwt) X(sql::GrantRecord) X(sql::GrantBearer) X(sql::AccessStatementGrant)                    \
  X(sql::AccessStatementShow) X(sql::AccessStatementRevoke) X(sql::AccessStatementPurge)

#define SDK_CONTENT_EXTERN_(T)                                 \
  extern template Result<Content> write<T>(const T&, bool); \
  extern template Result<T> read<T>(Content&&, Ctx&);
#define SDK_CONTENT_EXTERN_GROUP_(G) G(SDK_CONTENT_EXTERN_)
REV_GROUPS_(SDK_CONTENT_EXTERN_GROUP_)
SDK_CONTENT_PARTS_VALUES_(SDK_CONTENT_EXTERN_)
SDK_CONTENT_PARTS_STATEMENTS_(SDK_CONTENT_EXTERN_)
#undef SDK_CONTENT_EXTERN_GROUP_
#undef SDK_CONTENT_EXTERN_

}  // namespace sdk::content
