/*
 * Answers an INFO statement by picking one function for its form, which checks the View right,
 * takes the transaction from the context and reads from the catalogue. The forms that list a level
 * pass each list to a Builder, which turns it into one key of the result through one_kind; the
 * user and index forms build their single answer themselves. Texts come from the SQL formatter
 * while compute holds its redaction guard, and access definitions are redacted as copies before
 * they are shown. The first error ends the statement, so a partial result is not returned.
 */
#include "engine/dbs/stmt/info.h"

#include "engine/ctx/index_builder.h"
#include "engine/dbs/stmt/structure.h"
#include "engine/eval/clauses.h"
#include "engine/kvs/node/node.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/fmt.h"
#include "engine/sql/fmt_statement.h"
#include "engine/sql/statement/access.h"
#include "engine/sql/statement/control.h"
#include "engine/sql/statement/data.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/statement/statement.h"

namespace engine::dbs::stmt {

namespace {

using sql::Value;
using Info = sql::InfoStatement;
using Version = std::optional<std::uint64_t>;

// The DefineStatement alternative that holds a T.
template <class T, class V>
struct WrapOf;
// Walks the variant's alternatives in order and yields the first one whose member v has exactly
// type T. When none matches, the recursion reaches pick with no arguments, which has no candidate,
// so asking for a type the variant does not hold stops the build instead of giving a wrong text.
template <class T, class... A>
struct WrapOf<T, std::variant<A...>> {
  template <class W, class... Rest>
  static constexpr auto pick() {
    // The type travels inside std::type_identity, so no alternative has to be constructible just
    // to be found.
    if constexpr (std::is_same_v<decltype(W::v), T>) return std::type_identity<W>{};
    else return pick<Rest...>();
  }
  using type = typename decltype(pick<A...>())::type;
};

template <class T>
std::string definition_text(const T& d) {
  // A live query is formatted as a whole Statement; the other types are wrapped back into the
  // DefineStatement alternative that WrapOf finds, because the formatter is called on the complete
  // statement and not on the bare definition.
  if constexpr (std::is_same_v<T, sql::LiveStatement>) {
    return sql::to_string(sql::Statement{sql::Statement::Live{d}});
  } else {
    using W = typename WrapOf<T, decltype(sql::DefineStatement::v)>::type;
    return sql::to_string(sql::DefineStatement{W{d}});
  }
}

// A node has no statement to print, so its text is put together here. A heartbeat value of 1700 on
// an archived node gives "NODE <id> SEEN 1700 ARCHIVED".
std::string node_text(const kvs::Node& n) {
  return "NODE " + n.id.to_string() + " SEEN " + std::to_string(n.heartbeat.value) +
         (n.archived ? " ARCHIVED" : " ACTIVE");
}

// A field is named by a path, so its key is the formatted path. This overload and the three after
// it are preferred to the template below, which serves the types whose own name can be the key.
std::string entry_key(const sql::DefineFieldStatement& d) {
  std::string s;
  sql::fmt(s, d.name);
  return s;
}
std::string entry_key(const sql::DefineConfigStatement& d) { return d.inner.name(); }
std::string entry_key(const sql::LiveStatement& d) { return d.id.to_string(); }
std::string entry_key(const kvs::Node& n) { return n.id.to_string(); }
template <class T>
std::string entry_key(const T& d) {
  return d.name;
}

template <class T>
std::string entry_text(const T& d) {
  if constexpr (std::is_same_v<T, kvs::Node>) return node_text(d);
  else return definition_text(d);
}

// One key of the result: the texts by entry key, or the structure array.
template <class T>
Value one_kind(const kvs::List<T>& list, bool structure) {
  // Redaction happens ahead of the choice between the two forms, so the structure array and the
  // texts both show the redacted copies. The list itself is left as it was read.
  if constexpr (std::is_same_v<T, sql::DefineAccessStatement>) {
    auto copies = std::make_shared<std::vector<T>>();
    copies->reserve(list->size());
    for (const T& d : *list) copies->push_back(redacted(d));
    const kvs::List<T> shown = std::move(copies);
    if (structure) return structure_array(shown);
    sql::Object o;
    for (const T& d : *shown) o.insert_or_assign(entry_key(d), Value(std::string_view(entry_text(d))));
    return Value(std::move(o));
  } else {
    if (structure) return structure_array(list);
    sql::Object o;
    // Entries are keyed by name, so if two gave the same key the later one would replace the
    // earlier. The structure array has no such keys and takes the whole list.
    for (const T& d : *list) o.insert_or_assign(entry_key(d), Value(std::string_view(entry_text(d))));
    return Value(std::move(o));
  }
}

// Gathers the keys of one result. The list is already read when add receives it, as it is an
// argument; callers wrap each add in TRY, so after a failed list no further one is read.
struct Builder {
  bool structure;
  sql::Object out;
  template <class T>
  Result<void> add(const char* key, Result<kvs::List<T>> list) {
    if (!list) return fail(std::move(list.error()));
    out.insert_or_assign(key, one_kind(*list, structure));
    return {};
  }
  // Moves the object out, so it has to be the last call on a builder.
  Value done() { return Value(std::move(out)); }
};

// The kind is taken by value and moved on, which leaves the shared constants below unchanged from
// call to call.
Result<void> view(const ctx::Options& opt, sql::ResourceKind kind, sql::Base base) {
  return opt.is_allowed(sql::Action::View, std::move(kind), base);
}
const sql::ResourceKind kAny{sql::ResourceKind::Any{}};
const sql::ResourceKind kActor{sql::ResourceKind::Actor{}};

// No VERSION clause gives an empty version, which the list calls accept as it is. A clause is
// evaluated with the statement's own context and document.
Result<Version> version_of(const std::optional<sql::Version>& v, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                           const sql::path_ops::Doc* doc) {
  if (!v) return Version();
  return Version(TRY(eval::compute_version(*v, ctx, opt, doc)));
}

Result<Value> root(const Info::Root& s, const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  TRY(view(opt, kAny, sql::Base{sql::Base::Root{}}));
  auto tx = TRY(ctx->tx());
  Builder b{s.structure, {}};
  TRY(b.add("accesses", tx->all_root_accesses()));
  TRY(b.add("namespaces", tx->all_ns()));
  TRY(b.add("nodes", tx->all_nodes()));
  TRY(b.add("users", tx->all_root_users()));
  return b.done();
}

Result<Value> ns(const Info::Ns& s, const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  TRY(view(opt, kAny, sql::Base{sql::Base::Ns{}}));
  auto tx = TRY(ctx->tx());
  const std::string& n = *opt.ns;
  Builder b{s.structure, {}};
  TRY(b.add("accesses", tx->all_ns_accesses(n)));
  TRY(b.add("databases", tx->all_db(n)));
  TRY(b.add("users", tx->all_ns_users(n)));
  return b.done();
}

Result<Value> db(const Info::Db& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                 const sql::path_ops::Doc* doc) {
  TRY(view(opt, kAny, sql::Base{sql::Base::Db{}}));
  auto tx = TRY(ctx->tx());
  const std::string &n = *opt.ns, &d = *opt.db;
  const Version version = TRY(version_of(s.version, ctx, opt, doc));
  Builder b{s.structure, {}};
  TRY(b.add("accesses", tx->all_db_accesses(n, d)));
  TRY(b.add("analyzers", tx->all_db_analyzers(n, d)));
  TRY(b.add("functions", tx->all_db_functions(n, d)));
  TRY(b.add("models", tx->all_db_models(n, d)));
  TRY(b.add("params", tx->all_db_params(n, d)));
  // The tables are the one list here that is read at the requested version; the other lists of
  // this level take none.
  TRY(b.add("tables", tx->all_tb(n, d, version)));
  TRY(b.add("users", tx->all_db_users(n, d)));
  TRY(b.add("configs", tx->all_db_configs(n, d)));
  return b.done();
}

Result<Value> tb(const Info::Tb& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                 const sql::path_ops::Doc* doc) {
  TRY(view(opt, kAny, sql::Base{sql::Base::Db{}}));
  auto tx = TRY(ctx->tx());
  const std::string &n = *opt.ns, &d = *opt.db;
  const Version version = TRY(version_of(s.version, ctx, opt, doc));
  Builder b{s.structure, {}};
  TRY(b.add("events", tx->all_tb_events(n, d, s.table)));
  // At table level the version applies to the fields alone.
  TRY(b.add("fields", tx->all_tb_fields(n, d, s.table, version)));
  TRY(b.add("indexes", tx->all_tb_indexes(n, d, s.table)));
  TRY(b.add("lives", tx->all_tb_lives(n, d, s.table)));
  // This key holds what all_tb_views returns for the table, unlike the key of the same name at
  // database level, which lists the database's tables.
  TRY(b.add("tables", tx->all_tb_views(n, d, s.table)));
  return b.done();
}

// Looks the user up at one level only. Without an explicit base that is the deepest level
// selected: a namespace and a database give Db, a namespace alone gives Ns, and neither gives
// Root. There is no search of the levels above.
Result<Value> user(const Info::User& s, const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  sql::Base base{sql::Base::Root{}};
  // A database without a namespace is refused even when the statement names its own base.
  if (opt.db && !opt.ns) return fail(err::NsEmpty());
  if (opt.db) base = sql::Base{sql::Base::Db{}};
  else if (opt.ns) base = sql::Base{sql::Base::Ns{}};
  // The explicit base replaces the derived one before the permission check, so the right is judged
  // at the level that is then read.
  if (s.base) base = *s.base;
  TRY(view(opt, kActor, base));
  auto tx = TRY(ctx->tx());
  std::shared_ptr<const sql::DefineUserStatement> u;
  if (std::holds_alternative<sql::Base::Root>(base.v)) u = TRY(tx->get_root_user(s.user));
  else if (std::holds_alternative<sql::Base::Ns>(base.v)) u = TRY(tx->get_ns_user(*opt.ns, s.user));
  else u = TRY(tx->get_db_user(*opt.ns, *opt.db, s.user));
  if (s.structure) return to_structure_object(*u);
  return Value(std::string_view(definition_text(*u)));
}

Result<Value> index(const Info::Index& s, const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  TRY(view(opt, kActor, sql::Base{sql::Base::Db{}}));
  auto tx = TRY(ctx->tx());
  const auto& builder = ctx->index_builder();
  // Without an index builder there is no status to report, so the answer is an empty object and
  // the index definition is not looked up. A builder that has no status for the index gives the
  // same empty object.
  if (!builder) return Value(sql::Object{});
  const auto ix = TRY(tx->get_tb_index(*opt.ns, *opt.db, s.table, s.index));
  const auto st = builder->status(*opt.ns, *opt.db, *ix, tx.get());
  if (!st) return Value(sql::Object{});
  sql::Object o;
  o.insert_or_assign("building", st->to_value());
  return Value(std::move(o));
}

}  // namespace

Result<Value> compute(const sql::InfoStatement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                      const sql::path_ops::Doc* doc) {
  // Texts show what a definition holds, but never a secret.
  const sql::RedactSecrets redact;
  // The guard above stays in scope until the visit returns, and so covers the texts made inside
  // it. The last branch names no type: an alternative added to the statement arrives at index, and
  // needs a branch of its own before it.
  return std::visit(
      [&](const auto& v) -> Result<Value> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Info::Root>) return root(v, ctx, opt);
        else if constexpr (std::is_same_v<T, Info::Ns>) return ns(v, ctx, opt);
        else if constexpr (std::is_same_v<T, Info::Db>) return db(v, ctx, opt, doc);
        else if constexpr (std::is_same_v<T, Info::Tb>) return tb(v, ctx, opt, doc);
        else if constexpr (std::is_same_v<T, Info::User>) return user(v, ctx, opt);
        else return index(v, ctx, opt);
      },
      s.v);
}

}  // namespace engine::dbs::stmt
