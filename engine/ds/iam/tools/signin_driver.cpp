// Signs in and verifies tokens on a scratch store for the PyJWT oracle, one
// command per line of stdin, with namespace and database test selected:
//   query TEXT            each response: "ok VALUE" or "error MESSAGE"
//   signin CREDENTIALS    "token TOKEN" or "error MESSAGE"
//   verify TOKEN          "ok ACTOR" or "error MESSAGE"
//   code USER             the token secret of database user USER
//   signin_driver DIR
#include <iostream>
#include <string>

#include "engine/dbs/executor.h"
#include "engine/ds/datastore.h"
#include "engine/ds/iam/signin.h"
#include "engine/ds/iam/verify.h"
#include "engine/iam/entities.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/value.h"
#include "engine/syn/expr.h"
#include "engine/syn/query.h"

namespace ds = engine::ds;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: signin_driver DIR\n";
    return 1;
  }
  auto store = ds::Datastore::open(argv[1]);
  if (!store || !(*store)->check_storage_version() || !(*store)->join_cluster()) {
    std::cerr << "the store does not open\n";
    return 1;
  }
  const ds::Datastore& d = **store;
  engine::ctx::Session s;
  s.ns = "test";
  s.db = "test";
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto sp = line.find(' ');
    const std::string cmd = line.substr(0, sp), arg = sp == std::string::npos ? "" : line.substr(sp + 1);
    if (cmd == "query") {
      auto q = engine::syn::parse(arg);
      if (!q) {
        std::cout << "error " << q.error().message() << std::endl;
        continue;
      }
      auto rs = d.process(std::move(*q), s, nullptr);
      if (!rs) std::cout << "error " << rs.error().message() << std::endl;
      else
        for (const auto& r : *rs)
          std::cout << (r.result ? "ok " + r.result->to_string() : "error " + r.result.error().message()) << std::endl;
    } else if (cmd == "signin") {
      auto c = engine::syn::value(arg);
      if (!c || !c->is_object()) {
        std::cout << "error unreadable credentials" << std::endl;
        continue;
      }
      engine::ctx::Session as;
      auto t = ds::iam::signin(d, as, std::move(c->as_object()));
      std::cout << (t ? "token " + *t : "error " + t.error().message()) << std::endl;
    } else if (cmd == "verify") {
      engine::ctx::Session as;
      auto r = ds::iam::verify_token(d, as, arg);
      std::cout << (r ? "ok " + engine::iam::display(as.auth->actor) : "error " + r.error().message()) << std::endl;
    } else if (cmd == "code") {
      auto tx = d.transaction(engine::kvs::TransactionType::Read, engine::kvs::LockType::Optimistic);
      auto u = tx ? (*tx)->get_db_user("test", "test", arg) : decltype((*tx)->get_db_user("", "", ""))();
      if (tx) (void)(*tx)->cancel();
      std::cout << (u ? "code " + (*u)->code : "error no such user") << std::endl;
    } else {
      std::cout << "error unknown command" << std::endl;
    }
  }
  return 0;
}
