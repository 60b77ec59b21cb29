// HNSW indexes maintained by the statements that change records: their
// stored mappings read back raw, through ldb and a Python decoder, across
// restarts and cancelled transactions, and the recall of a built index.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>

#include "engine/ds/ds_test_env.h"
#include "engine/idx/hnsw/index.h"
#include "engine/idx/trees/store/index_stores.h"
#include "engine/idx/trees/trees_test_env.h"
#include "engine/key/codec.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/rev/stored.h"
#include "engine/syn/expr.h"

namespace engine::ds {
namespace {

using fixture::Engine;
using fixture::Lines;
using idx::hnsw::DocId;
using idx::hnsw::HnswIndex;

const key::IndexNames kNames{"test", "test", "t", "i"};

std::shared_ptr<kvs::Transaction> read_tx(Engine& e) {
  return *e.ds->transaction(kvs::TransactionType::Read, kvs::LockType::Optimistic);
}

// The keys under "!" + tag of the index, with their values.
std::vector<kvs::Pair> scan_tag(kvs::Transaction& tx, const char* tag) {
  key::Key p = *key::index::hs(kNames);
  p.resize(p.size() - 2);
  p.push_back(static_cast<std::uint8_t>(tag[0]));
  p.push_back(static_cast<std::uint8_t>(tag[1]));
  key::Key end = p;
  end.push_back(0xff);
  return *tx.scan(kvs::Range{p, end}, 100000);
}

std::shared_ptr<HnswIndex> object(Engine& e) {
  const key::Key k = *key::index::vm(kNames, std::nullopt);
  return idx::trees::index_registries(*e.ds->parts().index_stores).hnsw.find(std::string(k.begin(), k.end()));
}

// The object as a statement of `tx` would get it, made when missing.
std::shared_ptr<HnswIndex> object_in(Engine& e, const std::shared_ptr<kvs::Transaction>& tx) {
  auto def = *tx->get_tb_index("test", "test", "t", "i");
  ctx::Context c = ctx::Context::background();
  c.set_transaction(tx);
  ctx::Session s;
  s.ns = "test";
  s.db = "test";
  const ctx::Options opt = ctx::Options::new_for_session({.fast_paths = ctx::FastPaths::all()}, s);
  auto r = idx::trees::get_index_hnsw(*e.ds->parts().index_stores, c, opt, *def,
                                      std::get<sql::Index::Hnsw>(def->index.v).v);
  EXPECT_TRUE(r) << r.error().message();
  return r ? *r : nullptr;
}

void reopen(Engine& e) {
  e.ds.reset();
  e.ds = std::move(*Datastore::open(e.dir / "db"));
  ASSERT_TRUE(e.ds->check_storage_version());
  ASSERT_TRUE(e.ds->join_cluster());
}

// The form of every stored vector entry, decoded by Python from ldb's scan
// of the closed store, which is opened again afterwards.
std::string stored_forms(Engine& e) {
  e.ds.reset();
  std::string cmd = "ldb --db=" + (e.dir / "db") + " --hex scan 2>&1";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  std::string scan;
  char buf[4096];
  for (std::size_t n; p && (n = std::fread(buf, 1, sizeof buf, p)) > 0;) scan.append(buf, n);
  EXPECT_TRUE(p && ::pclose(p) == 0) << "ldb (rocksdb-tools) failed: " << scan;
  reopen(e);
  return idx::trees::test::run_python(R"(
import sys
def varint(b, i):
    m = b[i]
    if m < 251: return m, i + 1
    n = {251: 2, 252: 4, 253: 8}[m]
    return int.from_bytes(b[i + 1:i + 1 + n], 'little'), i + 1 + n
out = []
for line in sys.stdin:
    if ' : ' not in line: continue
    k, v = line.strip().split(' : ')
    k, v = bytes.fromhex(k[2:]), bytes.fromhex(v[2:])
    if b'!hv' not in k: continue
    rev, i = varint(v, 0); element, i = varint(v, i); rev2, i = varint(v, i); form, i = varint(v, i)
    name = ['Empty', 'Single'] + ['Inline%d' % n for n in range(2, 9)] + ['Bitmap']
    out.append('%s %d' % (name[form], element))
print(' '.join(out), end='')
)", scan);
}

// Every "!hv" entry names a stored element held by layer 0, and the record
// and document mappings mirror each other.
void check_invariants(Engine& e) {
  auto tx = read_tx(e);
  auto index = object_in(e, tx);
  ASSERT_TRUE(index);
  auto held = index->lock_for_search(*tx, idx::hnsw::HnswIndex::Reads::Shared);
  ASSERT_TRUE(held) << held.error().message();
  std::set<std::uint64_t> live;
  for (const auto& [k, v] : scan_tag(*tx, "he")) live.insert(*key::KeyReader(key::Key(k.end() - 8, k.end())).u64());
  std::set<DocId> docs;
  for (const auto& [k, v] : scan_tag(*tx, "hv")) {
    auto entry = *rev::from_stored_value<rev::ElementDocs>(v);
    EXPECT_TRUE(live.contains(entry.element)) << entry.element;
    const bool in_layer0 =
        index->flavour().visit([&](const auto& g) { return g.layer0().graph().contains(entry.element); });
    EXPECT_TRUE(in_layer0) << entry.element;
    idx::hnsw::ids64::for_each(entry.docs, [&](DocId d) { docs.insert(d); });
  }
  std::size_t mapped = 0;
  for (const auto& [k, v] : scan_tag(*tx, "hi")) {
    DocId d = 0;
    for (auto b : v) d = (d << 8) | b;
    auto rid = *index->docs().record_id_of(*tx, d);
    ASSERT_TRUE(rid) << d;
    EXPECT_EQ(*key::index::hi(kNames, rid->id), k);
    ++mapped;
  }
  // The "!hd" entries less the allocator state.
  const std::size_t tag_end = key::index::hs(kNames)->size();
  std::size_t back = 0;
  for (const auto& [k, v] : scan_tag(*tx, "hd")) back += k.size() == tag_end + 9 ? 1 : 0;
  EXPECT_EQ(back, mapped);
  for (DocId d : docs) EXPECT_TRUE(*index->docs().record_id_of(*tx, d)) << d;
}

std::optional<DocId> doc_of(Engine& e, std::int64_t id) {
  auto tx = read_tx(e);
  auto v = *tx->get(key::index::hi(kNames, sql::Id(id)));
  if (!v) return std::nullopt;
  DocId d = 0;
  for (auto b : *v) d = (d << 8) | b;
  return d;
}

TEST(HnswIndexStore, SharedVectorsKeepOneElementAndTheirSetForms) {
  Engine e;
  e.run("DEFINE INDEX i ON t FIELDS v HNSW DIMENSION 3; CREATE t:1 SET v = [1, 2, 3]; CREATE t:2 SET v = [1, 2, 3]");
  EXPECT_EQ(scan_tag(*read_tx(e), "he").size(), 1u);
  EXPECT_EQ(stored_forms(e), "Inline2 0");
  e.run("DELETE t:1");
  EXPECT_EQ(stored_forms(e), "Single 0");
  e.run("DELETE t:2");
  EXPECT_EQ(stored_forms(e), "");
  EXPECT_TRUE(scan_tag(*read_tx(e), "he").empty());
  std::string ten;
  for (int i = 1; i <= 10; ++i) ten += "CREATE t:" + std::to_string(i) + " SET v = [4, 5, 6];";
  e.run(ten);
  EXPECT_EQ(stored_forms(e), "Bitmap 0");
  e.run("DELETE t:1; DELETE t:2");
  EXPECT_EQ(stored_forms(e), "Inline8 0");
  check_invariants(e);
  // The objects made after the restarts read what was stored.
  auto tx = read_tx(e);
  auto index = object_in(e, tx);
  ASSERT_TRUE(index);
  auto held = index->lock_for_search(*tx, idx::hnsw::HnswIndex::Reads::Shared);
  idx::hnsw::PlainChecker plain;
  auto q = idx::vector::Vector(std::vector<double>{4, 5, 6}).hash();
  auto r = index->knn_search(*tx, idx::hnsw::HnswSearch{q, 10, 10}, plain);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->size(), 8u);
}

TEST(HnswIndexStore, ACancelledRemovalLeavesItsIdMapped) {
  Engine e;
  e.run("DEFINE INDEX i ON t FIELDS v HNSW DIMENSION 2; CREATE t:1 SET v = [1, 2]");
  const auto first = doc_of(e, 1);
  ASSERT_TRUE(first);
  EXPECT_EQ(e.run("BEGIN; DELETE t:1; CANCEL"), (Lines{"error: The query was not executed due to a cancelled transaction"}));
  e.run("CREATE t:9 SET v = [3, 4]");
  EXPECT_EQ(doc_of(e, 1), first);
  EXPECT_NE(doc_of(e, 9), first);
  check_invariants(e);
}

TEST(HnswIndexStore, RemovedOrRedefinedIndexesGetNewObjects) {
  Engine e;
  e.run("DEFINE INDEX i ON t FIELDS v HNSW DIMENSION 2 M 4; CREATE t:1 SET v = [1, 2]");
  auto a = object(e);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->flavour().index(), 0u);
  EXPECT_EQ(e.run("DEFINE INDEX OVERWRITE i ON t FIELDS v HNSW DIMENSION 2 M 16"), (Lines{"NONE"}));
  auto b = object(e);
  ASSERT_TRUE(b);
  EXPECT_NE(a, b);
  EXPECT_EQ(b->flavour().index(), 9u);
  e.run("REMOVE INDEX i ON t");
  EXPECT_EQ(object(e), nullptr);
  e.run("DEFINE INDEX i ON t FIELDS v HNSW DIMENSION 2 M 8");
  ASSERT_TRUE(object(e));
  EXPECT_EQ(object(e)->flavour().index(), 4u);
  check_invariants(e);
}

TEST(HnswIndexStore, ChangesCancellationsAndRestartsKeepTheMappingsWhole) {
  Engine e;
  e.run("DEFINE INDEX i ON t FIELDS v HNSW DIMENSION 2 M 4 M0 8");
  std::mt19937 rng(7);
  auto vec = [&] { return "[" + std::to_string(rng() % 6) + ", " + std::to_string(rng() % 6) + "]"; };
  for (int step = 0; step < 300; ++step) {
    const std::string id = "t:" + std::to_string(rng() % 40);
    std::string q;
    switch (rng() % 4) {
      case 0: q = "UPSERT " + id + " SET v = " + vec(); break;
      case 1: q = "UPDATE " + id + " SET v = [" + vec() + ", " + vec() + "]"; break;
      case 2: q = "DELETE " + id; break;
      default: q = "UPSERT " + id + " SET v = NONE"; break;
    }
    if (rng() % 5 == 0) q = "BEGIN; " + q + "; CANCEL";
    e.run(q);
    if (step % 100 == 99) {
      check_invariants(e);
      reopen(e);
      check_invariants(e);
    }
  }
}

// What the graph's ids are: the elements with a stored vector, the ids
// listed to be taken again, the next new id, every id a layer holds or
// links to, and each stored vector's element.
struct GraphIds {
  std::set<std::uint64_t> stored;
  std::vector<std::uint64_t> free;
  std::uint64_t next = 0;
  std::set<std::uint64_t> named;
  std::vector<std::uint64_t> of_vectors;
};

GraphIds graph_ids(Engine& e) {
  GraphIds out;
  auto tx = read_tx(e);
  for (const auto& [k, v] : scan_tag(*tx, "he")) out.stored.insert(*key::KeyReader(key::Key(k.end() - 8, k.end())).u64());
  for (const auto& [k, v] : scan_tag(*tx, "hv"))
    out.of_vectors.push_back(rev::from_stored_value<rev::ElementDocs>(v)->element);
  if (auto v = *tx->get(*key::index::hs(kNames))) {
    auto s = rev::from_stored_value<rev::HnswState>(*v);
    EXPECT_TRUE(s) << s.error().message();
    if (s) {
      out.free = s->free_ids;
      out.next = s->next_element_id;
    }
  }
  auto index = object_in(e, tx);
  if (!index) return out;
  auto held = index->lock_for_search(*tx, idx::hnsw::HnswIndex::Reads::Shared);
  EXPECT_TRUE(held) << held.error().message();
  index->flavour().visit([&](const auto& g) {
    auto names = [&](const auto& layer) {
      for (const auto& [id, set] : layer.graph().nodes()) {
        out.named.insert(id);
        for (auto n : set) out.named.insert(n);
      }
    };
    names(g.layer0());
    for (const auto& l : g.layers()) names(l);
  });
  return out;
}

// No id is held twice: every stored vector has an element of its own with
// a stored vector, no listed id has one, and every id is below the next new
// one. A layer names only elements and listed ids; none but elements once
// the list is empty.
GraphIds check_ids(Engine& e, const std::string& when) {
  SCOPED_TRACE(when);
  GraphIds g = graph_ids(e);
  std::set<std::uint64_t> elements(g.of_vectors.begin(), g.of_vectors.end());
  EXPECT_EQ(elements.size(), g.of_vectors.size()) << "two vectors share an element";
  EXPECT_EQ(elements, g.stored);
  std::set<std::uint64_t> free(g.free.begin(), g.free.end());
  EXPECT_EQ(free.size(), g.free.size()) << "an id listed twice";
  for (auto id : free) EXPECT_FALSE(g.stored.contains(id)) << "listed id " << id << " has a vector";
  for (auto id : g.stored) EXPECT_LT(id, g.next);
  for (auto id : free) EXPECT_LT(id, g.next);
  for (auto id : g.named) EXPECT_TRUE(g.stored.contains(id) || free.contains(id)) << "a layer names " << id;
  return g;
}

std::uint64_t element_of(Engine& e, const std::string& vector) {
  auto tx = read_tx(e);
  auto q = *idx::vector::Vector::make(sql::VectorType::F64, 2, *syn::value(vector));
  auto v = *tx->get(*key::index::hv(kNames, std::make_shared<const key::SerializedVector>(q.to_key())));
  EXPECT_TRUE(v) << vector;
  return v ? rev::from_stored_value<rev::ElementDocs>(*v)->element : UINT64_MAX;
}

// A removed element's id is handed out again, the last removed first, to
// the next new vector: across commits, a cancelled transaction and a
// restart no id is held twice, the links left to a removed id lead to the
// vector that takes it, and records that keep changing keep the ids within
// the number of vectors. A rebuilt index numbers its elements afresh.
TEST(HnswIndexStore, RemovedIdsAreTakenAgainOnceEach) {
  Engine e;
  e.run("DEFINE INDEX i ON t FIELDS v HNSW DIMENSION 2 M 4 M0 8");
  e.run("FOR $i IN 0..40 { CREATE type::thing('t', $i) SET v = [$i % 7, math::floor($i / 7)] }");
  GraphIds g = check_ids(e, "built");
  ASSERT_EQ(g.next, 40u);
  const std::uint64_t a = element_of(e, "[3, 0]"), b = element_of(e, "[5, 1]");
  e.run("DELETE t:3; DELETE t:12");
  g = check_ids(e, "two removed");
  EXPECT_EQ(g.free, (std::vector<std::uint64_t>{a, b}));

  // Cancelled: nothing taken, nothing listed.
  e.run("BEGIN; CREATE t:100 SET v = [20, 20]; DELETE t:20; CANCEL");
  g = check_ids(e, "cancelled");
  EXPECT_EQ(g.free, (std::vector<std::uint64_t>{a, b}));
  e.run("CREATE t:100 SET v = [20, 20]");
  EXPECT_EQ(element_of(e, "[20, 20]"), b);
  g = check_ids(e, "one taken again");
  EXPECT_EQ(g.free, (std::vector<std::uint64_t>{a}));

  reopen(e);
  g = check_ids(e, "reopened");
  EXPECT_EQ(g.free, (std::vector<std::uint64_t>{a}));
  e.run("CREATE t:101 SET v = [21, 21]");
  EXPECT_EQ(element_of(e, "[21, 21]"), a);
  g = check_ids(e, "both taken again");
  EXPECT_TRUE(g.free.empty());
  EXPECT_EQ(g.next, 40u);

  // Records that move, once in one statement, then each in its own, and a
  // tenth leaving and coming back: the ids stay below 40.
  e.run("UPDATE t SET v = [v[0] + 0.5, v[1] + 0.25]");
  for (int i = 0; i < 40; i += 3) e.run("UPDATE t:" + std::to_string(i) + " SET v = [" + std::to_string(i) + ", -1]");
  e.run("DELETE t:1; DELETE t:2; DELETE t:4; DELETE t:5");
  check_ids(e, "moved and removed");
  e.run("CREATE t:1 SET v = [-1, -1]; CREATE t:2 SET v = [-2, -2]; CREATE t:4 SET v = [-4, -4]; CREATE t:5 SET v = [-5, -5]");
  g = check_ids(e, "moved");
  EXPECT_TRUE(g.free.empty());
  EXPECT_EQ(g.next, 40u);
  check_invariants(e);

  e.run("DELETE t:6; DELETE t:7");
  e.run("REBUILD INDEX i ON t");
  g = check_ids(e, "rebuilt");
  EXPECT_TRUE(g.free.empty());
  EXPECT_EQ(g.next, 38u);
  EXPECT_EQ(g.stored.size(), 38u);
  check_invariants(e);
}

// 5 000 seeded 32-d vectors indexed by DEFINE INDEX over existing records;
// ten nearest of 100 queries at ef 64 against numpy's exact ten.
void recall(const std::string& dist, const std::string& metric) {
  Engine e;
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> u(0, 1);
  auto draw = [&] {
    std::vector<float> v(32);
    for (float& x : v) x = u(rng);
    return v;
  };
  std::vector<std::vector<float>> base(5000), queries(100);
  for (auto& v : base) v = draw();
  for (auto& v : queries) v = draw();
  auto text = [](const std::vector<float>& v) {
    std::string s = "[";
    char b[32];
    for (std::size_t i = 0; i < v.size(); ++i) {
      std::snprintf(b, sizeof b, "%s%.9g", i ? ", " : "", v[i]);
      s += b;
    }
    return s + "]";
  };
  for (std::size_t from = 0; from < base.size(); from += 1000) {
    std::string q = "INSERT INTO t [";
    for (std::size_t i = from; i < from + 1000; ++i) q += (i > from ? ", " : "") + std::string("{ id: ") + std::to_string(i) + ", v: " + text(base[i]) + " }";
    ASSERT_EQ(e.run(q + "] RETURN NONE").size(), 1u);
  }
  EXPECT_EQ(e.run("DEFINE INDEX i ON t FIELDS v HNSW DIMENSION 32 DIST " + dist + " TYPE F32"), (Lines{"NONE"}));
  std::string input;
  for (const auto& v : base) input += text(v) + "\n";
  input += "--\n";
  for (const auto& v : queries) input += text(v) + "\n";
  const std::string truth = idx::trees::test::run_python(R"(
import sys, numpy as np
b, q = sys.stdin.read().split('--\n')
b = np.array([eval(l) for l in b.split('\n') if l], dtype=np.float32).astype(np.float64)
q = np.array([eval(l) for l in q.split('\n') if l], dtype=np.float32).astype(np.float64)
if ')" + metric + R"(' == 'cosine':
    d = 1 - (q @ b.T) / np.outer(np.linalg.norm(q, axis=1), np.linalg.norm(b, axis=1))
else:
    d = ((q[:, None, :] - b[None, :, :]) ** 2).sum(-1)
for row in d: print(' '.join(str(i) for i in np.argsort(row, kind='stable')[:10]))
)", input);
  auto tx = read_tx(e);
  auto index = object(e);
  ASSERT_TRUE(index);
  auto held = index->lock_for_search(*tx, idx::hnsw::HnswIndex::Reads::Shared);
  ASSERT_TRUE(held);
  idx::hnsw::PlainChecker plain;
  std::size_t hits = 0, line = 0;
  std::istringstream rows(truth);
  for (std::string row; std::getline(rows, row); ++line) {
    std::set<std::int64_t> want;
    std::istringstream ids(row);
    for (std::int64_t x; ids >> x;) want.insert(x);
    sql::Array qv;
    for (float x : queries[line]) qv.push_back(sql::Value(sql::Number(static_cast<double>(x))));
    auto qvec = *idx::vector::Vector::make(sql::VectorType::F32, 32, sql::Value(std::move(qv)));
    auto r = index->knn_search(*tx, idx::hnsw::HnswSearch{std::move(qvec).hash(), 10, 64}, plain);
    ASSERT_TRUE(r) << r.error().message();
    for (const auto& [doc, d] : *r) {
      auto rid = *index->docs().record_id_of(*tx, doc);
      if (rid && want.contains(std::get<std::int64_t>(rid->id.v))) ++hits;
    }
  }
  ASSERT_EQ(line, 100u);
  const double r = static_cast<double>(hits) / 1000.0;
  std::printf("recall@10 %s: %.3f\n", dist.c_str(), r);
  EXPECT_GE(r, 0.95) << dist;
}

// UPSERT and INSERT ... ON DUPLICATE KEY UPDATE take a save point for each
// record and roll the first attempt at an existing one back: over 2,000
// records of an indexed table in one query each answers within a ceiling
// of 256 MiB, the transaction holding what it writes once, and afterwards
// every record holds its new vector and the index answers.
TEST(HnswIndexUpserts, OverExistingRecordsAnswerUnderTheCeiling) {
  ::setenv(cnf::QUERY_MEMORY_LIMIT.variable(), "268435456", 0);
  ASSERT_EQ(cnf::QUERY_MEMORY_LIMIT.get(), 268435456u) << "the ceiling was read before the test set it";
  Engine e;
  // Spread over the unit square and apart for each mark.
  auto vector = [](const std::string& i, const std::string& mark) {
    return "[(" + i + " * 37 % 101) / 101.0, (" + i + " * 53 % 97) / 97.0, (" + i + " % 89) / 89.0, " + mark + "]";
  };
  ASSERT_EQ(e.run("DEFINE INDEX i ON t FIELDS v HNSW DIMENSION 4 DIST EUCLIDEAN;"), Lines{"NONE"});
  ASSERT_EQ(e.run("FOR $i IN 0..2000 { CREATE type::thing('t', $i) SET v = " + vector("$i", "0") + " };"),
            Lines{"NONE"});
  const std::pair<std::string, std::string> loops[] = {
      {"UPSERT type::thing('t', $i) SET v = " + vector("$i", "1"), "1"},
      {"INSERT INTO t { id: $i, v: [0, 0, 0, 0] } ON DUPLICATE KEY UPDATE v = " + vector("$i", "2"), "2"},
  };
  for (const auto& [statement, mark] : loops) {
    SCOPED_TRACE(statement);
    ASSERT_EQ(e.run("FOR $i IN 0..2000 { " + statement + " };"), Lines{"NONE"});
    EXPECT_EQ(e.run("RETURN count(SELECT VALUE id FROM t WHERE v[3] = " + mark + ");"), Lines{"2000"});
    EXPECT_EQ(e.run("RETURN count(SELECT VALUE id FROM t WHERE v <|5,64|> " + vector("777", mark) + ");"),
              Lines{"5"});
  }
}

TEST(HnswIndexRecall, EuclideanBuiltOverExistingRecords) { recall("EUCLIDEAN", "euclidean"); }
TEST(HnswIndexRecall, CosineBuiltOverExistingRecords) { recall("COSINE", "cosine"); }


// Single UPDATEs in one query text, each a transaction that writes the
// graph's layer 0 whole: what each commit leaves in the store's write
// buffers is not the query's, so 2,000 of them over 4,000 records answer
// within a ceiling of 256 MiB (before, the text was refused after about
// 900, with ~270 KB left charged by each).
TEST(HnswIndexUpdates, ManyInOneTextAnswerUnderTheCeiling) {
  ::setenv(cnf::QUERY_MEMORY_LIMIT.variable(), "268435456", 0);
  ASSERT_EQ(cnf::QUERY_MEMORY_LIMIT.get(), 268435456u) << "the ceiling was read before the test set it";
  Engine e;
  ASSERT_EQ(e.run("FOR $i IN 0..4000 { CREATE type::thing('t', $i) SET v = [($i * 37 % 101) / 101.0, ($i * 53 % 97) "
                  "/ 97.0, ($i % 89) / 89.0, $i / 4000.0] };"),
            Lines{"NONE"});
  ASSERT_EQ(e.run("DEFINE INDEX i ON t FIELDS v HNSW DIMENSION 4;"), Lines{"NONE"});
  std::string text;
  for (int i = 0; i < 2000; ++i) {
    const int id = i * 7 % 4000;
    text += "UPDATE t:" + std::to_string(id) + " SET v = [" + std::to_string(i % 13) + ", " + std::to_string(i % 11) +
            ", " + std::to_string(i % 7) + ", " + std::to_string(i) + "] RETURN NONE;";
  }
  const Lines got = e.run(text);
  ASSERT_EQ(got.size(), 2000u);
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], "[]") << "UPDATE " << i;
  EXPECT_EQ(e.run("RETURN count(SELECT VALUE id FROM t WHERE v <|5,64|> [3, 3, 3, 1000]);"), Lines{"5"});
  check_invariants(e);
}

}  // namespace
}  // namespace engine::ds
