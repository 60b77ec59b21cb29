// Prints the users a fresh store holds after one of two start-ups, for the
// Argon2 oracle: one line per user, "level name hash code", root users
// first, then those of namespace test and of database test.
//   user_driver query TEXT [USER PASS]
//                                   runs TEXT with test/test selected, then
//                                   creates the initial root user if given
//   user_driver initial USER PASS [USER PASS]...
//                                   creates the initial root user with each
//                                   pair in turn
#include <stdlib.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/dbs/executor.h"
#include "engine/ds/datastore.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/statement/define.h"
#include "engine/syn/query.h"

namespace {

int die(const std::string& what) {
  std::cerr << what << "\n";
  return 1;
}

void print(const char* level, const engine::kvs::List<engine::sql::DefineUserStatement>& users) {
  for (const auto& u : *users) std::cout << level << ' ' << u.name << ' ' << u.hash << ' ' << u.code << '\n';
}

int run(engine::ds::Datastore& ds, int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "query" && (argc == 3 || argc == 5)) {
    auto q = engine::syn::parse(argv[2]);
    if (!q) return die(q.error().message());
    engine::ctx::Session s;
    s.ns = "test";
    s.db = "test";
    auto rs = ds.process(std::move(*q), s, nullptr);
    if (!rs) return die(rs.error().message());
    for (const auto& r : *rs)
      if (!r.result) return die(r.result.error().message());
    if (argc == 5)
      if (auto r = ds.create_initial_root_user(argv[3], argv[4]); !r) return die(r.error().message());
  } else if (mode == "initial" && argc >= 4 && argc % 2 == 0) {
    for (int i = 2; i + 1 < argc; i += 2)
      if (auto r = ds.create_initial_root_user(argv[i], argv[i + 1]); !r) return die(r.error().message());
  } else {
    return die("usage: user_driver query TEXT [USER PASS] | initial USER PASS [USER PASS]...");
  }
  auto tx = ds.transaction(engine::kvs::TransactionType::Read, engine::kvs::LockType::Optimistic);
  if (!tx) return die(tx.error().message());
  auto root = (*tx)->all_root_users();
  auto ns = (*tx)->all_ns_users("test");
  auto db = (*tx)->all_db_users("test", "test");
  if (!root || !ns || !db) return die("the users do not read back");
  print("root", *root);
  print("ns", *ns);
  print("db", *db);
  (void)(*tx)->cancel();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = (std::filesystem::temp_directory_path() / "user_driver.XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return die("cannot make a temporary directory");
  int rc = 1;
  {
    auto ds = engine::ds::Datastore::open(dir + "/db");
    if (!ds) {
      rc = die(ds.error().message());
    } else if (auto v = (*ds)->check_storage_version(); !v) {
      rc = die(v.error().message());
    } else if (auto j = (*ds)->join_cluster(); !j) {
      rc = die(j.error().message());
    } else {
      rc = run(**ds, argc, argv);
      (void)(*ds)->stop();
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return rc;
}
