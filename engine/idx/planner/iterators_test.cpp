// The index iterators over a real store, built by hand or through an
// executor holding hand-made entries.
#include "engine/dbs/iter/processor.h"
#include "engine/idx/planner/executor.h"
#include "engine/idx/planner/query_planner.h"
#include "engine/idx/planner/planner_test_env.h"
#include "engine/key/index.h"
#include "engine/rev/stored.h"

namespace engine::idx::planner {
namespace {

using testing::PlannerEnv;

// One read transaction serves every drain of a test, so records written after it was opened need a
// new one assigned to tx. The env member comes first because the initializer of tx uses it.
struct Reader {
  PlannerEnv& env;
  std::shared_ptr<kvs::Transaction> tx = env.read();
  ctx::ContextPtr ctx = ctx::Context::freeze(ctx::Context::background());

  // The pointer returned aims at one definition but shares ownership of the whole list, so it
  // outlives the local result. An unknown name records a test failure and gives null.
  IndexDefinition index(std::string_view tb, std::string_view name) {
    auto all = tx->all_tb_indexes("test", "test", tb);
    EXPECT_TRUE(all);
    for (const sql::DefineIndexStatement& d : **all)
      if (d.name == name) return IndexDefinition(*all, &d);
    ADD_FAILURE() << "no index " << name;
    return nullptr;
  }
  IndexKeys keys(std::string_view tb, std::string_view name) { return IndexKeys{"test", "test", index(tb, name)}; }

  // Each batch as its record ids, up to and including the first empty one.
  std::vector<std::string> drain(ThingIterator& it, std::uint32_t size) {
    std::vector<std::string> out;
    // The bound ends the loop even for an iterator that never gives an empty batch; the comparison
    // then fails instead of the test hanging.
    for (int guard = 0; guard < 100; ++guard) {
      auto b = it.next_batch<ListBatch>(ctx, *tx, size);
      // An error replaces the batches gathered so far, so the mismatch printed by the caller shows
      // the message.
      if (!b) return {"error: " + b.error().message()};
      std::string s = "[";
      for (const BatchEntry& e : b->items()) s += (s.size() > 1 ? " " : "") + e.rid->to_string();
      // Pushed before the emptiness check, so a proper end shows as a final "[]" in the expected
      // lists.
      out.push_back(s + "]");
      if (b->is_empty()) break;
    }
    return out;
  }
};

using Batches = std::vector<std::string>;

// The parse result is dereferenced unchecked: the text must be a valid value.
sql::Value v(std::string_view text) { return *syn::value(text); }

IndexOption make_option(IndexReference ir, IndexOperator op) {
  return IndexOption::make(ir, nullptr, std::move(op));
}

TEST(Iterators, PlainEqualityAndUnion) {
  PlannerEnv env("DEFINE INDEX ia ON t FIELDS a;");
  std::string setup;
  for (int i = 1; i <= 7; ++i) setup += "CREATE t:" + std::to_string(i) + " SET a = 'x';";
  // An array is indexed under its elements, so t:ab has an entry under 'a' and another under 'b'.
  setup += "CREATE t:a SET a = 'a'; CREATE t:b SET a = 'b'; CREATE t:ab SET a = ['a', 'b'];";
  env.run(setup);
  Reader r{env};
  QueryExecutor exe({"t", {r.index("t", "ia")}, {IndexShape{}}});
  // Entries are numbered in the order they are added, and new_iterator takes that number: the
  // equality is 0, the union 1.
  exe.add_entry(IteratorEntry{IteratorEntry::Single{nullptr, make_option(0, {IndexOperator::Equality{std::make_shared<const sql::Value>(v("'x'"))}})}});
  exe.add_entry(IteratorEntry{IteratorEntry::Single{nullptr, make_option(0, {IndexOperator::Union{std::make_shared<const sql::Value>(v("['b', 'c', 'a']"))}})}});
  const ctx::Options opt = ctx::Options::new_for_session({.fast_paths = ctx::FastPaths::all()}, ctx::Session{.ns = "test", .db = "test"});
  auto eq = exe.new_iterator(opt, 0);
  ASSERT_TRUE(eq && *eq);
  EXPECT_EQ(r.drain(**eq, 3), (Batches{"[t:1 t:2 t:3]", "[t:4 t:5 t:6]", "[t:7]", "[]"}));
  // Value after value; one without entries is passed in the same call; a
  // record under two of the values comes twice.
  auto un = exe.new_iterator(opt, 1);
  ASSERT_TRUE(un && *un);
  // The values keep the order of the array, 'b' before 'a', and each ends its batch although ten
  // entries would fit. Nothing is stored under 'c', which leaves no empty batch that would read as
  // the end.
  EXPECT_EQ(r.drain(**un, 10), (Batches{"[t:ab t:b]", "[t:a t:ab]", "[]"}));
  // Every batch carries the number of the access it was asked for.
  auto again = exe.new_iterator(opt, 1);
  auto b = again->value().next_batch<ListBatch>(r.ctx, *r.tx, 10);
  ASSERT_TRUE(b);
  for (const BatchEntry& e : b->items()) EXPECT_EQ(e.origin.iterator, 1);

  EXPECT_FALSE(*exe.new_iterator(opt, 2)) << "past the entries: none";
  ctx::Options no_db = opt;
  no_db.db = nullptr;
  EXPECT_EQ(exe.new_iterator(no_db, 0).error().message(), "Specify a database to use");
  no_db.ns = nullptr;
  // With both unset, the namespace is the one reported.
  EXPECT_EQ(exe.new_iterator(no_db, 0).error().message(), "Specify a namespace to use");
}

TEST(Iterators, UniqueUnionAndRange) {
  PlannerEnv env("DEFINE INDEX iu ON t FIELDS u UNIQUE;");
  std::string setup;
  // Each value equals its record's id, so the ids in a batch tell which keys were read.
  for (int i = 1; i <= 10; ++i) setup += "CREATE t:" + std::to_string(i) + " SET u = " + std::to_string(i) + ";";
  env.run(setup);
  Reader r{env};
  IndexKeys k = r.keys("t", "iu");
  auto key = [&](const char* n) { return *k.unique_key(v(n)); };
  // Built anew for each drain, since draining uses the iterator up. No record has the value 99.
  auto uunion = [&] { return ThingIterator(UniqUnion{0, {key("3"), key("99"), key("4")}}); };
  ThingIterator wide = uunion();
  EXPECT_EQ(r.drain(wide, 10), (Batches{"[t:3 t:4]", "[]"}));
  ThingIterator narrow = uunion();
  // At size 1 the missing 99 falls between two batches, and must not surface as an empty one
  // before t:4.
  EXPECT_EQ(r.drain(narrow, 1), (Batches{"[t:3]", "[t:4]", "[]"}));

  auto range = [&](const char* from, bool fi, const char* to, bool ti) {
    IndexRangeScan s{key(from), key(to), std::nullopt, std::nullopt};
    // An open bound leaves the scan's begin and end as they are; the key to be left out is named
    // separately.
    if (!fi) s.excluded_begin = s.begin;
    if (!ti) s.excluded_end = s.end;
    return ThingIterator(UniqRange{0, std::move(s), false});
  };
  ThingIterator all = range("1", true, "10", true);
  // The last batch holds four ids at size 3: the record at the end key joins the batch that
  // reaches it instead of following alone.
  EXPECT_EQ(r.drain(all, 3), (Batches{"[t:1 t:2 t:3]", "[t:4 t:5 t:6]", "[t:7 t:8 t:9 t:10]", "[]"}));
  ThingIterator inner = range("5", false, "7", false);
  // Both bounds are stored keys, 5 and 7, so leaving them out keeps only 6.
  EXPECT_EQ(r.drain(inner, 2), (Batches{"[t:6]", "[]"}));
  ThingIterator ends = range("5", true, "7", true);
  EXPECT_EQ(r.drain(ends, 2), (Batches{"[t:5 t:6 t:7]", "[]"}));
  // The look-ahead counts past the largest batch size.
  ThingIterator huge = range("1", true, "3", true);
  EXPECT_EQ(r.drain(huge, UINT32_MAX), (Batches{"[t:1 t:2 t:3]", "[]"}));
  // A batch size of 0 reads as 1, not as the end.
  ThingIterator zero = uunion();
  EXPECT_EQ(r.drain(zero, 0), (Batches{"[t:3]", "[t:4]", "[]"}));
}

TEST(Iterators, ChainAndJoin) {
  PlannerEnv env(
      "DEFINE INDEX ia ON t FIELDS a; DEFINE INDEX ilink ON t FIELDS link; DEFINE INDEX iname ON r FIELDS name;"
      "CREATE r:1 SET name = 'x'; CREATE r:2 SET name = 'x'; CREATE r:3 SET name = 'y';"
      "CREATE t:1 SET a = 'x', link = r:1; CREATE t:2 SET a = 'y', link = r:2; CREATE t:3 SET link = r:3;"
      "CREATE t:4 SET link = [r:1, r:3];");
  Reader r{env};
  IndexKeys k = r.keys("t", "ia");
  auto equal = [&](const char* value) {
    return ThingIterator(IdxEqual{0, *k.point_begin(v(value)), *k.point_end(v(value))});
  };
  std::deque<ThingIterator> members;
  members.push_back(equal("'none'"));
  members.push_back(equal("'other'"));
  members.push_back(equal("'y'"));
  members.push_back(equal("'x'"));
  ThingIterator chain = make_chain(0, std::move(members));
  // Two members without entries are passed within the first call. The rest come in member order,
  // 'y' before 'x', and do not share a batch.
  EXPECT_EQ(r.drain(chain, 10), (Batches{"[t:2]", "[t:1]", "[]"}));

  // An outer side yielding r:1 three times looks it up once.
  std::deque<ThingIterator> outer;
  auto rid = std::make_shared<const sql::Thing>(v("r:1").get<sql::Thing>());
  // Ready-made results stand as the outer side. The repeats lie both within one iterator and
  // across two, so the ids already looked up must be remembered for the whole join.
  outer.push_back(ThingIterator(Knn{7, {{rid, 0.0, nullptr}, {rid, 0.0, nullptr}}}));
  outer.push_back(ThingIterator(Knn{7, {{rid, 0.0, nullptr}}}));
  ThingIterator join = make_join(7, "test", "test", r.index("t", "ilink"), std::move(outer), false);
  // t:4 links to an array holding r:1, so it is found under that element just like t:1.
  EXPECT_EQ(r.drain(join, 10), (Batches{"[t:1 t:4]", "[]"}));

  // Through the executor: the inner lookups carry the join's number.
  QueryExecutor exe({"t", {r.index("t", "ilink"), r.index("r", "iname")}, {IndexShape{}, IndexShape{}}});
  IndexOption remote = make_option(1, {IndexOperator::Equality{std::make_shared<const sql::Value>(v("'x'"))}});
  // The same join is added twice so that the one under test is number 1; number 0 would also match
  // an iterator field left at its default.
  exe.add_entry(IteratorEntry{IteratorEntry::Single{nullptr, make_option(0, {IndexOperator::Join{{remote}}})}});
  exe.add_entry(IteratorEntry{IteratorEntry::Single{nullptr, make_option(0, {IndexOperator::Join{{remote}}})}});
  const ctx::Options opt = ctx::Options::new_for_session({.fast_paths = ctx::FastPaths::all()}, ctx::Session{.ns = "test", .db = "test"});
  auto it = exe.new_iterator(opt, 1);
  ASSERT_TRUE(it && *it);
  std::vector<std::string> found;
  for (;;) {
    auto b = it->value().next_batch<ListBatch>(r.ctx, *r.tx, 10);
    ASSERT_TRUE(b);
    if (b->is_empty()) break;
    for (const BatchEntry& e : b->items()) {
      EXPECT_EQ(e.origin.iterator, 1);
      found.push_back(e.rid->to_string());
    }
  }
  // The name 'x' selects r:1 and r:2. The first leads to t:1 and t:4, the second to t:2; t:3 links
  // only to r:3, whose name is 'y'.
  EXPECT_EQ(found, (std::vector<std::string>{"t:1", "t:4", "t:2"}));
}

TEST(Iterators, UnreadableRecordIdFailsTheBatch) {
  PlannerEnv env("DEFINE INDEX ia ON t FIELDS a; CREATE t:1 SET a = 'x'; CREATE t:2 SET a = 'x';");
  Reader r{env};
  IndexKeys k = r.keys("t", "ia");
  {
    auto w = env.write();
    sql::Array one{v("'x'")};
    const sql::Id id("zz");
    // The key belongs to the value 'x', so the entry lies in the same span as those of t:1 and
    // t:2.
    auto key = key::index::entry("test", "test", "t", "ia", one, &id);
    std::vector<std::uint8_t> stored{9, 1, 2, 3};
    ASSERT_TRUE(w->set(std::move(key), stored));
    ASSERT_TRUE(w->commit());
  }
  // The reader's first transaction was opened before the write, so a new one is needed to see the
  // entry.
  r.tx = env.read();
  ThingIterator it(IdxEqual{0, *k.point_begin(v("'x'")), *k.point_end(v("'x'"))});
  auto b = it.next_batch<ListBatch>(r.ctx, *r.tx, 10);
  ASSERT_FALSE(b) << "no entry of the batch is handed on";
  // The decoder itself supplies the expected message, which shows that the iterator passes it on
  // unchanged without fixing its wording here.
  auto expected = rev::from_stored_value<sql::Thing>(std::vector<std::uint8_t>{9, 1, 2, 3});
  ASSERT_FALSE(expected);
  EXPECT_EQ(b.error().message(), expected.error().message());
}

// Counts what reaches the collection's collector.
class Counter final : public dbs::iter::CandidateCollector {
 public:
  // Returning success lets the gathering go on, so the count covers each candidate delivered.
  Result<void> collect(dbs::iter::Candidate) override {
    ++seen;
    return {};
  }
  int seen = 0;
};

TEST(Iterators, PlannedEqualityReadsOneRecordOfMany) {
  PlannerEnv env("DEFINE INDEX uniq_email ON user FIELDS email UNIQUE;"
                 "FOR $i IN 0..10000 { CREATE type::thing('user', $i) SET email = 'e' + <string>$i };");
  // Confirms the table is full, since a count of one would prove little over a small table.
  auto n = env.query("SELECT count() FROM user GROUP ALL");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->to_string(), "[{ count: 10000 }]");
  Reader r{env};
  auto q = syn::parse("SELECT * FROM user WHERE email = 'e4242'");
  ASSERT_TRUE(q);
  // A reference into the parsed query, which must stay alive while the statement is planned.
  const auto& s = *std::get<sql::Statement::Select>(q->statements.front().v).v;
  ctx::Context c = ctx::Context::background();
  c.set_transaction(r.tx);
  c.set_evaluator(dbs::evaluator());
  const ctx::ContextPtr ctx = ctx::Context::freeze(std::move(c));
  const ctx::Options opt = ctx::Options::new_for_session({.fast_paths = ctx::FastPaths::all()}, ctx::Session{.ns = "test", .db = "test"});
  auto stx = StatementContext::make(ctx, opt, s);
  ASSERT_TRUE(stx);
  QueryPlanner planner;
  std::vector<PlannedIterable> planned;
  ASSERT_TRUE(planner.get_iterable(*stx, "user", planned));
  ASSERT_EQ(planned.size(), 1u);
  // Throws if the planner chose anything but an index access, which fails the test.
  const auto& ix = std::get<PlannedIterable::Index>(planned.front().v);
  // The executor exists only after planning, while the context used for planning is already
  // frozen, hence a child context.
  ctx::Context with = ctx::Context::child(ctx);
  with.set_query_executor(planner.executor("user"));
  const ctx::ContextPtr ectx = ctx::Context::freeze(std::move(with));
  using Access = dbs::iter::Iterable::Index;
  Counter one;
  ASSERT_TRUE(dbs::iter::processor::gather_index(one, ectx, opt, Access{"user", ix.ir, planner.get_query_executor("user")}));
  EXPECT_EQ(one.seen, 1);
  Counter none;
  // One past the planned access there is no entry. Here that is an error, where new_iterator alone
  // gives an empty optional.
  auto past = dbs::iter::processor::gather_index(none, ectx, opt,
                                                 Access{"user", std::uint16_t(ix.ir + 1), planner.get_query_executor("user")});
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().message(), "The query was not executed due to a failed transaction. No iterator has been found.");
}

}  // namespace
}  // namespace engine::idx::planner
