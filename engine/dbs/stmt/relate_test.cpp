/*
 * Checks which graph keys relations leave on disk by running queries through the executor and then
 * scanning the files with RocksDB's ldb tool. Store owns a temporary database and runs query texts
 * against it; ldb_edges runs the tool and decodes the keys it prints. The database has to be
 * closed with ds.reset() before a scan and opened again before more queries, so the tests
 * alternate between the two.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/dbs/executor.h"
#include "engine/key/thing.h"
#include "engine/kvs/rocksdb/datastore.h"
#include "engine/kvs/rocksdb/test_support.h"
#include "engine/kvs/rocksdb/transaction.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/ids.h"
#include "engine/syn/query.h"

namespace engine::dbs {
namespace {

using kvs::rocksdb::RocksdbDatastore;
using kvs::rocksdb::test::TempDir;

// A store that can be closed, so that RocksDB's own tool may open it.
struct Store final : kvs::TransactionStarter {
  // The order of these members matters: path is built from dir and ds from path. Destruction runs
  // the other way, so the database closes before its directory goes.
  TempDir dir;
  std::string path = dir / "db";
  std::optional<RocksdbDatastore> ds{*RocksdbDatastore::open(path)};

  // Uses ds directly, so the store must be open whenever a query runs. The lock type is ignored.
  Result<std::shared_ptr<kvs::Transaction>> transaction(kvs::TransactionType write, kvs::LockType) const override {
    return std::make_shared<kvs::Transaction>(
        kvs::Transactor(ds->transaction(write == kvs::TransactionType::Write, false)));
  }

  // Gives one string per statement, with failures as "error: ..." in their place, so a test can
  // compare a whole script at once. Each call has a new session and executor, and only the store
  // carries over.
  std::vector<std::string> run(std::string_view text) {
    auto q = syn::parse(text);
    // A parse error comes back as the single entry, which makes the caller's comparison fail with
    // the message in view.
    if (!q) return {"does not parse: " + q.error().message()};
    ctx::DatastoreParts parts;
    ctx::Session session;
    session.ns = "test";
    session.db = "test";
    ctx::Context c = *ctx::Context::for_query(parts);
    c.set_evaluator(evaluator());
    session.set_context_params(c);
    Executor ex(*this, ctx::Context::freeze(std::move(c)), ctx::Options::new_for_session({.fast_paths = ctx::FastPaths::all()}, session));
    std::vector<std::string> out;
    for (const StatementResponse& r : ex.execute(std::move(q->statements)))
      out.push_back(r.result ? r.result->to_string() : "error: " + r.result.error().message());
    return out;
  }
};

// Reads two digits per byte, so "0aff" gives 10 and 255. A last digit without a partner is
// dropped.
std::vector<std::uint8_t> unhex(std::string_view h) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(std::uint8_t(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}

// The graph keys of the closed store in the order RocksDB's ldb scans them,
// as "owner dir foreign"; every value must be empty. A missing ldb fails.
std::vector<std::string> ldb_edges(const std::string& path) {
  // Error output is merged into the pipe, so that a failing tool's own message appears in the
  // expectation below.
  std::FILE* p = ::popen(("ldb --db='" + path + "' --hex scan 2>&1").c_str(), "r");
  if (!p) {
    ADD_FAILURE() << "cannot run ldb";
    return {};
  }
  std::string text;
  char buf[512];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  EXPECT_EQ(::pclose(p), 0) << "ldb failed (Debian package rocksdb-tools): " << text;
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // The last line may lack a newline; it then runs to the end of the text and the loop stops
    // after it.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    // "0xKEY : 0xVALUE"
    std::size_t sep = line.find(" : ");
    // Lines that are not key and value pairs, such as messages from the tool, are passed over.
    if (line.rfind("0x", 0) != 0 || sep == std::string::npos) continue;
    // Cuts off the "0x" and stops at the separator: in "0x61 : 0x" the separator is at 4, so two
    // characters from position 2 give "61".
    std::vector<std::uint8_t> key = unhex(std::string_view(line).substr(2, sep - 2));
    auto g = key::graph::decode(key);
    if (!g || g->family != '~') continue;
    // An empty value prints as a bare "0x".
    EXPECT_EQ(line.substr(sep + 3), "0x") << line;
    out.push_back(sql::Thing{std::string(g->tb), g->id}.to_string() + (g->dir == sql::Dir::In ? " <- " : " -> ") +
                  sql::Thing{std::string(g->ft), g->fk}.to_string());
  }
  return out;
}

TEST(RelateStorage, LdbSeesTheFourGraphKeysOfARelation) {
  Store s;
  EXPECT_EQ(s.run("CREATE a:1, b:1; RELATE a:1->e:1->b:1 RETURN NONE"),
            (std::vector<std::string>{"[{ id: a:1 }, { id: b:1 }]", "[]"}));
  // Closing the store here lets the tool open the same files.
  s.ds.reset();
  // One relation is stored from each point of view: each end has a key towards the edge, and the
  // edge has one towards each end.
  EXPECT_EQ(ldb_edges(s.path), (std::vector<std::string>{"a:1 -> e:1", "b:1 <- e:1", "e:1 <- a:1", "e:1 -> b:1"}));
}

// A failing ENFORCED relation writes no key; deleting an end removes all
// four keys of its edges.
TEST(RelateStorage, NoKeysOutliveAFailedRelationOrADeletedEnd) {
  Store s;
  // a:1 is not created, so the first RELATE fails, yet the statements after it still run. The
  // other two relate b:1 to itself, once through the enforced table and once through f, which has
  // no definition here.
  EXPECT_EQ(s.run("DEFINE TABLE en TYPE RELATION ENFORCED; CREATE b:1; RELATE a:1->en:1->b:1; "
                  "RELATE b:1->en:2->b:1 RETURN NONE; RELATE b:1->f:1->b:1 RETURN NONE"),
            (std::vector<std::string>{"NONE", "[{ id: b:1 }]", "error: The record 'a:1' does not exist", "[]",
                                      "[]"}));
  s.ds.reset();
  // Two relations make eight keys, and none of them mentions en:1. A record related to itself
  // still gets separate incoming and outgoing keys.
  EXPECT_EQ(ldb_edges(s.path), (std::vector<std::string>{"b:1 <- en:2", "b:1 <- f:1", "b:1 -> en:2", "b:1 -> f:1",
                                                         "en:2 <- b:1", "en:2 -> b:1", "f:1 <- b:1", "f:1 -> b:1"}));
  // The same path is opened again, so the deletion works on the keys just scanned.
  s.ds.emplace(*RocksdbDatastore::open(s.path));
  EXPECT_EQ(s.run("DELETE b:1; SELECT * FROM en, f"), (std::vector<std::string>{"[]", "[]"}));
  s.ds.reset();
  // The query above shows that the edge records are gone; this scan shows that their graph keys
  // are gone as well.
  EXPECT_EQ(ldb_edges(s.path), std::vector<std::string>{});
}

}  // namespace
}  // namespace engine::dbs
