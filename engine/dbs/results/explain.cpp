/*
 * Builds the answer to a SELECT with EXPLAIN as a list of operations, each with a detail object.
 * One entry is made per iterated source, then one per reason the planner gives for falling back,
 * then one for the collector that holds the results. A fetch entry can be added afterwards, and
 * into_value finally turns the list into an array value. The helpers at the top translate record
 * ids, ranges and index accesses into plain values for the details.
 */
#include "engine/dbs/results/explain.h"

#include "engine/dbs/iter/iterator.h"
#include "engine/dbs/results/group.h"
#include "engine/dbs/results/results.h"
#include "engine/ctx/planner.h"
#include "engine/idx/planner/query_planner.h"
#include "engine/doc/document.h"
#include "engine/sql/boxed.h"
#include "engine/sql/fmt.h"
#include "engine/sql/statement/data.h"
#include "engine/sql/statement/define.h"

namespace engine::dbs::results {

using sql::Value;

namespace {

// Unwraps the id to the value it holds, copying boxed arrays and objects. An id of any other kind
// becomes NONE.
Value id_value(const sql::Id& id) {
  return std::visit(
      [](const auto& x) -> Value {
        using T = std::remove_cvref_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::int64_t>) return Value(sql::Number(x));
        else if constexpr (std::is_same_v<T, std::string>) return Value(std::string_view(x));
        else if constexpr (std::is_same_v<T, sql::Uuid>) return Value(x);
        else if constexpr (std::is_same_v<T, base::Box<sql::Array>>) return Value(sql::Array(*x));
        else if constexpr (std::is_same_v<T, base::Box<sql::Object>>) return Value(sql::Object(*x));
        else return Value();
      },
      id.v);
}

// Keeps whether each end is included or excluded and converts only the id inside; anything else is
// an open end.
sql::Bound<Value> bound_value(const sql::Bound<sql::Id>& b) {
  if (const auto* i = std::get_if<sql::Included<sql::Id>>(&b.v)) return sql::Bound<Value>::included(id_value(i->value));
  if (const auto* e = std::get_if<sql::Excluded<sql::Id>>(&b.v)) return sql::Bound<Value>::excluded(id_value(e->value));
  return sql::Bound<Value>::unbounded();
}

Value bound_object(const idx::planner::RangeValue& b) {
  sql::Object o;
  o.insert_or_assign("inclusive", Value(b.inclusive));
  o.insert_or_assign("value", b.value);
  return Value(std::move(o));
}

// The planner's description of one index access; NONE past the entries.
Value index_plan(const idx::planner::QueryExecutor& exe, std::uint16_t ir) {
  using E = idx::planner::IteratorEntry;
  // The entry number may lie outside the executor's list, so the null test has to come before the
  // variant is read.
  const E* e = exe.entry(ir);
  if (e == nullptr) return Value();
  if (const auto* s = std::get_if<E::Single>(&e->v)) return idx::planner::explain(s->option, exe.indexes());
  // An entry that is not a single access is read as a range, and std::get throws if it is neither.
  const auto& r = std::get<E::Range>(e->v);
  sql::Object o;
  // The index name is left out when the executor has no definition for it, while both bounds are
  // still reported.
  if (const sql::DefineIndexStatement* d = exe.definition(r.ir))
    o.insert_or_assign("index", Value(std::string_view(d->name)));
  o.insert_or_assign("from", bound_object(r.from));
  o.insert_or_assign("to", bound_object(r.to));
  return Value(std::move(o));
}

// The type of the source picks the fields at compile time. A kind without a branch gives an empty
// detail, so its entry shows only the operation.
Explanation::Detail detail_of(const iter::Iterable& it) {
  using I = iter::Iterable;
  Explanation::Detail d;
  std::visit(
      [&](const auto& x) {
        using T = std::remove_cvref_t<decltype(x)>;
        if constexpr (std::is_same_v<T, I::Value>) {
          d.emplace_back("value", x.v);
        } else if constexpr (std::is_same_v<T, I::Defer> || std::is_same_v<T, I::Thing>) {
          d.emplace_back("thing", Value(x.id));
        } else if constexpr (std::is_same_v<T, I::Yield> || std::is_same_v<T, I::Table>) {
          d.emplace_back("table", Value(std::string_view(x.tb)));
        } else if constexpr (std::is_same_v<T, I::Index>) {
          d.emplace_back("table", Value(std::string_view(x.tb)));
          // Without an executor there is nothing to ask for a plan, and only the table is shown.
          if (x.exe) d.emplace_back("plan", index_plan(*x.exe, x.ir));
        } else if constexpr (std::is_same_v<T, I::Edges>) {
          d.emplace_back("from", Value(x.e.from));
        } else if constexpr (std::is_same_v<T, I::Range>) {
          d.emplace_back("table", Value(std::string_view(x.tb)));
          d.emplace_back("range", Value(sql::Range{bound_value(x.range.beg), bound_value(x.range.end)}));
        } else if constexpr (std::is_same_v<T, I::Mergeable>) {
          d.emplace_back("thing", Value(x.id));
          d.emplace_back("value", x.data);
        } else if constexpr (std::is_same_v<T, I::Relatable>) {
          d.emplace_back("thing-1", Value(x.from));
          d.emplace_back("thing-2", Value(x.edge));
          d.emplace_back("thing-3", Value(x.to));
          // The data of a relation is optional, so this field appears only when there is some.
          if (x.data) d.emplace_back("value", *x.data);
        }
      },
      it.v);
  return d;
}

}  // namespace

// Gives nothing for statements other than SELECT and for a SELECT without EXPLAIN. The planner may
// be null, in which case no fallback reasons are listed.
std::optional<Explanation> Explanation::make(const doc::StatementRef& stm, const std::vector<iter::Iterable>& entries,
                                             const Results& results, const ctx::QueryPlanner* planner) {
  const auto* s = stm.get_if<sql::SelectStatement>();
  if (s == nullptr || !s->explain) return std::nullopt;
  Explanation e;
  e.full_ = s->explain->full;
  // The entries keep the order of the sources, and the later steps append to them, so the order of
  // these blocks is the order of the output.
  for (const iter::Iterable& it : entries) e.add(it.operation(), detail_of(it));
  if (planner)
    for (const std::string& reason : planner->fallback_reasons())
      e.add("Fallback", Detail{{"reason", Value(std::string_view(reason))}});
  Detail collector;
  // Only a grouped result has this part. Each output path is mapped to the names of the states it
  // keeps, such as count or math::sum, so the reader can see which paths collect every value.
  if (const Groups* g = results.groups()) {
    sql::Object idioms;
    for (auto& [path, names] : g->describe()) {
      sql::Array list;
      for (std::string_view n : names) list.push_back(Value(n));
      idioms.insert_or_assign(sql::to_string(path), Value(std::move(list)));
    }
    collector.emplace_back("idioms", Value(std::move(idioms)));
  }
  // The collector entry is added even when the result is not grouped; its detail then holds just
  // the type.
  e.add_collector(kind_name(results.kind()), std::move(collector));
  return e;
}

void Explanation::add(std::string_view operation, Detail detail) {
  entries_.push_back(Entry{std::string(operation), std::move(detail)});
}

void Explanation::add_collector(std::string_view name, Detail detail) {
  // The type goes in front of whatever the caller has gathered.
  detail.insert(detail.begin(), {"type", Value(name)});
  add("Collector", std::move(detail));
}

void Explanation::add_fetch(std::size_t count) {
  add("Fetch", Detail{{"count", Value(sql::Number(static_cast<std::int64_t>(count)))}});
}

// Callable only on an expiring object, because the detail values are moved out and a second call
// would find them emptied.
Value Explanation::into_value() && {
  sql::Array out;
  for (Entry& e : entries_) {
    sql::Object detail;
    // Should a key occur twice in one detail, the later value replaces the earlier one.
    for (auto& [k, v] : e.detail) detail.insert_or_assign(k, std::move(v));
    sql::Object entry;
    entry.insert_or_assign("detail", Value(std::move(detail)));
    entry.insert_or_assign("operation", Value(std::string_view(e.operation)));
    out.push_back(Value(std::move(entry)));
  }
  return Value(std::move(out));
}

}  // namespace engine::dbs::results
