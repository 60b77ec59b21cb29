// Runs content test files (tests/content/*.test). A case is
//   read <type> [engine|app] [plain|human]   a node in the found-text
//   <node>                                   notation on the next line, read
//   = <text> | ! <error text>                as <type>
// (engine: coercion off, the default; app: coercion on; the case runs with
// the human-readable switch off and on and must hold under both, unless
// plain or human names the one it holds under)
// or
//   write <human|plain> <MarqueeQL value>   the value's marked form
//   into <MarqueeQL value>                  the value's plain form
//   write query <human|plain> <query text>  the query's marked form
//   form <type>                             the form the type's description
//                                           gives (fields, members, variants)
//   = <node in the notation, enum indexes shown> | ! <error text>
//   | ~ <text> (the outcome's text holds it; for large trees)
// A read shows a value as MarqueeQL and other types as diagnostic text.
// "$sql::" stands for the engine's marker prefix on both sides.
// Lines starting with "#" and blank lines are skipped. Ends with
// "N passed, N failed" and exits non-zero when a case failed.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/describe_debug.h"
#include "engine/sql/statement/statement.h"
#include "engine/syn/expr.h"
#include "engine/syn/query.h"
#include "sdk/content/content_walks.h"
#include "sdk/content/notation.h"
#include "sdk/content/value.h"

namespace sql = engine::sql;
using namespace sdk::content;

namespace {

struct Snippet {
  std::optional<sql::Thing> id;
  std::string title;
  std::vector<std::string> tags;
  std::optional<std::uint32_t> views;
  std::optional<sql::Datetime> created;
  DESCRIBE(Snippet, FIELD(id), FIELD(title), FIELD(tags), FIELD(views), FIELD(created))
};

using Reader = std::function<Result<std::string>(Content&&, Settings)>;

template <class T>
Reader as_value() {
  return [](Content&& c, Settings s) -> Result<std::string> {
    auto r = read<T>(std::move(c), s);
    if (!r) return std::unexpected(std::move(r.error()));
    return sql::Value(std::move(*r)).to_string();
  };
}
template <class T>
Reader as_debug() {
  return [](Content&& c, Settings s) -> Result<std::string> {
    auto r = read<T>(std::move(c), s);
    if (!r) return std::unexpected(std::move(r.error()));
    return base::debug_text(*r);
  };
}
template <class T>
Reader as_number() {
  return [](Content&& c, Settings s) -> Result<std::string> {
    auto r = read<T>(std::move(c), s);
    if (!r) return std::unexpected(std::move(r.error()));
    if constexpr (std::is_floating_point_v<T>) return sql::Value(static_cast<double>(*r)).to_string();
    else return std::to_string(*r);
  };
}

const std::map<std::string, Reader>& readers() {
  static const std::map<std::string, Reader> m = {
      {"value", [](Content&& c, Settings) -> Result<std::string> {
         auto v = from_content(std::move(c));
         if (!v) return std::unexpected(std::move(v.error()));
         return v->to_string();
       }},
      {"Value", as_value<sql::Value>()},
      {"number", as_value<sql::Number>()},
      {"duration", as_value<sql::Duration>()},
      {"datetime", as_value<sql::Datetime>()},
      {"uuid", as_value<sql::Uuid>()},
      {"thing", as_value<sql::Thing>()},
      {"id", as_debug<sql::Id>()},
      {"idrange", as_debug<sql::IdRange>()},
      {"gen", as_debug<sql::Gen>()},
      {"bool", as_debug<bool>()},
      {"string", as_debug<std::string>()},
      {"u8", as_number<std::uint8_t>()},
      {"u32", as_number<std::uint32_t>()},
      {"u64", as_number<std::uint64_t>()},
      {"i64", as_number<std::int64_t>()},
      {"f32", as_number<float>()},
      {"f64", as_number<double>()},
      {"pair", as_debug<std::pair<std::uint8_t, std::uint8_t>>()},
      {"option_u64", as_debug<std::optional<std::uint64_t>>()},
      {"select", as_debug<sql::SelectStatement>()},
      {"operator", as_debug<sql::Operator>()},
      {"kind", as_debug<sql::Kind>()},
      {"user", as_debug<sql::DefineUserStatement>()},
      {"statement", as_debug<sql::Statement>()},
      {"snippet", as_debug<Snippet>()},
      {"query", as_debug<sql::Query>()},
      {"part", as_debug<sql::Part>()},
      {"idiom", as_debug<sql::Idiom>()},
      {"graph", as_debug<sql::Graph>()},
      {"order", as_debug<sql::Order>()},
      {"fields", as_debug<sql::Fields>()},
      {"explain", as_debug<sql::Explain>()},
      {"timeout", as_debug<sql::Timeout>()},
      {"split", as_debug<sql::Split>()},
      {"with", as_debug<sql::With>()},
      {"permission", as_debug<sql::Permission>()},
      {"model", as_debug<sql::Model>()},
      {"info", as_debug<sql::InfoStatement>()},
      {"analyze", as_debug<sql::AnalyzeStatement>()},
      {"edges", as_debug<sql::Edges>()},
      {"geometry", as_value<sql::Geometry>()},
      {"subquery", as_debug<sql::Subquery>()},
      {"closure", as_debug<sql::Closure>()},
      {"mock", as_debug<sql::Mock>()},
      {"constant", as_debug<sql::Constant>()},
      {"expression", as_debug<sql::Expression>()},
      {"literal", as_debug<sql::Literal>()},
      {"function", as_debug<sql::Function>()},
      {"range", as_debug<sql::Range>()},
      {"bound", as_debug<sql::Bound<sql::Value>>()},
      {"cast", as_debug<sql::Cast>()},
      {"future", as_debug<sql::Future>()},
      {"block", as_debug<sql::Block>()},
      {"output", as_debug<sql::Output>()},
      {"recurse", as_debug<sql::Recurse>()},
      {"destructure", as_debug<sql::DestructurePart>()},
      {"dir", as_debug<sql::Dir>()},
      {"cond", as_debug<sql::Cond>()},
      {"limit", as_debug<sql::Limit>()},
      {"splits", as_debug<sql::Splits>()},
      {"groups", as_debug<sql::Groups>()},
      {"ordering", as_debug<sql::Ordering>()},
      {"field", as_debug<sql::Field>()},
      {"fetchs", as_debug<sql::Fetchs>()},
      {"version", as_debug<sql::Version>()},
      // The operator with the index its variant stands at.
      {"operator_at", [](Content&& c, Settings s) -> Result<std::string> {
         auto r = read<sql::Operator>(std::move(c), s);
         if (!r) return std::unexpected(std::move(r.error()));
         return base::debug_text(*r) + "#" + std::to_string(base::describe::variant_desc(*r).index);
       }},
      {"distance", as_debug<sql::Distance>()},
      {"data", as_debug<sql::Data>()},
      {"values", as_debug<sql::Values>()},
      {"idioms", as_debug<sql::Idioms>()},
      {"update", as_debug<sql::UpdateStatement>()},
      {"upsert", as_debug<sql::UpsertStatement>()},
      {"create", as_debug<sql::CreateStatement>()},
      {"delete", as_debug<sql::DeleteStatement>()},
      {"insert", as_debug<sql::InsertStatement>()},
      {"relate", as_debug<sql::RelateStatement>()},
      {"ifelse", as_debug<sql::IfelseStatement>()},
      {"foreach", as_debug<sql::ForeachStatement>()},
      {"param", as_value<sql::Param>()},
      {"return", as_debug<sql::OutputStatement>()},
      {"option", as_debug<sql::OptionStatement>()},
      {"use", as_debug<sql::UseStatement>()},
      {"throw", as_debug<sql::ThrowStatement>()},
      {"sleep", as_debug<sql::SleepStatement>()},
      {"show", as_debug<sql::ShowStatement>()},
      {"let", as_debug<sql::SetStatement>()},
      {"rebuild", as_debug<sql::RebuildStatement>()},
      {"entry", as_debug<sql::BlockEntry>()},
      {"live", as_debug<sql::LiveStatement>()},
      {"kill", as_debug<sql::KillStatement>()},
      {"auth", as_debug<sql::Auth>()},
      {"actor", as_debug<sql::Actor>()},
      {"resource", as_debug<sql::Resource>()},
      {"resource_kind", as_debug<sql::ResourceKind>()},
      {"level", as_debug<sql::Level>()},
      {"role", as_debug<sql::Role>()},
      {"remove", as_debug<sql::RemoveStatement>()},
      {"alter", as_debug<sql::AlterStatement>()},
      {"alter_table", as_debug<sql::AlterTableStatement>()},
      {"table_type", as_debug<sql::TableType>()},
      {"changefeed", as_debug<sql::ChangeFeed>()},
      {"permissions", as_debug<sql::Permissions>()},
      {"access", as_debug<sql::AccessStatement>()},
      {"subject", as_debug<sql::Subject>()},
      {"base", as_debug<sql::Base>()},
      {"define", as_debug<sql::DefineStatement>()},
      {"define_access", as_debug<sql::DefineAccessStatement>()},
      {"algorithm", as_debug<sql::Algorithm>()},
      {"define_config", as_debug<sql::DefineConfigStatement>()},
      {"define_index", as_debug<sql::DefineIndexStatement>()},
      {"index", as_debug<sql::Index>()},
      {"hnsw", as_debug<sql::HnswParams>()},
      {"mtree", as_debug<sql::MTreeParams>()},
      {"search", as_debug<sql::SearchParams>()},
      {"scoring", as_debug<sql::Scoring>()},
      {"define_field", as_debug<sql::DefineFieldStatement>()},
      {"define_event", as_debug<sql::DefineEventStatement>()},
      {"define_table", as_debug<sql::DefineTableStatement>()},
      {"define_param", as_debug<sql::DefineParamStatement>()},
      {"define_function", as_debug<sql::DefineFunctionStatement>()},
      {"define_analyzer", as_debug<sql::DefineAnalyzerStatement>()},
      {"define_namespace", as_debug<sql::DefineNamespaceStatement>()},
      {"define_database", as_debug<sql::DefineDatabaseStatement>()},
      {"define_model", as_debug<sql::DefineModelStatement>()},
      {"filter", as_debug<sql::Filter>()},
      {"view", as_debug<sql::View>()},
  };
  return m;
}


// ---------------------------------------------------------------- forms

// The form a description gives a type: a struct's current fields (with the
// text kind, bare or newtype marks the writer reads), a tuple's members, the
// variants by index with their data.
template <class D>
std::string member_form(const D&) {
  using base::describe::TextKind;
  std::string out;
  if constexpr (D::text_kind == TextKind::Identifier) out = "Ident";
  else if constexpr (D::text_kind == TextKind::Strand) out = "Strand";
  if constexpr (D::is_raw) out += out.empty() ? "bare" : " bare";
  constexpr std::string_view newtype = walk::content_newtype<typename D::Owner, typename D::Type>();
  if constexpr (!newtype.empty()) out += std::string(out.empty() ? "" : " ") + std::string(newtype);
  return out;
}

template <class T>
std::string members(bool tuple) {
  std::string out;
  T::describe_fields([&](const auto&... d) {
    auto one = [&](const auto& desc) {
      using Dd = std::remove_cvref_t<decltype(desc)>;
      if constexpr (!Dd::skipped) {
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

template <class T>
std::string described_form() {
  if constexpr (T::describe_tuple()) {
    const std::string m = members<T>(true);
    return m.empty() ? "" : "(" + m + ")";
  } else {
    return " { " + members<T>(false) + " }";
  }
}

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
template <class A>
  requires engine::sql::kIsBox<A>
struct Unboxed<A> {
  using type = std::remove_cvref_t<decltype(*std::declval<const A&>())>;
};

template <class T>
std::string form() {
  std::vector<std::pair<std::uint32_t, std::string>> rows;
  if constexpr (base::describe::DescribedVariant<T>) {
    using V = std::remove_cvref_t<decltype(base::describe::variant_of(std::declval<T&>()))>;
    constexpr auto& vs = base::describe::variants_of<T>;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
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

const std::map<std::string, std::string>& forms() {
  static const std::map<std::string, std::string> m = {
#define CONTENT_FORM_(T) {#T, form<sql::T>()},
      CONTENT_FORM_TYPES_(CONTENT_FORM_)
#undef CONTENT_FORM_
  };
  return m;
}

constexpr std::string_view kPrefix = "$zodadazor::private::sql::";
constexpr std::string_view kShort = "$sql::";

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
  return s;
}

std::string error_text(const Error& e) { return replace_all(e.message(), kPrefix, kShort); }

struct Case {
  int line = 0;
  std::string head, node, expected;
};

bool matches(const std::string& expected, const std::string& got) {
  return got == expected || (expected.starts_with("~ ") && got.find(expected.substr(2)) != std::string::npos);
}

std::string run(const Case& c) {
  auto space = c.head.find(' ');
  const std::string verb = c.head.substr(0, space);
  std::string rest = space == std::string::npos ? "" : c.head.substr(space + 1);
  if (verb == "read") {
    std::istringstream words(rest);
    std::string type, word;
    words >> type;
    bool coerce = false, plain = true, human = true;
    while (words >> word) {
      if (word == "app") coerce = true;
      else if (word == "plain") human = false;
      else if (word == "human") plain = false;
      else if (word != "engine") return "! unknown read setting " + word;
    }
    auto r = readers().find(type);
    if (r == readers().end()) return "! no reader named " + type;
    auto once = [&](bool h) -> std::string {
      auto node = parse_notation(replace_all(c.node, kShort, kPrefix));
      if (!node) return "! notation: " + node.error();
      auto out = r->second(std::move(*node), Settings{h, coerce});
      if (!out) return "! " + error_text(out.error());
      return "= " + replace_all(*out, kPrefix, kShort);
    };
    if (!human) return once(false);
    if (!plain) return once(true);
    const std::string off = once(false), on = once(true);
    if (off == on || !matches(c.expected, off)) return off;
    return "(human-readable on) " + on;
  }
  if (verb == "form") {
    auto f = forms().find(rest);
    if (f == forms().end()) return "! no form named " + rest;
    return "= " + replace_all(f->second, kPrefix, kShort);
  }
  if (verb == "write" && rest.starts_with("query ")) {
    rest = rest.substr(6);
    auto sp = rest.find(' ');
    const bool human = rest.substr(0, sp) == "human";
    auto q = engine::syn::parse(sp == std::string::npos ? "" : rest.substr(sp + 1));
    if (!q) return "! parse: " + error_text(q.error());
    auto w = write(*q, human);
    if (!w) return "! " + error_text(w.error());
    return "= " + replace_all(render(*w, true), kPrefix, kShort);
  }
  if (verb == "write" || verb == "into") {
    bool human = false;
    if (verb == "write") {
      auto sp = rest.find(' ');
      human = rest.substr(0, sp) == "human";
      rest = rest.substr(sp + 1);
    }
    auto v = engine::syn::value(rest);
    if (!v) return "! parse: " + error_text(v.error());
    auto w = verb == "write" ? serialize_content(*v, human) : into_content(std::move(*v));
    if (!w) return "! " + error_text(w.error());
    return "= " + replace_all(render(*w, true), kPrefix, kShort);
  }
  return "! unknown case " + verb;
}

}  // namespace

int main(int argc, char** argv) {
  // ACCESS statements parse only with the feature on.
  setenv("MARQUEE_EXPERIMENTAL_BEARER_ACCESS", "true", 1);
  int passed = 0, failed = 0;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i]);
    if (!in) {
      std::cerr << argv[i] << ": cannot open\n";
      ++failed;
      continue;
    }
    std::vector<std::pair<int, std::string>> lines;
    std::string l;
    int n = 0;
    while (std::getline(in, l)) {
      ++n;
      if (l.empty() || l[0] == '#') continue;
      lines.emplace_back(n, l);
    }
    for (std::size_t k = 0; k < lines.size();) {
      Case c;
      c.line = lines[k].first;
      c.head = lines[k++].second;
      if (c.head.starts_with("read ") && k < lines.size()) c.node = lines[k++].second;
      if (k < lines.size()) c.expected = lines[k++].second;
      const std::string got = run(c);
      if (matches(c.expected, got)) {
        ++passed;
      } else {
        ++failed;
        std::cerr << argv[i] << ":" << c.line << ": " << c.head << "\n";
        if (!c.node.empty()) std::cerr << "  node:     " << c.node << "\n";
        std::cerr << "  expected: " << c.expected << "\n  actual:   " << got << "\n";
      }
    }
  }
  std::cout << passed << " passed, " << failed << " failed\n";
  return failed == 0 ? 0 : 1;
}
