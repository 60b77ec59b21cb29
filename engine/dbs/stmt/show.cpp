/*
 * Turns a stretch of the change feed into one array value. compute checks that the session may
 * view tables, reads the change sets of one table or of the whole database, and gives each set an
 * object with its stamp number and a flat list of its mutations. Each mutation becomes an object
 * whose keys tell its kind. An environment variable decides which key a plain update gets.
 */
#include "engine/dbs/stmt/show.h"

#include <cstdlib>
#include <string_view>

#include "engine/kvs/cf/reader.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/statement/auth.h"
#include "engine/sql/statement/clauses.h"
#include "engine/sql/statement/control.h"
#include "engine/sql/value_ops.h"

namespace engine::dbs::stmt {

namespace {

using sql::Object;
using sql::Value;

// Read at every use, so that it can be switched while the engine runs.
bool writes_read_as_create() {
  const char* raw = std::getenv("ZODADAZOR_CHANGE_FEED_LIVE_QUERIES");
  if (!raw) return false;
  std::string_view s(raw);
  constexpr std::string_view kBlank = " \t\n\v\f\r";
  // Surrounding blanks are trimmed and the match is case-sensitive: " true\n" switches it on,
  // while "TRUE", "1" or an all-blank value leave it off.
  const auto first = s.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return false;
  s = s.substr(first, s.find_last_not_of(kBlank) - first + 1);
  return s == "true";
}

Value one(const char* key, Value v) {
  Object o;
  o.emplace(key, std::move(v));
  return Value(std::move(o));
}

Value deleted(sql::Thing id) { return one("delete", one("id", Value(std::move(id)))); }

Value mutation_value(rev::TableMutation m) {
  using M = rev::TableMutation;
  return std::visit(
      [](auto& x) -> Value {
        using T = std::remove_cvref_t<decltype(x)>;
        if constexpr (std::is_same_v<T, M::Updated>) {
          // The switch changes the key alone; the value under it is the same either way.
          return one(writes_read_as_create() ? "create" : "update", std::move(x.value));
        } else if constexpr (std::is_same_v<T, M::Deleted> || std::is_same_v<T, M::DeletedWithOriginal>) {
          return deleted(std::move(x.id));
        } else if constexpr (std::is_same_v<T, M::TableDefined>) {
          Object o;
          o.emplace("name", Value(std::string_view(x.table.name)));
          if (x.table.id) o.emplace("id", Value(static_cast<std::int64_t>(*x.table.id)));
          return one("define_table", Value(std::move(o)));
        } else {
          // The remaining alternative carries a diff: the record goes under "current" and the
          // operations, in their order, under "update". The environment switch has no effect here.
          sql::Array ops;
          for (auto& op : x.diff) ops.push_back(sql::value_ops::into_value(std::move(op)));
          Object o;
          o.emplace("current", std::move(x.value));
          o.emplace("update", Value(std::move(ops)));
          return Value(std::move(o));
        }
      },
      m.v);
}

// The low 64 bits of the stamp: counter n reads as n × 65536.
std::int64_t stamp_number(const kvs::Versionstamp& vs) {
  std::uint64_t n = 0;
  // Skips the first two bytes and reads the rest big-endian: ten bytes that are zero but for an
  // ending of 03 00 00 give 3 × 65536 = 196608.
  for (std::size_t i = 2; i < vs.size(); ++i) n = (n << 8) | vs[i];
  return static_cast<std::int64_t>(n);
}

}  // namespace

Result<Value> compute(const sql::ShowStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  TRY(opt.is_allowed(sql::Action::View, sql::ResourceKind{sql::ResourceKind::Table{}}, sql::Base{sql::Base::Db{}}));
  auto tx = TRY(ctx->tx());
  // Has to succeed before the read below, which dereferences opt.ns and opt.db.
  TRY(opt.selection());
  std::optional<std::string_view> tb;
  if (s.table) tb = s.table->name;
  auto sets = TRY(kvs::cf::read(*tx, *opt.ns, *opt.db, tb, s.since, s.limit));
  sql::Array out;
  out.reserve(sets.size());
  for (auto& set : sets) {
    sql::Array changes;
    for (auto& t : set.tables)
      for (auto& m : t.mutations) changes.push_back(mutation_value(std::move(m)));
    Object o;
    o.emplace("versionstamp", Value(stamp_number(set.vs)));
    o.emplace("changes", Value(std::move(changes)));
    out.push_back(Value(std::move(o)));
  }
  return Value(std::move(out));
}

}  // namespace engine::dbs::stmt
