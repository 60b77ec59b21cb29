// Runs queries on a store for the differential tests, one query per line of
// stdin, with namespace and database test selected; prints one line per
// response: "ok " and the value's text, or "error " and the message. The
// store is closed before it exits, so ldb can read it.
//   query_lines_driver DIR
#include <iostream>
#include <string>

#include "engine/dbs/executor.h"
#include "engine/ds/datastore.h"
#include "engine/sql/value.h"
#include "engine/syn/query.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: query_lines_driver DIR\n";
    return 1;
  }
  auto ds = engine::ds::Datastore::open(argv[1]);
  if (!ds || !(*ds)->check_storage_version() || !(*ds)->join_cluster()) {
    std::cerr << "the store does not open\n";
    return 1;
  }
  engine::ctx::Session s;
  s.ns = "test";
  s.db = "test";
  std::string line;
  while (std::getline(std::cin, line)) {
    auto q = engine::syn::parse(line);
    if (!q) {
      std::cout << "error " << q.error().message() << std::endl;
      continue;
    }
    auto rs = (*ds)->process(std::move(*q), s, nullptr);
    if (!rs) {
      std::cout << "error " << rs.error().message() << std::endl;
      continue;
    }
    for (const auto& r : *rs)
      std::cout << (r.result ? "ok " + r.result->to_string() : "error " + r.result.error().message()) << std::endl;
  }
  return 0;
}
