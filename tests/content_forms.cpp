// The content runner's forms: what each described type's description gives.
#include <algorithm>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/sql/statement/statement.h"
#include "sdk/content/walk_names.h"
#include "tests/content_runner.h"

namespace sql = engine::sql;
using namespace sdk::content;

namespace content_runner {

namespace {


// The form a description gives a type: a struct's current fields (with the
// text kind, bare or newtype marks the writer reads), a tuple's members, the
// variants by index with their data.
template <class D>
std::string member_form(const D&) {
  using base::describe::TextKind;
  // Collects the marks in a fixed order, text kind, then "bare", then the newtype's name, with one
  // space between them. A raw identifier field gives "Ident bare"; a field without marks gives an
  // empty string, which members handles itself.
  std::string out;
  if constexpr (D::text_kind == TextKind::Identifier) out = "Ident";
  else if constexpr (D::text_kind == TextKind::Strand) out = "Strand";
  if constexpr (D::is_raw) out += out.empty() ? "bare" : " bare";
  constexpr std::string_view newtype = walk::content_newtype<typename D::Owner, typename D::Type>();
  if constexpr (!newtype.empty()) out += std::string(out.empty() ? "" : " ") + std::string(newtype);
  return out;
}

// Joins the forms of a type's fields with ", ". A tuple's members have no names to show, so one
// without marks becomes "_": an identifier and a plain member give "Ident, _". A struct's field
// shows its name, and adds ": " and the marks only when it has some, as in "a: Ident, b".
template <class T>
std::string members(bool tuple) {
  std::string out;
  T::describe_fields([&](const auto&... d) {
    // Generic, because each descriptor has its own type and the compile-time checks below depend
    // on it.
    auto one = [&](const auto& desc) {
      using Dd = std::remove_cvref_t<decltype(desc)>;
      if constexpr (!Dd::skipped) {
        // A field with a nonzero end is not a current one. Returning before the separator is
        // written keeps it from leaving a stray comma.
        if (desc.end != 0) return;
        if (!out.empty()) out += ", ";
        const std::string f = member_form(desc);
        if (tuple) out += f.empty() ? "_" : f;
        else out += std::string(desc.name) + (f.empty() ? "" : ": " + f);
      }
    };
    (one(d), ...);
  });
  return out;
}

// A tuple's form follows the name directly, as in "(_)", and vanishes when no member is shown. A
// struct's form starts with a space and keeps its braces even when empty, giving " {  }" with two
// spaces inside.
template <class T>
std::string described_form() {
  if constexpr (T::describe_tuple()) {
    const std::string m = members<T>(true);
    return m.empty() ? "" : "(" + m + ")";
  } else {
    return " { " + members<T>(false) + " }";
  }
}

// Gives what follows a variant's name: nothing for a unit, the full form for a described type that
// walk::nested_in places within the owner, and "(_)" for other data, whose own form is not spelled
// out here.
template <class Owner, class A>
std::string alternative_form() {
  if constexpr (std::is_base_of_v<base::describe::Unit, A>) return "";
  else if constexpr (base::describe::Described<A> && walk::nested_in<Owner, A>()) return described_form<A>();
  else return "(_)";
}

template <class A>
struct Unboxed {
  using type = A;
};
// Looks through a box to the type its const dereference yields, with const and reference removed,
// so a boxed alternative is described like a plain one. Only one layer is taken off.
template <class A>
  requires engine::sql::kIsBox<A>
struct Unboxed<A> {
  using type = std::remove_cvref_t<decltype(*std::declval<const A&>())>;
};

// Builds the line for one type. Variants and enums list their entries by index, as in "T: 0 A, 1
// B(_)"; a unit gives its bare name, and other types their name with the described form, without a
// colon.
template <class T>
std::string form() {
  std::vector<std::pair<std::uint32_t, std::string>> rows;
  if constexpr (base::describe::DescribedVariant<T>) {
    using V = std::remove_cvref_t<decltype(base::describe::variant_of(std::declval<T&>()))>;
    // Names and alternatives are paired by position J, so the descriptions must stand in the same
    // order as the std::variant's alternatives. The number written is the described index, which
    // need not equal J.
    constexpr auto& vs = base::describe::variants_of<T>;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      // J travels as an integral_constant because it has to be a template argument for
      // variant_alternative_t, which an ordinary function parameter cannot be.
      auto one = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
        using A0 = std::variant_alternative_t<J, V>;
        using A = typename Unboxed<A0>::type;
        rows.emplace_back(vs[J].index, std::string(vs[J].name) + alternative_form<T, A>());
      };
      (one(std::integral_constant<std::size_t, I>{}), ...);
    }(std::make_index_sequence<std::variant_size_v<V>>{});
  } else if constexpr (base::describe::DescribedEnum<T>) {
    for (const auto& e : base::describe::enumerators_of<T>) rows.emplace_back(e.index, std::string(e.name));
  } else if constexpr (std::is_base_of_v<base::describe::Unit, T>) {
    return std::string(walk::name_of<T>());
  } else {
    return std::string(walk::name_of<T>()) + described_form<T>();
  }
  // Sorts on the numeric index before it becomes text, so 9 comes before 10 and the order of
  // declaration does not affect the line.
  std::sort(rows.begin(), rows.end());
  std::string out = std::string(walk::name_of<T>()) + ":";
  for (std::size_t i = 0; i < rows.size(); ++i)
    out += (i ? ", " : " ") + std::to_string(rows[i].first) + " " + rows[i].second;
  return out;
}

// Every described syntax type the content form covers.
#define CONTENT_FORM_TYPES_(X)                                                                                      \
  X(Id) X(Gen) X(IdRange) X(Dir) X(DestructurePart) X(JwtAccess) X(JwtAccessVerify) X(JwtAccessVerifyKey)            \
  X(JwtAccessVerifyJwks) X(JwtAccessIssue) X(Algorithm) X(VectorType) X(Thing) X(Mock) X(Cast) X(Range) X(Edges)     \
  X(Constant) X(Function) X(Expression) X(Model) X(Closure) X(Part) X(Graph) X(Recurse) X(Point) X(Line) X(Polygon)   \
  X(MultiPoint) X(MultiLine) X(MultiPolygon) X(Collection) X(Geometry) X(Number) X(Param) X(Query) X(Subquery)        \
  X(Block) X(Future) X(Statement) X(BlockEntry) X(AnalyzeStatement) X(BeginStatement) X(BreakStatement)               \
  X(ContinueStatement) X(CancelStatement) X(CommitStatement) X(InfoStatement) X(Base) X(KillStatement)                \
  X(LiveStatement) X(OptionStatement) X(ShowStatement) X(ShowSince) X(SleepStatement) X(UseStatement)                 \
  X(AccessStatement) X(AccessStatementGrant) X(AccessStatementShow) X(AccessStatementRevoke) X(AccessStatementPurge)  \
  X(Subject) X(Kind) X(Literal) X(Fields) X(Field) X(Cond) X(Fetchs) X(Fetch) X(Version) X(Auth) X(Actor) X(Resource) \
  X(Role) X(Level) X(ResourceKind) X(ConfigKind) X(DefineStatement) X(DefineNamespaceStatement)                       \
  X(DefineDatabaseStatement) X(DefineFunctionStatement) X(DefineAnalyzerStatement) X(DefineParamStatement)            \
  X(DefineTableStatement) X(DefineEventStatement) X(DefineFieldStatement) X(DefineIndexStatement)                     \
  X(DefineUserStatement) X(DefineModelStatement) X(DefineAccessStatement) X(DefineConfigStatement) X(Tokenizer)       \
  X(Filter) X(Language) X(UserDuration) X(ConfigInner) X(GraphQLConfig) X(TablesConfig) X(FunctionsConfig)           \
  X(TableConfig) X(CreateStatement) X(DeleteStatement) X(InsertStatement) X(ForeachStatement) X(IfelseStatement)      \
  X(OutputStatement) X(RelateStatement) X(SelectStatement) X(SetStatement) X(UpdateStatement) X(UpsertStatement)      \
  X(ThrowStatement) X(Values) X(Idioms) X(Timeout) X(Limit) X(Start) X(Explain) X(Splits) X(Split) X(Groups)          \
  X(Group) X(Ordering) X(OrderList) X(Order) X(With) X(Output) X(Data) X(Operator) X(Distance) X(RemoveStatement)     \
  X(RemoveNamespaceStatement) X(RemoveDatabaseStatement) X(RemoveFunctionStatement) X(RemoveAnalyzerStatement)        \
  X(RemoveAccessStatement) X(RemoveParamStatement) X(RemoveTableStatement) X(RemoveEventStatement)                    \
  X(RemoveFieldStatement) X(RemoveIndexStatement) X(RemoveUserStatement) X(RemoveModelStatement) X(RebuildStatement)  \
  X(RebuildIndexStatement) X(AlterStatement) X(AlterTableStatement) X(Permissions) X(Permission) X(ChangeFeed)        \
  X(TableType) X(Relation) X(View) X(Index) X(SearchParams) X(Scoring) X(MTreeParams) X(HnswParams) X(AccessType)     \
  X(RecordAccess) X(BearerAccess) X(BearerAccessSubject) X(AccessDuration)

}  // namespace

// Builds the table on the first call and returns the same map afterwards, so the reference stays
// valid between calls. The key is the type's name as spelled in the macro list, while the text
// inside starts with walk::name_of. A new type appears here once it is added to that list, and it
// must be nameable as a member of engine::sql.
const std::map<std::string, std::string>& forms() {
  static const std::map<std::string, std::string> m = {
#define CONTENT_FORM_(T) {#T, form<sql::T>()},
      CONTENT_FORM_TYPES_(CONTENT_FORM_)
#undef CONTENT_FORM_
  };
  return m;
}

}  // namespace content_runner
