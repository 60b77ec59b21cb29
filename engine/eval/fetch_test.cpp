/*
 * Checks store reads and FETCH against a small graph of people, posts and edges in a RocksDB
 * database in a scratch directory. Store writes the records and edge keys into one open
 * transaction, and the context built at the end of its constructor reads through that same
 * transaction. Store::get reads a path from a start value, Store::fetched changes a value by
 * FETCH, and both give text that is compared with a table. Each test makes its own Store, so
 * changes in one do not reach another.
 */
#include "engine/eval/fetch.h"

#include <gtest/gtest.h>

#include "engine/eval/clauses_test_env.h"
#include "engine/eval/path_env.h"
#include "engine/eval/project.h"
#include "engine/key/thing.h"
#include "engine/kvs/rocksdb/datastore.h"
#include "engine/kvs/rocksdb/test_support.h"
#include "engine/kvs/rocksdb/transaction.h"
#include "engine/kvs/tx/transaction.h"

namespace engine::eval {
namespace {

using namespace clause_testing;
using kvs::rocksdb::RocksdbDatastore;
using kvs::rocksdb::test::TempDir;
using sql::Part;
using sql::Thing;

// The parts of a path text written after a value: ".a", "->b", "[0]".
std::vector<Part> path(std::string_view text) {
  if (text.empty()) return {};
  // The parser wants an idiom with a head, so an `x` is put in front and its part is removed again
  // below. For ".a" the parser sees "x.a" and one part is left.
  auto i = syn::idiom("x" + std::string(text));
  if (!i) {
    // Marks the test as failed but lets it run on with an empty path, since this function has to
    // return a value.
    ADD_FAILURE() << text << ": " << i.error().message();
    return {};
  }
  std::vector<Part> p = std::move(i->parts);
  p.erase(p.begin());
  return p;
}

// A store in a scratch directory: people who like posts and know each
// other, written with the record and edge keys, in one open transaction.
struct Store {
  // Members are destroyed from the last to the first: the context and transaction go before the
  // database, and the database before its directory. Moving them around would break that order.
  TempDir dir;
  RocksdbDatastore ds = *RocksdbDatastore::open(dir / "db");
  std::shared_ptr<kvs::Transaction> tx = std::make_shared<kvs::Transaction>(kvs::Transactor(ds.transaction(true, false)));
  Query q;
  ctx::ContextPtr ctx;

  Store() {
    record("person:1", "{name: 'Ann', age: 30}");
    record("person:2", "{name: 'Bob', age: 20}");
    record("person:3", "{name: 'Cy', age: 40}");
    record("post:1", "{title: 'p1'}");
    record("post:2", "{title: 'p2'}");
    record("post:3", "{title: 'p3'}");
    // The weights 1, 5, 3 do not follow the key order of the edges, so an ORDER BY w gives a
    // different list from a plain read.
    relate("person:1", "likes:1", "post:1", 1);
    relate("person:1", "likes:2", "post:2", 5);
    relate("person:1", "likes:3", "post:3", 3);
    relate("person:2", "likes:4", "post:1", 2);
    relate("person:1", "knows:1", "person:2", 0);
    // An edge whose far record is gone reads as no record.
    edge("person:3", sql::Dir::Out, "likes:9");
    ctx::Context c = ctx::Context::background();
    // Evaluator and transaction have to be set before the context is frozen and shared.
    c.set_evaluator(q.evaluator);
    c.set_transaction(tx);
    ctx = ctx::Context::freeze(std::move(c));
  }

  void record(const char* id, const char* value) {
    const Thing t = val(id).get<Thing>();
    Value v = val(value);
    // The id is stored inside the record as well as in the key, because a graph path that ends on
    // a step reads the id from the record.
    v.as_object().insert_or_assign("id", Value(t));
    // ASSERT_TRUE leaves only this helper, which must return void for it; the constructor goes on
    // with the next record.
    ASSERT_TRUE(tx->set(key::thing::encode("ns", "db", t.tb, t.id), v));
  }
  void edge(const char* from, sql::Dir dir, const char* to) {
    const Thing f = val(from).get<Thing>();
    const Thing t = val(to).get<Thing>();
    // All the information of an edge is in its key, so the value is empty.
    ASSERT_TRUE(tx->set(key::graph::encode(key::graph::make("ns", "db", f.tb, f.id, dir, t)), kvs::Val{}));
  }
  void relate(const char* from, const char* via, const char* to, int w) {
    record(via, ("{in: " + std::string(from) + ", out: " + to + ", w: " + std::to_string(w) + "}").c_str());
    // A link is two hops, from person to edge record to post, and each hop has a key at both ends.
    // ->likes->post follows the Out keys of the person and then of the edge record, while
    // <-likes<-person follows the In keys back. Without one of the four, a path in one direction
    // would come up short.
    edge(from, sql::Dir::Out, via);
    edge(via, sql::Dir::In, from);
    edge(via, sql::Dir::Out, to);
    edge(to, sql::Dir::In, via);
  }

  std::string get(const char* start, const char* p) {
    ContextPathEnv env(ctx, q.opt);
    return text(sql::path_ops::get(val(start), env, nullptr, path(p)));
  }
  std::string fetched(const char* value, const char* p) {
    ContextPathEnv env(ctx, q.opt);
    Value v = val(value);
    // FETCH changes `v` itself, so success prints the changed value. After a failure just the
    // message is printed, and replacements made before it are not seen here.
    auto r = eval::fetch(env, ctx, q.opt, v, path(p));
    return r ? v.to_string() : "error: " + r.error().message();
  }
};

struct FetchCase {
  const char* start;
  const char* path;
  const char* expected;  // a value text, or "error: " and the message
};

// Error texts are compared as written; value texts go through canon first.
std::string expect(const char* t) {
  const std::string s = t;
  return s.starts_with("error: ") ? s : canon(s);
}

constexpr const char* kAnn = "{age: 30, id: person:1, name: 'Ann'}";

TEST(StoreReads, RecordIdsReadTheirRecords) {
  Store s;
  // person:1>..3 leaves out its start, so Bob is the first record, and person:3>.. finds nothing
  // after Cy. person:2..=2 includes its end and finds Bob. A missing record and a generated id
  // both read as NONE.
  const FetchCase cases[] = {
      {"person:1", ".name", "'Ann'"},
      {"person:1", ".*", kAnn},
      {"person:1", ".id", "person:1"},
      {"person:9", ".name", "NONE"},
      {"person:9", ".*", "NONE"},
      {"[person:1, person:2]", ".name", "['Ann', 'Bob']"},
      {"{p: person:2}", ".p.age", "20"},
      {"likes:1", ".out.title", "'p1'"},
      // A key range reads its first record.
      {"person:1..3", ".name", "'Ann'"},
      {"person:1>..3", ".name", "'Bob'"},
      {"person:2..=2", ".name", "'Bob'"},
      {"person:3>..", ".name", "NONE"},
      {"person:..", ".name", "'Ann'"},
      {"person:rand()", ".name", "NONE"},
  };
  for (const auto& c : cases) EXPECT_EQ(s.get(c.start, c.path), expect(c.expected)) << c.start << c.path;
}

// record::exists reads the record through the statement's transaction.
TEST(StoreReads, RecordExistsAsksTheStore) {
  Store s;
  auto exists = [&](const char* call) { return text(compute(val(call), s.ctx, s.q.opt, nullptr)); };
  EXPECT_EQ(exists("record::exists(person:1)"), "true");
  EXPECT_EQ(exists("person:2.exists()"), "true");
  EXPECT_EQ(exists("record::exists(likes:1)"), "true");
  EXPECT_EQ(exists("record::exists(person:9)"), "false");
  EXPECT_EQ(exists("record::exists(ghost:1)"), "false");
  const Thing gone = val("person:1").get<Thing>();
  // Deletes through the same open transaction, after the record has already been found there once.
  // The next call has to see the deletion and not an earlier answer.
  ASSERT_TRUE(s.tx->del(key::thing::encode("ns", "db", gone.tb, gone.id)));
  EXPECT_EQ(exists("record::exists(person:1)"), "false");
}

TEST(StoreReads, GraphStepsReadTheEdges) {
  Store s;
  // ->? lists knows before likes by key, while ->(likes, knows) keeps the written order. Ordered
  // by w the edges are likes:1, likes:3, likes:2, so LIMIT 2 gives posts 1 and 3. ->likes->person
  // is empty because the edges lead out to posts, and person:3 has an edge key but no record
  // behind it.
  const FetchCase cases[] = {
      {"person:1", "->likes", "[likes:1, likes:2, likes:3]"},
      {"person:1", "->likes->post", "[post:1, post:2, post:3]"},
      {"person:1", "->likes->post.title", "['p1', 'p2', 'p3']"},
      {"person:1", "->likes.w", "[1, 5, 3]"},
      {"post:1", "<-likes<-person", "[person:1, person:2]"},
      {"post:1", "<-likes<-person.name", "['Ann', 'Bob']"},
      {"person:1", "->?", "[knows:1, likes:1, likes:2, likes:3]"},
      {"person:1", "->(likes, knows)", "[likes:1, likes:2, likes:3, knows:1]"},
      {"person:2", "<->knows", "[knows:1]"},
      {"person:2", "<->?", "[knows:1, likes:4]"},
      {"person:1", "->likes->person", "[]"},
      {"person:9", "->likes", "[]"},
      {"person:3", "->likes", "[]"},
      {"person:1", "->knows->person->likes->post", "[post:1]"},
      // A graph part's own clauses.
      {"person:1", "->(likes WHERE w > 2)->post", "[post:2, post:3]"},
      {"person:1", "->(likes ORDER BY w DESC)->post", "[post:2, post:3, post:1]"},
      {"person:1", "->(likes ORDER BY w LIMIT 2)->post", "[post:1, post:3]"},
      {"person:1", "->(likes ORDER BY w LIMIT 1 START 1)->post", "[post:3]"},
      {"person:1", "->(likes START 5)", "[]"},
      {"person:1", "->(likes LIMIT -1)", "error: Found -1 but the LIMIT clause must evaluate to a positive integer"},
  };
  for (const auto& c : cases) EXPECT_EQ(s.get(c.start, c.path), expect(c.expected)) << c.start << c.path;
}

TEST(StoreReads, EdgesValuesAndScope) {
  Store s;
  ContextPathEnv env(s.ctx, s.q.opt);
  const sql::Edges e{sql::Dir::Out, val("person:1").get<Thing>(), {sql::Table{"likes"}}};
  EXPECT_EQ(text(read_edges(env, s.ctx, s.q.opt, e, path(".w"))), canon("[1, 5, 3]"));
  // An empty path gives the whole edge records, so it is enough to see a list that opens with an
  // object.
  EXPECT_EQ(text(read_edges(env, s.ctx, s.q.opt, e, path(""))).substr(0, 2), "[{");
  // Reads need a namespace, a database and a transaction.
  ctx::Options no_db = s.q.opt;
  no_db.db.reset();
  // A path read takes its options from the environment, so a second one is needed here.
  // read_record below gets the options as an argument and can keep the first.
  ContextPathEnv env2(s.ctx, no_db);
  EXPECT_EQ(text(sql::path_ops::get(val("person:1"), env2, nullptr, path(".name"))),
            "error: Specify a database to use");
  ctx::Options no_ns = s.q.opt;
  no_ns.ns.reset();
  EXPECT_EQ(text(read_record(env, s.ctx, no_ns, val("person:1").get<Thing>(), path(".name"))),
            "error: Specify a namespace to use");
  // This context has no transaction set. Only the beginning of the message is compared.
  const auto bare = s.q.context();
  EXPECT_TRUE(text(read_record(env, bare, s.q.opt, val("person:1").get<Thing>(), path(".name")))
                  .starts_with("error: The database encountered unreachable logic"));
}

TEST(Fetch, RecordIdsBecomeTheirRecords) {
  Store s;
  const std::string ann = kAnn;
  const std::string bob = "{age: 20, id: person:2, name: 'Bob'}";
  // Hides the outer FetchCase: the expected texts here are joined from pieces at run time, so they
  // need a std::string that owns them.
  struct FetchCase {
    const char* start;
    const char* path;
    std::string expected;
  };
  // `.*` at the end leaves the object alone, while `.*.a` goes into each value. `.{a, b}` fetches
  // two fields and leaves c as an id. An index or field that is not there changes nothing, but the
  // computed key [(1)] on an object is an error.
  const FetchCase cases[] = {
      {"person:1", "", kAnn},
      {"person:9", "", "NONE"},
      {"[person:1, person:9]", "", ("[" + ann + ", NONE]")},
      {"'person:1'", "", "'person:1'"},
      {"{a: person:1, b: 2}", ".a", ("{a: " + ann + ", b: 2}")},
      {"{a: [person:1, [person:2]]}", ".a", ("{a: [" + ann + ", [" + bob + "]]}")},
      // The record replaces the id; what follows is not walked.
      {"{a: person:1}", ".a.name", ("{a: " + ann + "}")},
      {"{a: person:1}", ".missing", "{a: person:1}"},
      {"{a: []}", ".a[0]", "{a: []}"},
      {"[]", "[0]", "[]"},
      {"[person:1, person:2]", "[1]", ("[person:1, " + bob + "]")},
      {"[person:1, person:2]", "[-1]", "[person:1, person:2]"},
      {"[person:1, person:2]", "[*]", ("[" + ann + ", " + bob + "]")},
      {"{a: person:1, b: person:2}", ".*", "{a: person:1, b: person:2}"},
      {"{x: {a: person:1}, y: {a: person:2}}", ".*.a", ("{x: {a: " + ann + "}, y: {a: " + bob + "}}")},
      {"{a: person:1, b: person:2, c: person:3}", ".{a, b}", ("{a: " + ann + ", b: " + bob + ", c: person:3}")},
      {"[{p: person:1}, {p: person:2, skip: true}]", "[WHERE !skip].p",
       ("[{p: " + ann + "}, {p: person:2, skip: true}]")},
      {"{a: person:1}", ".a->likes->post", "{a: [post:1, post:2, post:3]}"},
      {"{a: person:1}", ".a->(likes WHERE w > 2)", "{a: [{id: likes:2, in: person:1, out: post:2, w: 5}, {id: likes:3, in: person:1, out: post:3, w: 3}]}"},
      {"{a: {b: person:1}}", "[1]", "{a: {b: person:1}}"},
      {"{a: person:1}", "[('a')]", ("{a: " + ann + "}")},
      {"{a: person:1}", "[(1)]", "error: Expected a string but found 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(s.fetched(c.start, c.path), expect(c.expected.c_str())) << c.start << c.path;
}

// A path with aliased graph steps yields each step's value and its end.
TEST(Fetch, ProjectionOfAliasedGraphSteps) {
  Store s;
  const auto project = [&](const char* fields) -> Result<Value> {
    // The statement is parsed for its field list only; FROM person is not run, and person:1 is
    // supplied as the current document below.
    const sql::SelectStatement sel = select(std::string("SELECT ") + fields + " FROM person");
    ContextPathEnv env(s.ctx, s.q.opt);
    // Reads the whole record, so the projection starts from the same data a SELECT of person:1
    // would see.
    const Value rec = TRY(sql::path_ops::get(val("person:1"), env, nullptr, path(".*")));
    const Doc doc{rec, val("person:1").get<Thing>()};
    return compute_fields(sel.expr, s.ctx, s.q.opt, &doc, false);
  };
  // The alias inside the path writes the value at that step into its own field, next to the field
  // for the end of the path.
  EXPECT_EQ(text(project("->likes->(post AS liked) AS l")),
            canon("{l: [post:1, post:2, post:3], liked: [post:1, post:2, post:3]}"));
  // `liked` holds the posts at the middle step while `l` goes on. post:1 leads back to person:1
  // and person:2, post:2 and post:3 each to person:1, so person:1 appears three times; repeats are
  // kept.
  EXPECT_EQ(text(project("->likes->(post AS liked)<-likes<-person AS l")),
            canon("{l: [person:1, person:2, person:1, person:1], liked: [post:1, post:2, post:3]}"));
  // The VALUE form still writes every value into the output.
  EXPECT_EQ(text(project("VALUE ->likes->(post AS liked) AS l")),
            canon("{l: [post:1, post:2, post:3], liked: [post:1, post:2, post:3]}"));
}

}  // namespace
}  // namespace engine::eval
