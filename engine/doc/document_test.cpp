/*
 * Checks how a Document hands out its record, id and work, and how it reads a table's definitions.
 * A Document starts with its initial and current views on one record, and a write through one view
 * must not show in the others. The table accessors run against a Store through an Exec, which
 * carries the context, options and transaction; some cases share a cache, others read through the
 * transaction alone. The remaining cases cover the text of a StatementRef and the test for a
 * view's source tables.
 */
#include "engine/doc/document.h"

#include "base/describe_debug.h"
#include "engine/doc/doc_test_env.h"
#include "engine/syn/query.h"

namespace engine::doc {
namespace {

using namespace fixture;

TEST(Document, ViewsShareTheRecordUntilOneChanges) {
  Document d = document("t:1", "{ a: 1 }");
  // Equal addresses, not just equal values, prove that both views read one record before the first
  // write.
  EXPECT_EQ(&d.initial.value(), &d.current.value());
  EXPECT_FALSE(d.changed());
  d.current.value_mut() = val("{ a: 2 }");
  EXPECT_TRUE(d.changed());
  EXPECT_EQ(d.initial.value().to_string(), "{ a: 1 }");
  // The reduced view also keeps the old record, so a write to current does not reach it.
  EXPECT_EQ(d.current_reduced.value().to_string(), "{ a: 1 }");
  // The view's record carries the record id for evaluation.
  ASSERT_TRUE(d.current.doc().id);
  EXPECT_EQ(d.current.doc().id->to_string(), "t:1");

  // Sharing an owned value moves it; the view keeps reading it.
  SharedValue shared = d.current.value_shared();
  EXPECT_EQ(shared.get(), &d.current.value());
  EXPECT_EQ(shared->to_string(), "{ a: 2 }");
  // The handle taken above still holds { a: 2 }, so this write must go to a record of its own
  // instead of changing what the handle reads.
  d.current.value_mut() = val("{ a: 3 }");
  EXPECT_EQ(shared->to_string(), "{ a: 2 }");

  // Without a record text the document is new, and being absent on both sides does not count as a
  // change.
  Document missing = document("t:1");
  EXPECT_TRUE(missing.is_new());
  EXPECT_TRUE(missing.current_reduced.value().is_none());
  EXPECT_FALSE(missing.changed());
}

TEST(Document, FromAProcessedRecord) {
  ProcessedRecord rel;
  rel.rid = std::make_shared<const sql::Thing>(thing("e:1"));
  // The stored record sits between the edge's two ends: b:1 has to come out as `to`, and { x: 1 }
  // as the initial value.
  rel.source = ProcessedRecord::Relatable{thing("a:1"), val("{ x: 1 }"), thing("b:1"), nullptr};
  Document d = Document::from(std::move(rel), true);
  ASSERT_TRUE(d.is_relation_work());
  EXPECT_EQ(std::get<WorkRelate>(d.work).to.to_string(), "b:1");
  EXPECT_EQ(d.initial.value().to_string(), "{ x: 1 }");
  EXPECT_TRUE(d.retry);
  EXPECT_EQ(d.id().value()->to_string(), "e:1");

  // Built without an id: both accessors must report an error instead of handing out a null
  // pointer.
  Document none(nullptr, nullptr, "t", Value(), WorkPlain{}, false);
  EXPECT_NE(message(none.id()).find("Expected a document id to be present"), std::string::npos);
  EXPECT_NE(message(none.owned_id()).find("Expected a document id to be present"), std::string::npos);
}

// The executed statement writes the statement's own text, in both forms.
TEST(StatementRef, WritesAsTheStatementItRefersTo) {
  auto q = syn::parse("SELECT * FROM t WHERE a > 1");
  ASSERT_TRUE(q) << q.error().message();
  const sql::Statement& s = q->statements.at(0);
  const auto& select = sql::payload(std::get<sql::Statement::Select>(s.v));
  const StatementRef ref(select);
  for (bool pretty : {false, true}) {
    std::string out;
    base::DebugOut o(out, pretty);
    ref.debug(o);
    EXPECT_EQ(out, base::debug_text(s, pretty));
  }
  EXPECT_TRUE(ref.debug().starts_with("Select(SelectStatement { expr: Fields([All], false), "));
}

TEST(TableAccessors, ListsComeFromTheCacheUnderTheTablesStamp) {
  Store s;
  s.define("DEFINE TABLE t; DEFINE FIELD a ON t;");
  Exec r(s, true);
  Document d = document("t:1");
  auto first = d.table_fields(r.ctx, r.opt);
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_EQ((*first)->size(), 1u);
  // One accessor call leaves one entry, and the second call must return that same list, as the
  // address check below shows.
  EXPECT_EQ(r.ctx->cache()->size(), 1u);
  auto again = d.table_fields(r.ctx, r.opt);
  ASSERT_TRUE(again);
  EXPECT_EQ(first->get(), again->get());

  // A new field with a new stamp is read afresh, also from another
  // transaction sharing the cache.
  s.define("DEFINE TABLE t; DEFINE FIELD a ON t; DEFINE FIELD b ON t;");
  Exec later(s);
  // The context is rebuilt to pair the new transaction with the first Exec's cache, so a stale
  // list would turn up here if the stamp were not part of the key.
  later.ctx = [&] {
    ctx::Context c = ctx::Context::background();
    c.set_transaction(later.tx);
    c.set_cache(r.ctx->cache());
    return ctx::Context::freeze(std::move(c));
  }();
  auto fresh = d.table_fields(later.ctx, later.opt);
  ASSERT_TRUE(fresh);
  EXPECT_EQ((*fresh)->size(), 2u);
  // The list under the old stamp stays beside the new one, which makes two entries.
  EXPECT_EQ(later.ctx->cache()->size(), 2u);

  // Without the cache every call reads through the transaction.
  Exec plain(s);
  auto direct = d.table_fields(plain.ctx, plain.opt);
  ASSERT_TRUE(direct);
  EXPECT_EQ((*direct)->size(), 2u);
  for (auto* list : {&d}) {
    // These check only that the reads succeed; the table defines no events, indexes or views.
    EXPECT_TRUE(list->table_events(plain.ctx, plain.opt));
    EXPECT_TRUE(list->table_indexes(plain.ctx, plain.opt));
    EXPECT_TRUE(list->table_views(plain.ctx, plain.opt));
    EXPECT_TRUE(list->table_lives(plain.ctx, plain.opt));
  }
}

TEST(TableAccessors, AnEntryOfAnotherKindIsAnInvariantFailure) {
  Store s;
  s.define("DEFINE TABLE t;");
  Exec r(s, true);
  Document d = document("t:1");
  // The table is read first because the key below needs its events stamp; the entry must sit
  // exactly where table_events looks.
  auto tb = d.table(r.ctx, r.opt);
  ASSERT_TRUE(tb);
  kvs::cache::ds::DatastoreCacheKeyRef key{kvs::cache::ds::KeyKind::Evs, "test", "test", "t", (*tb)->cache_events_ts};
  // A field list goes in under an events key, so the lookup hits but the conversion to events
  // fails.
  r.ctx->cache()->insert(kvs::cache::ds::DatastoreCacheKey::from_ref(key),
                         kvs::cache::ds::Entry::fds(std::make_shared<const std::vector<sql::DefineFieldStatement>>()));
  EXPECT_NE(message(d.table_events(r.ctx, r.opt)).find("Unable to convert type into Entry::Evs"), std::string::npos);
}

TEST(TableAccessors, NeedASelectedNamespaceAndDatabase) {
  Store s;
  Exec r(s);
  Document d = document("t:1");
  r.opt.db = nullptr;
  EXPECT_EQ(message(d.table(r.ctx, r.opt)), "Specify a database to use");
  EXPECT_EQ(message(d.table_fields(r.ctx, r.opt)), "Specify a database to use");
  // With both unset the namespace error comes out, so the namespace is checked before the
  // database.
  r.opt.ns = nullptr;
  EXPECT_EQ(message(d.table(r.ctx, r.opt)), "Specify a namespace to use");
}

TEST(TableAccessors, IsViewOfNamesTheSourceTables) {
  sql::Statement v = statement("DEFINE TABLE v AS SELECT count() FROM a, b GROUP ALL");
  sql::Statement t = statement("DEFINE TABLE a");
  // The pointer reaches into the statement, so v and t must outlive the calls that use it.
  auto def = [](const sql::Statement& s) {
    return &std::get<sql::DefineStatement::Table>(std::get<sql::Statement::Define>(s.v).v->v).v;
  };
  auto rid = [](std::string_view id) { return std::make_shared<const sql::Thing>(thing(id)); };
  EXPECT_TRUE(is_view_of(def(v), rid("a:1")));
  EXPECT_TRUE(is_view_of(def(v), rid("b:1")));
  EXPECT_FALSE(is_view_of(def(v), rid("c:1")));
  // A null id, a table without AS and a null definition each give false instead of failing.
  EXPECT_FALSE(is_view_of(def(v), nullptr));
  EXPECT_FALSE(is_view_of(def(t), rid("a:1")));
  EXPECT_FALSE(is_view_of(nullptr, rid("a:1")));
}

}  // namespace
}  // namespace engine::doc
