#pragma once
// The described engine types that the walks over descriptions instantiate in
// units of their own, one group per unit (the stored form's stored_<group>,
// the content form's walk_<group>, the JSON writer's write_<group> and
// reader's read_<group>, the forms test's families): a walk that meets a
// type of another group stops at its declaration. A type is in one list
// only, and every walk takes it from there, used or not. The lists alone, so that a
// unit that only declares a walk's instantiations need not read the types.
// X(T) names a type of engine::sql without its namespace (a template's
// arguments in full).

// Kinds and literals.
#define PINEBOX_GROUP_KINDS_(X) X(Kind) X(Literal)
// Paths.
#define PINEBOX_GROUP_PATHS_(X) X(Idiom) X(Part) X(DestructurePart) X(Recurse)
// Record ids, ranges, mocks, casts, geometry and edges.
#define PINEBOX_GROUP_IDS_(X) X(Thing) X(Id) X(IdRange) X(Range) X(Mock) X(Cast) X(Geometry) X(Edges)
// The code-bearing values.
#define PINEBOX_GROUP_CODE_(X) X(Block) X(Future) X(Function) X(Model) X(Query) X(Expression) X(Closure)
// The clauses of a selection and of a graph step.
#define PINEBOX_GROUP_SELECT_CLAUSES_(X) \
  X(Field) X(Fields) X(Cond) X(Splits) X(Groups) X(Ordering) X(OrderList) X(Limit) X(Start) X(Graph)
// Operators and the other statement clauses.
#define PINEBOX_GROUP_CLAUSES_(X) \
  X(Operator) X(Distance) X(Values) X(Idioms) X(Version) X(Timeout) X(Fetchs) X(Explain) X(With)
// Data and output clauses, permissions, change feeds and views.
#define PINEBOX_GROUP_DATA_CLAUSES_(X) X(Data) X(Output) X(Permission) X(Permissions) X(ChangeFeed) X(Base) X(View)
// Statements that read, and live queries.
#define PINEBOX_GROUP_READS_(X) X(SelectStatement) X(LiveStatement) X(KillStatement) X(DeleteStatement)
// Statements that write.
#define PINEBOX_GROUP_WRITES_(X) \
  X(CreateStatement) X(UpdateStatement) X(UpsertStatement) X(InsertStatement) X(RelateStatement)
// A statement of a query.
#define PINEBOX_GROUP_STATEMENT_(X) X(Statement)
// Entries of a block and subqueries.
#define PINEBOX_GROUP_ENTRIES_(X) X(BlockEntry) X(Subquery)
// Control statements.
#define PINEBOX_GROUP_CONTROL_(X) \
  X(SetStatement) X(OutputStatement) X(ThrowStatement) X(IfelseStatement) X(ForeachStatement) X(SleepStatement)
// Session, information and SHOW statements.
#define PINEBOX_GROUP_SESSION_(X) \
  X(UseStatement) X(OptionStatement) X(AnalyzeStatement) X(InfoStatement) X(ShowStatement)
// Removals, ALTER and REBUILD.
#define PINEBOX_GROUP_REMOVE_(X) X(RemoveStatement) X(AlterStatement) X(RebuildStatement)
// Namespace, database, function and analyzer definitions, their parts, and
// the definition statement.
#define PINEBOX_GROUP_DEFINE_(X)                                                                       \
  X(TableType) X(Index) X(Filter) X(ConfigInner) X(DefineNamespaceStatement) X(DefineDatabaseStatement) \
  X(DefineFunctionStatement) X(DefineAnalyzerStatement) X(DefineStatement)
// Table-level definitions.
#define PINEBOX_GROUP_DEFINE_TABLE_(X)                                                            \
  X(DefineParamStatement) X(DefineTableStatement) X(DefineEventStatement) X(DefineFieldStatement) \
  X(DefineIndexStatement) X(DefineModelStatement) X(DefineConfigStatement)
// Users, access methods and access statements.
#define PINEBOX_GROUP_ACCESS_(X)                                                                  \
  X(JwtAccess) X(RecordAccess) X(BearerAccess) X(AccessType) X(AccessStatement) X(AccessGrant) \
  X(DefineUserStatement) X(DefineAccessStatement)

// G(list) for each group.
#define PINEBOX_GROUPS_(G)                                                                                  \
  G(PINEBOX_GROUP_KINDS_) G(PINEBOX_GROUP_PATHS_) G(PINEBOX_GROUP_IDS_) G(PINEBOX_GROUP_CODE_)             \
  G(PINEBOX_GROUP_SELECT_CLAUSES_) G(PINEBOX_GROUP_CLAUSES_) G(PINEBOX_GROUP_DATA_CLAUSES_)                \
  G(PINEBOX_GROUP_READS_) G(PINEBOX_GROUP_WRITES_) G(PINEBOX_GROUP_STATEMENT_) G(PINEBOX_GROUP_ENTRIES_)   \
  G(PINEBOX_GROUP_CONTROL_) G(PINEBOX_GROUP_SESSION_) G(PINEBOX_GROUP_REMOVE_) G(PINEBOX_GROUP_DEFINE_)    \
  G(PINEBOX_GROUP_DEFINE_TABLE_) G(PINEBOX_GROUP_ACCESS_)

// The types below the groups' roots that a walk reads and writes on their
// own as well, instantiated in a unit of their own (the content form's
// walk_parts and walk_part_statements, the JSON reader's read_values): the
// value model's, and the statements' and definitions' parts.
#define PINEBOX_PARTS_VALUES_(X)                                                                       \
  X(Value) X(Number) X(Array) X(Object) X(Table) X(Param) X(Bytes) X(Regex) X(Duration) X(Datetime) X(Uuid) \
  X(Constant) X(Dir) X(Gen) X(Script) X(Bound<engine::sql::Id>) X(Bound<engine::sql::Value>)              \
  X(Included<engine::sql::Id>) X(Included<engine::sql::Value>) X(Excluded<engine::sql::Id>)               \
  X(Excluded<engine::sql::Value>) X(Point) X(Line) X(Polygon) X(MultiPoint) X(MultiLine) X(MultiPolygon)  \
  X(Collection) X(Fetch) X(Split) X(Group) X(Order) X(Assignment) X(Relation)
#define PINEBOX_PARTS_STATEMENTS_(X)                                                                         \
  X(BeginStatement) X(CancelStatement) X(CommitStatement) X(BreakStatement) X(ContinueStatement)           \
  X(AlterTableStatement) X(RebuildIndexStatement) X(RemoveNamespaceStatement) X(RemoveDatabaseStatement)   \
  X(RemoveFunctionStatement) X(RemoveAnalyzerStatement) X(RemoveAccessStatement) X(RemoveParamStatement)   \
  X(RemoveTableStatement) X(RemoveEventStatement) X(RemoveFieldStatement) X(RemoveIndexStatement)          \
  X(RemoveUserStatement) X(RemoveModelStatement) X(ShowSince) X(Language) X(Algorithm) X(Scoring)          \
  X(Tokenizer) X(VectorType) X(SearchParams) X(MTreeParams) X(HnswParams) X(ConfigKind) X(GraphQLConfig)    \
  X(TablesConfig) X(TableConfig) X(FunctionsConfig) X(Level) X(Role) X(Resource) X(ResourceKind) X(Actor)  \
  X(Subject) X(Auth) X(UserDuration) X(AccessDuration) X(JwtAccessIssue) X(JwtAccessVerify)                \
  X(JwtAccessVerifyKey) X(JwtAccessVerifyJwks) X(BearerAccessSubject) X(Grant) X(GrantJwt) X(GrantRecord)  \
  X(GrantBearer) X(AccessStatementGrant) X(AccessStatementShow) X(AccessStatementRevoke)                   \
  X(AccessStatementPurge)

// The groups' types, declared.
namespace engine::sql {
#define PINEBOX_DECLARE_(T) struct T;
#define PINEBOX_DECLARE_GROUP_(G) G(PINEBOX_DECLARE_)
PINEBOX_GROUPS_(PINEBOX_DECLARE_GROUP_)
#undef PINEBOX_DECLARE_GROUP_
#undef PINEBOX_DECLARE_
}  // namespace engine::sql
