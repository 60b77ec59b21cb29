/*
 * Keeps one list of syntax types, split into groups, that other code can expand with a macro of
 * its own. Each group macro applies its argument to the type names it holds, and SDK_JSON_GROUPS_
 * applies its argument to the names of the group macros. The bottom of the file runs both levels
 * once to forward declare the listed types in engine::sql, so including this header needs none of
 * their definitions. The lists stay defined for includers, while the two declaring helpers are
 * undefined after use.
 */
#pragma once
// The engine types whose JSON walks, writer and reader, are instantiated in
// units of their own, one group per unit (write_<group>.cpp,
// read_<group>.cpp); elsewhere a walk that meets one stops at its
// declaration. X(T) for each such type, without its namespace, by group.
#define SDK_JSON_GROUP_KINDS_(X) X(Kind) X(Literal)
#define SDK_JSON_GROUP_PATHS_(X) X(Idiom) X(Part) X(DestructurePart) X(Recurse)
#define SDK_JSON_GROUP_IDS_(X) X(Thing) X(Id) X(IdRange) X(Range) X(Mock) X(Cast) X(Geometry) X(Edges)
#define SDK_JSON_GROUP_CODE_(X) X(Block) X(Future) X(Function) X(Model) X(Query) X(Expression) X(Closure)
// A line comment inside a list like this one would swallow the entries after it, since the
// backslashes join the lines before comments are removed.
#define SDK_JSON_GROUP_SELECT_CLAUSES_(X) \
  X(Field) X(Fields) X(Cond) X(Splits) X(Groups) X(Ordering) X(OrderList) X(Limit) X(Start) X(Graph)
#define SDK_JSON_GROUP_CLAUSES_(X) \
  X(Operator) X(Distance) X(Values) X(Idioms) X(Version) X(Timeout) X(Fetchs) X(Explain) X(With)
#define SDK_JSON_GROUP_DATA_CLAUSES_(X) X(Data) X(Output) X(Permission) X(Permissions) X(ChangeFeed) X(Base) X(View)
#define SDK_JSON_GROUP_READS_(X) X(SelectStatement) X(LiveStatement) X(KillStatement) X(DeleteStatement)
#define SDK_JSON_GROUP_WRITES_(X) \
  X(CreateStatement) X(UpdateStatement) X(UpsertStatement) X(InsertStatement) X(RelateStatement)
#define SDK_JSON_GROUP_STATEMENT_(X) X(Statement)
#define SDK_JSON_GROUP_ENTRIES_(X) X(BlockEntry) X(Subquery)
#define SDK_JSON_GROUP_CONTROL_(X) \
  X(SetStatement) X(OutputStatement) X(ThrowStatement) X(IfelseStatement) X(ForeachStatement) X(SleepStatement)
#define SDK_JSON_GROUP_SESSION_(X) \
  X(UseStatement) X(OptionStatement) X(AnalyzeStatement) X(InfoStatement) X(ShowStatement)
#define SDK_JSON_GROUP_REMOVE_(X) X(RemoveStatement) X(AlterStatement) X(RebuildStatement)
// The define statements are spread over this group, DEFINE_TABLE_ and ACCESS_. Keep a type in one
// group only: a repeated declaration is harmless, but a repeated explicit instantiation is not
// allowed.
#define SDK_JSON_GROUP_DEFINE_(X)                                                                   \
  X(TableType) X(Index) X(Filter) X(ConfigInner) X(DefineNamespaceStatement) X(DefineDatabaseStatement) \
  X(DefineFunctionStatement) X(DefineAnalyzerStatement) X(DefineStatement)
#define SDK_JSON_GROUP_DEFINE_TABLE_(X)                                                                 \
  X(DefineParamStatement) X(DefineTableStatement) X(DefineEventStatement) X(DefineFieldStatement) \
  X(DefineIndexStatement) X(DefineModelStatement) X(DefineConfigStatement)
#define SDK_JSON_GROUP_ACCESS_(X)                                                                 \
  X(JwtAccess) X(RecordAccess) X(BearerAccess) X(AccessType) X(AccessStatement) X(AccessGrant) \
  X(DefineUserStatement) X(DefineAccessStatement)

// A new group must be added here too, or its types are not declared below. The group names are
// passed without parentheses, so they stay unexpanded until X calls them.
#define SDK_JSON_GROUPS_(X)                                                                                 \
  X(SDK_JSON_GROUP_KINDS_) X(SDK_JSON_GROUP_PATHS_) X(SDK_JSON_GROUP_IDS_) X(SDK_JSON_GROUP_CODE_)        \
  X(SDK_JSON_GROUP_SELECT_CLAUSES_) X(SDK_JSON_GROUP_CLAUSES_) X(SDK_JSON_GROUP_DATA_CLAUSES_)           \
  X(SDK_JSON_GROUP_READS_) X(SDK_JSON_GROUP_WRITES_) X(SDK_JSON_GROUP_STATEMENT_) X(SDK_JSON_GROUP_ENTRIES_) \
  X(SDK_JSON_GROUP_CONTROL_) X(SDK_JSON_GROUP_SESSION_) X(SDK_JSON_GROUP_REMOVE_) X(SDK_JSON_GROUP_DEFINE_) \
  X(SDK_JSON_GROUP_DEFINE_TABLE_) X(SDK_JSON_GROUP_ACCESS_)

namespace engine::sql {
#define SDK_JSON_DECLARE_(T) struct T;
// Turns a group name into a call: SDK_JSON_GROUP_KINDS_ becomes struct Kind; struct Literal; and
// so on for the rest.
#define SDK_JSON_DECLARE_GROUP_(G) G(SDK_JSON_DECLARE_)
// No semicolon follows, as each declaration brings its own.
SDK_JSON_GROUPS_(SDK_JSON_DECLARE_GROUP_)
#undef SDK_JSON_DECLARE_GROUP_
#undef SDK_JSON_DECLARE_
}  // namespace engine::sql
