// A long scan of a SELECT free of effects runs its records on the worker
// pool and hands them on in scan order; each statement here must answer
// byte for byte as it does with every record run on the statement's own
// thread. The stores hold a few thousand records, well past what the
// statement's thread runs before it hands over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ds/datastore.h"
#include "engine/kvs/rocksdb/test_support.h"
#include "engine/syn/query.h"

namespace engine::dbs::iter {
namespace {

using Lines = std::vector<std::string>;

struct Engine {
  kvs::rocksdb::test::TempDir dir;
  std::unique_ptr<ds::Datastore> ds;
  ctx::Session session;

  Engine() {
    auto r = ds::Datastore::open(dir / "db");
    EXPECT_TRUE(r) << r.error().message();
    if (!r) return;
    ds = std::move(*r);
    EXPECT_TRUE(ds->check_storage_version());
    EXPECT_TRUE(ds->join_cluster());
    session.ns = "test";
    session.db = "test";
  }
  // The pool's scan order on or off for what runs next.
  void pooled(bool on) {
    ds->set_fast_paths(ctx::FastPaths{on ? 0u : static_cast<ctx::FastPaths::Mask>(ctx::FastPath::ScanOrder)});
  }
  Lines run(const std::string& text) {
    auto q = syn::parse(text);
    EXPECT_TRUE(q) << text;
    if (!q) return {};
    auto rs = ds->process(std::move(*q), session, nullptr);
    if (!rs) return {"failed: " + rs.error().message()};
    Lines out;
    for (const auto& r : *rs) out.push_back(r.result ? r.result->to_string() : "error: " + r.result.error().message());
    return out;
  }
};

// Statements run with the pool's scan order switched off, then on.
struct Both {
  Lines sequential, pooled;
};
Both both(Engine& e, const std::string& text) {
  Both b;
  e.pooled(false);
  b.sequential = e.run(text);
  e.pooled(true);
  b.pooled = e.run(text);
  return b;
}

// Records t:1 .. t:3000 in key order; `s` repeats every 13 records, `g`
// every 7, so that orders have many ties; `link` points at another record.
constexpr const char* kFill =
    "DEFINE ANALYZER words TOKENIZERS blank FILTERS lowercase;"
    "DEFINE INDEX ts ON t FIELDS s SEARCH ANALYZER words BM25 HIGHLIGHTS;"
    "FOR $i IN 1..=3000 { CREATE type::thing('t', $i) SET n = $i, g = $i % 7, s = 'word' + <string> ($i % 13) + "
    "IF $i % 5 = 0 { ' extra words here' } ELSE { '' }, tags = [$i % 3, $i % 4], link = type::thing('t', 3001 - $i) };";

TEST(ScanOrder, AnswersAsTheSequentialRun) {
  Engine e;
  ASSERT_EQ(e.run(kFill).back(), "NONE");
  const char* statements[] = {
      "SELECT * FROM t",
      "SELECT VALUE n FROM t",
      // Ties in ORDER keep the scan's order.
      "SELECT n, g FROM t ORDER BY g",
      "SELECT n, s, g FROM t ORDER BY s DESC, g",
      "SELECT n FROM t WHERE g = 3 LIMIT 40 START 7",
      "SELECT n, g FROM t ORDER BY g LIMIT 30 START 100",
      "SELECT g, count() AS c, math::sum(n) AS total, array::group(tags) AS tags FROM t GROUP BY g",
      "SELECT n, tags FROM t WHERE n > 2900 SPLIT tags",
      "SELECT n, link.n AS back, link.link.s AS again FROM t",
      "SELECT n, link FROM t WHERE n % 400 = 0 FETCH link",
      "SELECT * FROM t:200..2600",
      "SELECT n FROM t:2500.. WHERE g = 1",
      // The shape of a snippet search: ranked matches, two similarities, a
      // highlight, and every record on the empty text.
      "LET $q = 'word5'; SELECT *, search::score(0) AS score_s, string::similarity::jaro(s, $q) AS fuzzy, "
      "search::highlight('<b>', '</b>', 0) AS s FROM t WHERE $q = '' OR (s @0@ $q OR "
      "string::similarity::jaro(s, $q) > 0.69) ORDER BY score DESC, fuzzy DESC",
      "LET $q = ''; SELECT *, search::score(0) AS score_s, string::similarity::jaro(s, $q) AS fuzzy FROM t "
      "WHERE $q = '' OR s @0@ $q ORDER BY score DESC, fuzzy DESC",
      // Closures and subqueries that only read.
      "SELECT n, array::map(tags, |$v| $v * n) AS m, (SELECT VALUE n FROM t:1..4) AS few FROM t WHERE n % 50 = 1",
      // The first error in scan order ends the statement, whichever record
      // a worker met first.
      "SELECT { IF n = 1700 OR n = 2900 { THROW 'stopped at ' + <string> n }; RETURN n } AS v FROM t",
      "SELECT n, <int> (IF n = 2222 { 'x' } ELSE { n }) AS m FROM t",
      "SELECT * FROM t TIMEOUT 1ms",
  };
  for (const char* s : statements) {
    const Both b = both(e, s);
    EXPECT_EQ(b.pooled, b.sequential) << s;
  }
}

// A stored future whose block writes runs on the statement's own thread,
// once per record and in scan order: each future's value is its place among
// the futures, and the counter ends at their number. Records after the
// first future read the counter as the futures before them left it, though
// the pool may have run them before that future ran (the WHERE only costs,
// so that the pool runs ahead).
TEST(ScanOrder, AStoredFutureWithAnEffectRunsOnceInOrder) {
  const std::string fill =
      "FOR $i IN 1..=3000 { CREATE type::thing('u', $i) SET n = $i, f = IF $i % 1000 = 500 { <future> { (UPSERT "
      "counter:c SET v += 1 RETURN VALUE v)[0] } } ELSE { $i } RETURN NONE };";
  const std::string read =
      "BEGIN; SELECT VALUE [n, f, (SELECT VALUE v FROM counter:c)[0]] FROM u WHERE array::len(array::range(0, "
      "3000)) > 0; COMMIT; SELECT VALUE v FROM counter:c;";
  std::string want = "[";
  for (int n = 1, futures = 0; n <= 3000; ++n) {
    if (n % 1000 == 500) ++futures;
    const std::string seen = futures == 0 ? "NONE" : std::to_string(futures);
    want += (want.size() > 1 ? ", [" : "[") + std::to_string(n) + ", " +
            (n % 1000 == 500 ? std::to_string(futures) : std::to_string(n)) + ", " + seen + "]";
  }
  want += "]";
  Lines got[2];
  for (int pooled = 0; pooled < 2; ++pooled) {
    Engine e;
    ASSERT_EQ(e.run(fill).back(), "NONE");
    e.pooled(pooled == 1);
    got[pooled] = e.run(read);
  }
  EXPECT_EQ(got[1], got[0]);
  ASSERT_EQ(got[1].size(), 2u);
  EXPECT_EQ(got[1][0], want);
  EXPECT_EQ(got[1][1], "[3]");
}

}  // namespace
}  // namespace engine::dbs::iter
