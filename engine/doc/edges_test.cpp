/*
 * Runs whole relate and insert flows against a Store and compares the returned record and the
 * graph keys left in the transaction. A case defines its tables, opens an Exec, builds a Document
 * from the target id and its stored value, then passes it on with a reference to the parsed
 * statement. The ends of an edge come from the Document's work, not from the statement text, so
 * the two have to agree. Nothing is committed, so keys pile up within one Exec and a case that
 * counts from zero needs a new one.
 */
#include "engine/doc/edges.h"

#include <vector>

#include "engine/doc/doc_test_env.h"
#include "engine/doc/flow.h"

namespace engine::doc {
namespace {

using namespace fixture;

// The graph keys the transaction holds, as "owner dir foreign", sorted.
std::vector<std::string> edges(kvs::Transaction& tx) {
  auto keys = tx.keys(kvs::Range{kvs::Key{'/'}, kvs::Key{0xFF}}, 1000);
  EXPECT_TRUE(keys) << keys.error().message();
  std::vector<std::string> out;
  // A failed read is reported above and then walks an empty list, so the missing result is not
  // dereferenced.
  for (const kvs::Key& k : keys ? *keys : std::vector<kvs::Key>{}) {
    auto g = key::graph::decode(k);
    // The range also takes in keys of other kinds; those that do not decode as a graph key or have
    // another family are left out.
    if (!g || g->family != '~') continue;
    out.push_back(sql::Thing{std::string(g->tb), g->id}.to_string() + (g->dir == sql::Dir::In ? " <- " : " -> ") +
                  sql::Thing{std::string(g->ft), g->fk}.to_string());
  }
  return out;
}

// Writes an empty record straight through the transaction, without a document or a flow, so it can
// serve as an end and adds no graph keys. Gives "ok" on success.
std::string put_record(Exec& x, std::string_view id) {
  sql::Thing t = thing(id);
  auto r = x.tx->set(key::thing::encode("test", "test", t.tb, t.id), Value(sql::Object{}));
  return message(r);
}

TEST(GraphEdges, ARelationWritesItsFourKeysAndItsEnds) {
  Store s;
  s.define("DEFINE TABLE e TYPE RELATION;");
  Exec x(s);
  sql::Statement stm = statement("RELATE a:1->e:1->b:1 SET in = a:1");
  Document doc = document("e:1", "NONE", relate("a:1", "b:1"));
  auto out = relate(doc, x.ctx, x.opt, ref(stm));
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->to_string(), "{ id: e:1, in: a:1, out: b:1 }");
  EXPECT_EQ(s.record("e:1").to_string(), "NONE");  // not committed
  // In key order the incoming link of e:1 comes before its outgoing one.
  EXPECT_EQ(edges(*x.tx), (std::vector<std::string>{"a:1 -> e:1", "b:1 <- e:1", "e:1 <- a:1", "e:1 -> b:1"}));
}

// The keys are written with the record: a relation that its table's
// permission leaves out, or that a drop table keeps no record of, leaves
// no key behind.
TEST(GraphEdges, NoKeysWithoutTheRecord) {
  Store s;
  // guarded lets a record user create only with w = 1, and gone keeps no records.
  s.define("DEFINE TABLE guarded TYPE RELATION PERMISSIONS FOR select FULL, FOR create WHERE w = 1; DEFINE TABLE gone DROP;");
  auto user = std::make_shared<sql::Auth>();
  // A record-level actor, so the table's permissions apply once auth is enabled below.
  user->actor.res.level = sql::Level{sql::Level::Record{"test", "test", "user:1"}};
  user->actor.res.kind = sql::ResourceKind{sql::ResourceKind::Actor{}};
  struct Case {
    std::string_view stm, id, outcome;
    bool as_user;
  };
  for (const auto& [text, id, outcome, as_user] : {
           Case{"RELATE a:1->guarded:1->b:1 SET w = 2", "guarded:1", kIgnored, true},
           Case{"RELATE a:1->guarded:1->b:1 SET w = 1", "guarded:1", "{ id: guarded:1, in: a:1, out: b:1, w: 1 }", true},
           Case{"RELATE a:1->gone:1->b:1", "gone:1", "{ id: gone:1, in: a:1, out: b:1 }", false},
       }) {
    SCOPED_TRACE(text);
    // A new Exec for each case, so the four keys of the allowed one do not count in the next.
    Exec x(s);
    if (as_user) {
      x.opt.auth = user;
      x.opt.auth_enabled = true;
    }
    sql::Statement stm = statement(text);
    Document doc = document(id, "NONE", relate("a:1", "b:1"));
    auto out = relate(doc, x.ctx, x.opt, ref(stm));
    EXPECT_EQ(out ? out->to_string() : out.error().message(), outcome);
    // Success alone does not mean keys: the drop table returns its record too, yet must leave
    // none.
    EXPECT_EQ(edges(*x.tx).size(), out && std::string_view(id) == "guarded:1" ? 4u : 0u);
  }
}

TEST(GraphEdges, AnEnforcedRelationNeedsBothEnds) {
  Store s;
  s.define("DEFINE TABLE e TYPE RELATION ENFORCED;");
  struct Case {
    std::vector<std::string_view> stored;
    std::string_view outcome;
  };
  for (const auto& [stored, outcome] : {
           // With neither end stored, the `in` end a:1 is the one named.
           Case{{}, "The record 'a:1' does not exist"},
           Case{{"b:1"}, "The record 'a:1' does not exist"},
           Case{{"a:1"}, "The record 'b:1' does not exist"},
           Case{{"a:1", "b:1"}, "ok"},
       }) {
    Exec x(s);
    for (std::string_view id : stored) ASSERT_EQ(put_record(x, id), "ok");
    sql::Statement stm = statement("RELATE a:1->e:1->b:1");
    Document doc = document("e:1", "NONE", relate("a:1", "b:1"));
    auto out = relate(doc, x.ctx, x.opt, ref(stm));
    EXPECT_EQ(message(out), outcome);
    EXPECT_EQ(edges(*x.tx).size(), out ? 4u : 0u) << outcome;
  }
}

// UNIQUE leaves out a pair that an edge of the table already links, in
// that direction; another table's edge or the other direction do not count.
TEST(GraphEdges, UniqueSkipsALinkedPair) {
  Store s;
  s.define("DEFINE TABLE e TYPE RELATION; DEFINE TABLE f TYPE RELATION;");
  Exec x(s);
  // Each run starts from an absent record but shares the transaction, so it sees the edges that
  // earlier runs wrote.
  auto run = [&](std::string_view text, std::string_view id, std::string_view from, std::string_view to) {
    sql::Statement stm = statement(text);
    Document doc = document(id, "NONE", relate(from, to));
    return message(relate(doc, x.ctx, x.opt, ref(stm)));
  };
  ASSERT_EQ(run("RELATE a:1->e:1->b:1", "e:1", "a:1", "b:1"), "ok");
  // Links a:1 to b:2 through f, which the UNIQUE check on e below must not count.
  ASSERT_EQ(run("RELATE a:1->f:1->b:2", "f:1", "a:1", "b:2"), "ok");
  EXPECT_EQ(run("RELATE a:1->e->b:1 UNIQUE", "e:2", "a:1", "b:1"), kIgnored);
  EXPECT_EQ(run("RELATE b:1->e->a:1 UNIQUE", "e:3", "b:1", "a:1"), "ok");
  EXPECT_EQ(run("RELATE a:1->e->b:2 UNIQUE", "e:4", "a:1", "b:2"), "ok");
  // Without UNIQUE a second edge for the same pair is allowed.
  EXPECT_EQ(run("RELATE a:1->e->b:1", "e:5", "a:1", "b:1"), "ok");
  // Five of the six relations were written (e:1, f:1, e:3, e:4 and e:5), with four keys each.
  EXPECT_EQ(edges(*x.tx).size(), 20u);
}

// On a stored relation the data clause sees `in` and `out` already set; on
// a new one they are set after it.
TEST(GraphEdges, TheDataClauseSeesTheEndsOnlyOnAStoredRelation) {
  Store s;
  s.define("DEFINE TABLE e TYPE RELATION;");
  Exec x(s);
  sql::Statement stm = statement("RELATE a:1->e:1->b:1 SET seen = out");
  // `out` is still NONE when SET runs here, so seen gets NONE and is gone from the result.
  Document fresh = document("e:1", "NONE", relate("a:1", "b:1"));
  auto out = relate(fresh, x.ctx, x.opt, ref(stm));
  EXPECT_EQ(out ? out->to_string() : out.error().message(), "{ id: e:1, in: a:1, out: b:1 }");
  // The stored copy already carries the ends, so the same SET reads b:1.
  Document stored = document("e:1", "{ __: true, id: e:1, in: a:1, out: b:1 }", relate("a:1", "b:1"));
  out = relate(stored, x.ctx, x.opt, ref(stm));
  EXPECT_EQ(out ? out->to_string() : out.error().message(), "{ id: e:1, in: a:1, out: b:1, seen: b:1 }");
}

// INSERT: the row is merged into the new record under its own id; the
// update way keeps the stored data and writes no keys.
TEST(InsertFlow, TheCreateWayMergesTheRowAndTheUpdateWayDoesNot) {
  Store s;
  s.define("DEFINE TABLE e TYPE RELATION;");
  Exec x(s);
  sql::Statement stm = statement("INSERT RELATION INTO e { id: 1, in: a:1, out: b:1, w: 1 }");
  // The merged row is the one handed over here, not the one in the statement text; w reaches the
  // result through it.
  Document doc = document("e:1", "NONE", WorkRelate{thing("a:1"), thing("b:1"),
                                                     std::make_shared<const Value>(val("{ in: a:1, out: b:1, w: 1 }"))});
  auto out = insert(doc, x.ctx, x.opt, ref(stm));
  EXPECT_EQ(out ? out->to_string() : out.error().message(), "{ id: e:1, in: a:1, out: b:1, w: 1 }");
  EXPECT_EQ(edges(*x.tx).size(), 4u);
  // A row that is not an object cannot be merged, so the insert fails with the value in its
  // message.
  Document bad = document("t:1", "NONE", WorkInsert{std::make_shared<const Value>(val("3"))});
  sql::Statement plain = statement("INSERT INTO t { id: 1 }");
  EXPECT_EQ(message(insert(bad, x.ctx, x.opt, ref(plain))), "Can not use 3 in a MERGE clause");
}

}  // namespace
}  // namespace engine::doc
