// Ensuring namespaces, databases and tables: found in the cache or the store,
// or, unless strict, written with default definitions and cached.
#include <optional>
#include <string>

#include "engine/key/catalogue.h"
#include "engine/kvs/tx/catalogue_detail.h"
#include "engine/sql/statement/define.h"

namespace engine::kvs {

using namespace catalogue_detail;
namespace k = key;

namespace {

// The cache, then the store. Absence is the value nullptr; nothing is cached
// for it. The store key is made only when the caches miss, which they
// rarely do: every write asks for its database's definition.
template <class T, class MakeKey>
Result<Shared<T>> find(cache::TransactionCache& c, Transaction& tx, const CacheKeyRef& ref, MakeKey&& make_key) {
  if (auto hit = c.get(ref)) return std::move(*hit).template try_into_any<T>();
  // Left out of the transaction's cache, as in point().
  if (auto hit = tx.shared_definition(ref)) return std::move(*hit).template try_into_any<T>();
  auto bytes = tx.get(make_key());
  if (!bytes) return fail(std::move(bytes.error()));
  if (!*bytes) return Shared<T>();
  auto def = rev::from_stored_value<T>(**bytes);
  if (!def) return fail(std::move(def.error()));
  auto made = std::make_shared<const T>(std::move(*def));
  auto entry = Entry::any<T>(made);
  c.insert(CacheKey::from_ref(ref), entry);
  tx.publish_definition(ref, copy_under(*made));
  return std::move(entry).template try_into_any<T>();
}

// Writes a new definition with put, which refuses a key written meanwhile,
// and caches it only once written. A key written meanwhile by another task
// of this transaction (the records of a PARALLEL statement) is read back.
template <class T>
Result<Shared<T>> create(cache::TransactionCache& c, Transaction& tx, const CacheKeyRef& ref, Result<Key> key,
                         T def) {
  auto shared = std::make_shared<const T>(std::move(def));
  std::optional<Key> again;
  if (key) again = *key;
  auto put = tx.put(std::move(key), *shared);
  if (!put && again && put.error().is(err::Kind::TxKeyAlreadyExists)) {
    auto found = find<T>(c, tx, ref, [&]() -> Result<Key> { return std::move(*again); });
    if (!found || *found) return found;
  }
  if (!put) return fail(std::move(put.error()));
  auto entry = Entry::any<T>(shared);
  c.insert(CacheKey::from_ref(ref), entry);
  return std::move(entry).template try_into_any<T>();
}

}  // namespace

Result<Shared<sql::DefineNamespaceStatement>> Catalogue::fetch_or_create_ns(Name ns, bool strict, bool) {
  CacheKeyRef ref{KeyKind::Ns, {ns}};
  auto found = find<sql::DefineNamespaceStatement>(cache_, self(), ref, [&] { return k::root::ns::encode(ns); });
  if (!found || *found) return found;
  if (strict) return fail(err::NsNotFound(std::string(ns)));
  sql::DefineNamespaceStatement def;
  def.name = std::string(ns);
  return create(cache_, self(), ref, k::root::ns::encode(ns), std::move(def));
}

Result<Shared<sql::DefineDatabaseStatement>> Catalogue::fetch_or_create_db(Name ns, Name db, bool strict,
                                                                           bool create_parents) {
  CacheKeyRef ref{KeyKind::Db, {ns, db}};
  auto found = find<sql::DefineDatabaseStatement>(cache_, self(), ref,
                                                   [&] { return k::namespace_::db::encode(ns, db); });
  if (!found || *found) return found;
  if (strict) {
    auto parent = get_ns(ns);
    if (!parent) return fail(std::move(parent.error()));
    return fail(err::DbNotFound(std::string(db)));
  }
  if (create_parents) {
    auto parent = fetch_or_create_ns(ns, false, true);
    if (!parent) return fail(std::move(parent.error()));
  }
  sql::DefineDatabaseStatement def;
  def.name = std::string(db);
  return create(cache_, self(), ref, k::namespace_::db::encode(ns, db), std::move(def));
}

Result<Shared<sql::DefineTableStatement>> Catalogue::fetch_or_create_tb(Name ns, Name db, Name tb, bool strict,
                                                                        bool create_parents) {
  CacheKeyRef ref{KeyKind::Tb, {ns, db, tb}};
  auto found = find<sql::DefineTableStatement>(cache_, self(), ref,
                                                [&] { return k::database::tb::encode(ns, db, tb); });
  if (!found || *found) return found;
  if (strict) {
    auto n = get_ns(ns);
    if (!n) return fail(std::move(n.error()));
    auto d = get_db(ns, db);
    if (!d) return fail(std::move(d.error()));
    return fail(err::TbNotFound(std::string(tb)));
  }
  if (create_parents) {
    auto parent = fetch_or_create_db(ns, db, false, true);
    if (!parent) return fail(std::move(parent.error()));
  }
  // Defaults: schemaless, any kind, every permission NONE, nil stamps.
  sql::DefineTableStatement def;
  def.name = std::string(tb);
  return create(cache_, self(), ref, k::database::tb::encode(ns, db, tb), std::move(def));
}

Result<Shared<sql::DefineNamespaceStatement>> Catalogue::ensure_ns(Name ns, bool strict) {
  return fetch_or_create_ns(ns, strict, false);
}
Result<Shared<sql::DefineDatabaseStatement>> Catalogue::ensure_db(Name ns, Name db, bool strict) {
  return fetch_or_create_db(ns, db, strict, false);
}
Result<Shared<sql::DefineTableStatement>> Catalogue::ensure_tb(Name ns, Name db, Name tb, bool strict) {
  return fetch_or_create_tb(ns, db, tb, strict, false);
}
Result<Shared<sql::DefineTableStatement>> Catalogue::ensure_tb_for_document(Name ns, Name db, Name tb, bool strict) {
  return fetch_or_create_tb(ns, db, tb, strict, true);
}

Result<void> Catalogue::check_ns_db_tb(Name ns, Name db, Name tb, bool strict) {
  if (!strict) return {};
  auto t = get_tb(ns, db, tb);
  if (t) return {};
  if (!t.error().is(err::Kind::TbNotFound)) return fail(std::move(t.error()));
  auto d = get_db(ns, db);
  if (d) return fail(std::move(t.error()));
  if (!d.error().is(err::Kind::DbNotFound)) return fail(std::move(d.error()));
  auto n = get_ns(ns);
  if (n) return fail(std::move(d.error()));
  return fail(std::move(n.error()));
}

Result<void> renew_table_marker(Transaction& tx, std::string_view ns, std::string_view db, std::string_view tb,
                                TableMarker marker) {
  auto def = tx.get_tb(ns, db, tb);
  if (!def) return fail(std::move(def.error()));
  sql::DefineTableStatement next = **def;
  next.*marker = base::uuid::Uuid::new_v7();
  return tx.set(k::database::tb::encode(ns, db, tb), next);
}

}  // namespace engine::kvs
