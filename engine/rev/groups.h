#pragma once
// The groups of the described engine types, one unit per group for each
// walk over them (the stored form's stored_<group>.cpp, the content form's
// walk_<group>.cpp): the lists alone, so that a unit that only declares a
// walk's instantiations need not read that walk.

// Kinds and literals.
#define REV_GROUP_KINDS_(X) X(sql::Kind) X(sql::Literal)
// Paths.
#define REV_GROUP_PATHS_(X) X(sql::Idiom) X(sql::Part) X(sql::DestructurePart) X(sql::Recurse)
// Record ids, ranges, mocks and casts.
#define REV_GROUP_IDS_(X) X(sql::Thing) X(sql::Id) X(sql::IdRange) X(sql::Range) X(sql::Mock) X(sql::Cast)
// The code-bearing values.
#define REV_GROUP_CODE_(X) X(sql::Block) X(sql::Future) X(sql::Function) X(sql::Model) X(sql::Query) X(sql::Expression)
// The clauses of a selection and of a graph step.
#define REV_GROUP_SELECT_CLAUSES_(X) X(sql::Field) X(sql::Fields) X(sql::Cond) X(sql::Splits) X(sql::Groups) X(sql::Ordering) X(sql::OrderList) X(sql::Limit) X(sql::Start) X(sql::Graph)
// Operators and the other statement clauses.
#define REV_GROUP_CLAUSES_(X) X(sql::Operator) X(sql::Distance) X(sql::Values) X(sql::Idioms) X(sql::Version) X(sql::Timeout) X(sql::Fetchs) X(sql::Explain) X(sql::With)
// Data and output clauses, permissions, change feeds and views.
#define REV_GROUP_DATA_CLAUSES_(X) X(sql::Data) X(sql::Output) X(sql::Permission) X(sql::Permissions) X(sql::ChangeFeed) X(sql::Base) X(sql::View)
// Statements that read, and live queries.
#define REV_GROUP_READS_(X) X(sql::SelectStatement) X(sql::LiveStatement) X(sql::KillStatement) X(sql::DeleteStatement)
// Statements that write.
#define REV_GROUP_WRITES_(X) X(sql::CreateStatement) X(sql::UpdateStatement) X(sql::UpsertStatement) X(sql::InsertStatement) X(sql::RelateStatement)
// A statement of a query.
#define REV_GROUP_STATEMENT_(X) X(sql::Statement)
// Entries of a block and subqueries.
#define REV_GROUP_ENTRIES_(X) X(sql::BlockEntry) X(sql::Subquery)
// Control statements.
#define REV_GROUP_CONTROL_(X) X(sql::SetStatement) X(sql::OutputStatement) X(sql::ThrowStatement) X(sql::IfelseStatement) X(sql::ForeachStatement) X(sql::SleepStatement)
// Session, information and SHOW statements.
#define REV_GROUP_SESSION_(X) X(sql::UseStatement) X(sql::OptionStatement) X(sql::AnalyzeStatement) X(sql::InfoStatement) X(sql::ShowStatement)
// Removals, ALTER and REBUILD.
#define REV_GROUP_REMOVE_(X) X(sql::RemoveStatement) X(sql::AlterStatement) X(sql::RebuildStatement)
// Namespace, database, function and analyzer definitions and their parts.
#define REV_GROUP_DEFINE_(X) X(sql::TableType) X(sql::Index) X(sql::Filter) X(sql::ConfigInner) X(sql::DefineNamespaceStatement) X(sql::DefineDatabaseStatement) X(sql::DefineFunctionStatement) X(sql::DefineAnalyzerStatement)
// Table-level definitions.
#define REV_GROUP_DEFINE_TABLE_(X) X(sql::DefineParamStatement) X(sql::DefineTableStatement) X(sql::DefineEventStatement) X(sql::DefineFieldStatement) X(sql::DefineIndexStatement) X(sql::DefineModelStatement) X(sql::DefineConfigStatement)
// Users, access methods and access statements.
#define REV_GROUP_ACCESS_(X) X(sql::JwtAccess) X(sql::BearerAccess) X(sql::AccessType) X(sql::AccessStatement) X(sql::AccessGrant) X(sql::DefineUserStatement) X(sql::DefineAccessStatement)

#define REV_GROUPS_(X) X(REV_GROUP_KINDS_) X(REV_GROUP_PATHS_) X(REV_GROUP_IDS_) X(REV_GROUP_CODE_) X(REV_GROUP_SELECT_CLAUSES_) X(REV_GROUP_CLAUSES_) X(REV_GROUP_DATA_CLAUSES_) X(REV_GROUP_READS_) X(REV_GROUP_WRITES_) X(REV_GROUP_STATEMENT_) X(REV_GROUP_ENTRIES_) X(REV_GROUP_CONTROL_) X(REV_GROUP_SESSION_) X(REV_GROUP_REMOVE_) X(REV_GROUP_DEFINE_) X(REV_GROUP_DEFINE_TABLE_) X(REV_GROUP_ACCESS_)
