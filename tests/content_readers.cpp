// The content runner's readers: one per type name the test files read as.
#include <string>
#include <type_traits>

#include "base/describe_debug.h"
#include "engine/sql/statement/statement.h"
#include "sdk/content/content_walks.h"
#include "sdk/content/value.h"
#include "tests/content_runner.h"

namespace sql = engine::sql;
using namespace sdk::content;

namespace content_runner {

namespace {

// Declared here, unlike the sql types in the table below; DESCRIBE is what gives the generic read
// and debug_text its members.
struct Snippet {
  std::optional<sql::Thing> id;
  std::string title;
  std::vector<std::string> tags;
  std::optional<std::uint32_t> views;
  std::optional<sql::Datetime> created;
  // Names the five members in declaration order, so a member added to the struct needs its FIELD
  // here too.
  DESCRIBE(Snippet, FIELD(id), FIELD(title), FIELD(tags), FIELD(views), FIELD(created))
};

// Makes the reader for types that convert to sql::Value, so that the outcome shows as MarqueeQL.
// The lambda captures nothing and T is fixed at compile time, which lets readers of different
// types share the one Reader signature. A type without that conversion does not compile here and
// belongs with as_debug.
template <class T>
Reader as_value() {
  return [](Content&& c, Settings s) -> Result<std::string> {
    // The read consumes the node, so a Content serves one call; a case run under both
    // human-readable settings has its notation parsed twice.
    auto r = read<T>(std::move(c), s);
    // A failed read leaves as an error, not as text: the runner puts "! " before its message and
    // "= " before a good outcome, so a case can expect either.
    if (!r) return std::unexpected(std::move(r.error()));
    return sql::Value(std::move(*r)).to_string();
  };
}
// Shows the outcome as diagnostic text, which asks for no conversion to sql::Value and so suits
// statements, clauses and std::pair. bool and std::string go this way too, so their cases expect
// what debug_text gives, not MarqueeQL.
template <class T>
Reader as_debug() {
  return [](Content&& c, Settings s) -> Result<std::string> {
    auto r = read<T>(std::move(c), s);
    if (!r) return std::unexpected(std::move(r.error()));
    return base::debug_text(*r);
  };
}
// Shows a number, with the branch picked by T at compile time. Integers go through std::to_string,
// where std::uint8_t is promoted to int: a read 65 shows as 65, not as the letter A.
template <class T>
Reader as_number() {
  return [](Content&& c, Settings s) -> Result<std::string> {
    auto r = read<T>(std::move(c), s);
    if (!r) return std::unexpected(std::move(r.error()));
    // A float is widened to double before it becomes a Value, so an f32 case shows the float that
    // was stored: 0.5 stays 0.5, but 0.1 turns into a double of about 0.100000001490116.
    if constexpr (std::is_floating_point_v<T>) return sql::Value(static_cast<double>(*r)).to_string();
    else return std::to_string(*r);
  };
}

}  // namespace

// The runner looks up the type word of a read case here by exact match, so value and Value are two
// entries, and a word with no entry gives the outcome "! no reader named" with that word. Names
// must be unique: a map holds one entry per key, so a repeated name would lose a reader without an
// error.
const std::map<std::string, Reader>& readers() {
  // Built on the first call and kept until the program ends. The runner compares an iterator from
  // one call with the end() of another, which is valid only because both calls return this same
  // map.
  static const std::map<std::string, Reader> m = {
      {"value", [](Content&& c, Settings) -> Result<std::string> {
         // from_content takes the node alone, so this entry ignores its Settings: "read value app"
         // gives what "read value engine" gives. The Value entry goes through read<sql::Value> and
         // does pass them on.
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
         // The index follows the debug text after a "#": an operator shown as X whose variant has
         // index 4 gives X#4. Reordering the variants moves this number, which the plain operator
         // entry does not add.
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

}  // namespace content_runner
