// Listings of every catalogue object of one kind in one scope.
#include "engine/key/catalogue.h"
#include "engine/kvs/tx/catalogue_detail.h"

namespace engine::kvs {

using namespace catalogue_detail;
namespace k = key;

// The scope names are both the cache key's names and the bounds' arguments.
#define PINEBOX_LIST_(T, fn, kind, mod, ...)                                                          \
  listing<T>(cache_, self(), CacheKeyRef{KeyKind::kind, {__VA_ARGS__}}, k::mod::prefix(__VA_ARGS__), \
             k::mod::suffix(__VA_ARGS__), version, &Entry::fn, &Entry::try_into_##fn)

// The macro picks up a variable called version from the enclosing function, so one has to be in
// scope; left empty here, it makes getr read without a version. With no scope names after the
// module, the cache key's name list is empty and prefix() and suffix() are called without
// arguments.
Result<List<sql::DefineUserStatement>> Catalogue::all_root_users() {
  Version version;
  return PINEBOX_LIST_(sql::DefineUserStatement, rus, Rus, root::us);
}
Result<List<sql::DefineAccessStatement>> Catalogue::all_root_accesses() {
  Version version;
  return PINEBOX_LIST_(sql::DefineAccessStatement, ras, Ras, root::ac);
}
Result<List<sql::DefineNamespaceStatement>> Catalogue::all_ns() {
  Version version;
  return PINEBOX_LIST_(sql::DefineNamespaceStatement, nss, Nss, root::ns);
}
// For ns = "n", a miss reads from namespace_::us::prefix("n") to namespace_::us::suffix("n") and
// caches the decoded vector under KeyKind::Nus with the names {"n"}. The nus argument turns into
// both Entry::nus and Entry::try_into_nus, so it has to name the same kind as Nus.
Result<List<sql::DefineUserStatement>> Catalogue::all_ns_users(Name ns) {
  Version version;
  return PINEBOX_LIST_(sql::DefineUserStatement, nus, Nus, namespace_::us, ns);
}
Result<List<sql::DefineAccessStatement>> Catalogue::all_ns_accesses(Name ns) {
  Version version;
  return PINEBOX_LIST_(sql::DefineAccessStatement, nas, Nas, namespace_::ac, ns);
}
// The namespace itself is not looked up, so one that was never defined gives an empty list here,
// not NsNotFound.
Result<List<sql::DefineDatabaseStatement>> Catalogue::all_db(Name ns) {
  Version version;
  return PINEBOX_LIST_(sql::DefineDatabaseStatement, dbs, Dbs, namespace_::db, ns);
}
Result<List<sql::DefineUserStatement>> Catalogue::all_db_users(Name ns, Name db) {
  Version version;
  return PINEBOX_LIST_(sql::DefineUserStatement, dus, Dus, database::us, ns, db);
}
Result<List<sql::DefineAccessStatement>> Catalogue::all_db_accesses(Name ns, Name db) {
  Version version;
  return PINEBOX_LIST_(sql::DefineAccessStatement, das, Das, database::ac, ns, db);
}
Result<List<sql::DefineAnalyzerStatement>> Catalogue::all_db_analyzers(Name ns, Name db) {
  Version version;
  return PINEBOX_LIST_(sql::DefineAnalyzerStatement, azs, Azs, database::az, ns, db);
}
Result<List<sql::DefineFunctionStatement>> Catalogue::all_db_functions(Name ns, Name db) {
  Version version;
  return PINEBOX_LIST_(sql::DefineFunctionStatement, fcs, Fcs, database::fc, ns, db);
}
Result<List<sql::DefineParamStatement>> Catalogue::all_db_params(Name ns, Name db) {
  Version version;
  return PINEBOX_LIST_(sql::DefineParamStatement, pas, Pas, database::pa, ns, db);
}
Result<List<sql::DefineModelStatement>> Catalogue::all_db_models(Name ns, Name db) {
  Version version;
  return PINEBOX_LIST_(sql::DefineModelStatement, mls, Mls, database::ml, ns, db);
}
Result<List<sql::DefineConfigStatement>> Catalogue::all_db_configs(Name ns, Name db) {
  Version version;
  return PINEBOX_LIST_(sql::DefineConfigStatement, cgs, Cgs, database::cg, ns, db);
}
// The parameter has to keep the name version, because the macro finds it by that name.
Result<List<sql::DefineTableStatement>> Catalogue::all_tb(Name ns, Name db, Version version) {
  return PINEBOX_LIST_(sql::DefineTableStatement, tbs, Tbs, database::tb, ns, db);
}
Result<List<sql::DefineEventStatement>> Catalogue::all_tb_events(Name ns, Name db, Name tb) {
  Version version;
  return PINEBOX_LIST_(sql::DefineEventStatement, evs, Evs, table::ev, ns, db, tb);
}
Result<List<sql::DefineFieldStatement>> Catalogue::all_tb_fields(Name ns, Name db, Name tb, Version version) {
  return PINEBOX_LIST_(sql::DefineFieldStatement, fds, Fds, table::fd, ns, db, tb);
}
Result<List<sql::DefineIndexStatement>> Catalogue::all_tb_indexes(Name ns, Name db, Name tb) {
  Version version;
  return PINEBOX_LIST_(sql::DefineIndexStatement, ixs, Ixs, table::ix, ns, db, tb);
}
// The values in the table::ft range decode as whole table definitions, so a view's definition
// comes back without a second read under its own database::tb key.
Result<List<sql::DefineTableStatement>> Catalogue::all_tb_views(Name ns, Name db, Name tb) {
  Version version;
  return PINEBOX_LIST_(sql::DefineTableStatement, fts, Fts, table::ft, ns, db, tb);
}
Result<List<sql::LiveStatement>> Catalogue::all_tb_lives(Name ns, Name db, Name tb) {
  Version version;
  return PINEBOX_LIST_(sql::LiveStatement, lvs, Lvs, table::lq, ns, db, tb);
}

#undef PINEBOX_LIST_

// Needs the table definitions still in place: once they are gone from the store and no list is
// cached, the walk finds nothing and reports success. It deletes no definition itself; that is
// left to the caller and to table_removed.
Result<void> database_removed(Transaction& tx, std::string_view ns, std::string_view db,
                              const TableRemoved& table_removed) {
  auto tables = tx.all_tb(ns, db);
  if (!tables) return fail(std::move(tables.error()));
  // The local shared pointer keeps this list alive and unchanged whatever table_removed does to
  // the cache, and a table added during the walk is not visited. With tables a, b and c and an
  // error on b, that error is returned, c is never passed on, and what was done for a is not
  // undone here.
  for (const auto& t : **tables)
    if (auto r = table_removed(tx, ns, db, t.name); !r) return r;
  return {};
}

}  // namespace engine::kvs
