/*
 * Checks how a layer's graph becomes a byte stream, is cut into chunks of at most 100000 bytes,
 * stored under one key per chunk and read back. Graphs are changed in memory, while save and load
 * take a LayerState of version and chunk count; the tests then compare that state, the dirty flag
 * and the operations the store recorded. The stream is big-endian: a four-byte element count, then
 * records of an eight-byte id, a two-byte link count and eight-byte neighbour ids.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/idx/hnsw/hnsw_test_env.h"

namespace engine::idx::hnsw::test {
namespace {

using Fixed5 = FixedIdSet<5>;

// A failed key yields a word that no hex string can equal, so the comparison reports it without
// dereferencing k.
std::string key_hex(const Result<key::Key>& k) {
  return k ? hex(std::string_view(reinterpret_cast<const char*>(k->data()), k->size())) : "fail";
}

// A layer whose stream is 4 + 10 * elements + 8 * links bytes.
template <class S>
void fill(HnswLayer<S>& layer, std::size_t elements, std::size_t links) {
  // Element 0 alone receives the links, so S must have room for all of them. Their ids start at
  // 1000000, clear of the element ids used here.
  auto& g = layer.change();
  for (ElementId id = 0; id < elements; ++id) g.add_empty_node(id);
  S s = g.new_set();
  for (ElementId id = 0; id < links; ++id) ASSERT_TRUE(s.insert(1000000 + id));
  g.set_node(0, s);
}

TEST(HnswChunks, KeyOfALayerChunk) {
  // After the names come "!hl", the level in two big-endian bytes (0001) and the chunk in four
  // (00000002), so a layer's chunks sort in numeric order.
  EXPECT_EQ(key_hex(key::index::hl(key::IndexNames{"n", "d", "t", "i"}, 1, 2)),
            "2f2a6e002a64002a74002b690021686c000100000002");
  // A bare count still takes one chunk, and an exact multiple of 100000 doesn't open another.
  EXPECT_EQ(chunk_count(4), 1u);
  EXPECT_EQ(chunk_count(100000), 1u);
  EXPECT_EQ(chunk_count(100001), 2u);
  EXPECT_EQ(chunk_count(200000), 2u);
  EXPECT_EQ(chunk_count(200001), 3u);
}

// The image of {7: {9}, 9: {7}} and of an empty layer, read back from the
// store by ldb and decoded by Python.
TEST(HnswChunks, StoredImageDecodesInPython) {
  HnswStore store;
  {
    // This scope ends the transaction and both layers before ldb_scan reads the store.
    auto tx = store.tx();
    HnswLayer<Fixed5> one(store.names, 1, 4);
    LayerState s1;
    auto& g = one.change();
    g.set_node(7, Fixed5{});
    std::vector<ElementId> back = g.add_node_and_links(9, [] {
      Fixed5 s;
      (void)s.insert(7);
      return s;
    }());
    // The returned ids are the neighbours that gained a link back to 9, hence 7 -> [9] in the
    // stored image.
    EXPECT_EQ(back, (std::vector<ElementId>{7}));
    ASSERT_TRUE(one.save(*tx, s1));
    EXPECT_EQ(s1, (LayerState{1, 1}));
    HnswLayer<HashIdSet> zero(store.names, 0, 8);
    LayerState s0;
    // Saving an unchanged, empty layer still writes its zero count and moves the version to 1.
    ASSERT_TRUE(zero.save(*tx, s0));
    EXPECT_EQ(s0, (LayerState{1, 1}));
    ASSERT_TRUE(tx->commit());
  }
  // Level and chunk come from the last six key bytes. Layer 1 takes 4 + 2 * (10 + 8) = 40 bytes,
  // and the final True shows that no byte follows the last record.
  const std::string program = R"(
import struct, sys
for line in sys.stdin.read().strip().split('\n'):
    k, v = [x.strip()[2:] for x in line.split(' : ')]
    k, v = bytes.fromhex(k), bytes.fromhex(v)
    if b'!hl' not in k: continue
    level, chunk = struct.unpack('>HI', k[-6:])
    (count,), at, nodes = struct.unpack('>I', v[:4]), 4, {}
    for _ in range(count):
        eid, n = struct.unpack('>QH', v[at:at + 10]); at += 10
        nodes[eid] = list(struct.unpack('>%dQ' % n, v[at:at + 8 * n])); at += 8 * n
    print(level, chunk, len(v), sorted(nodes.items()), at == len(v))
)";
  EXPECT_EQ(run_python(program, store.ldb_scan()), "0 0 4 [] True\n1 0 40 [(7, [9]), (9, [7])] True\n");
}

TEST(HnswChunks, SaveCutsTheStreamAndDeletesSurplusChunksInOrder) {
  HnswStore store;
  auto tx = store.tx();
  HnswLayer<HashIdSet> layer(store.names, 3, 8);
  LayerState st;
  struct Step {
    std::size_t elements, links;
    std::uint32_t chunks;
    std::vector<std::string> ops;
  };
  // 100000, 200000 and 200002 bytes, then back to 4.
  const std::vector<Step> steps{
      {9998, 2, 1, {"set"}},
      {19998, 2, 2, {"set", "set"}},
      {19999, 1, 3, {"set", "set", "set"}},
      {0, 0, 1, {"set", "del", "del"}},
  };
  // st carries over between steps, as its previous chunk count tells save what is surplus: going
  // from 3 chunks to 1 rewrites chunk 0, then deletes 1 and 2.
  for (const Step& s : steps) {
    layer.change().clear();
    // With zero elements fill would still call set_node on element 0, so the guard keeps the graph
    // empty.
    if (s.elements > 0) fill(layer, s.elements, s.links);
    store.reset_counts();
    ASSERT_TRUE(layer.save(*tx, st));
    EXPECT_EQ(st.chunks, s.chunks);
    EXPECT_EQ(store.ops, s.ops);
  }
  EXPECT_EQ(st.version, 4u);
  EXPECT_FALSE(tx->get(key::index::hl(*store.names, 3, 1)).value());
  EXPECT_FALSE(tx->get(key::index::hl(*store.names, 3, 2)).value());
  EXPECT_EQ(tx->get(key::index::hl(*store.names, 3, 0)).value()->size(), 4u);

  // A failed write: the version stays, chunks holds the new count, the
  // layer stays dirty; the next save completes.
  fill(layer, 19998, 2);
  store.fail_next("set", 1);
  auto failed = layer.save(*tx, st);
  ASSERT_FALSE(failed);
  EXPECT_EQ(st, (LayerState{4, 2}));
  EXPECT_TRUE(layer.dirty());
  ASSERT_TRUE(layer.save(*tx, st));
  EXPECT_EQ(st, (LayerState{5, 2}));
  EXPECT_FALSE(layer.dirty());
}

TEST(HnswChunks, LoadTakesSetsAsStoredAndRefusesDamagedStreams) {
  // Appends the low n bytes of v, most significant first: be(s, 3, 2) adds 00 03.
  auto be = [](std::vector<std::uint8_t>& out, std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  // 3 records: 1 -> [2, 2, 3]; 2 -> [1]; 1 again -> [4]; then junk.
  std::vector<std::uint8_t> s;
  be(s, 3, 4);
  be(s, 1, 8), be(s, 3, 2), be(s, 2, 8), be(s, 2, 8), be(s, 3, 8);
  be(s, 2, 8), be(s, 1, 2), be(s, 1, 8);
  be(s, 1, 8), be(s, 1, 2), be(s, 4, 8);
  s.push_back(0xEE);
  auto g = std::make_unique<LayerGraph<Fixed5>>(5);
  ASSERT_TRUE(g->decode(s));
  // The count says 3 but id 1 occurs twice, leaving two elements; the later record replaces the
  // earlier one, and the trailing byte is ignored.
  EXPECT_EQ(g->len(), 2u);
  EXPECT_EQ(members(*g->neighbours(1)), (std::vector<ElementId>{4}));
  EXPECT_EQ(members(*g->neighbours(2)), (std::vector<ElementId>{1}));
  std::vector<std::uint8_t> dup;
  be(dup, 1, 4), be(dup, 1, 8), be(dup, 3, 2), be(dup, 2, 8), be(dup, 2, 8), be(dup, 3, 8);
  ASSERT_TRUE(g->decode(dup));
  EXPECT_EQ(members(*g->neighbours(1)), (std::vector<ElementId>{2, 3}));

  std::vector<std::uint8_t> six;
  be(six, 1, 4), be(six, 1, 8), be(six, 6, 2);
  for (int i = 0; i < 6; ++i) be(six, 10 + i, 8);
  // In order: a cut-off count, a cut-off link count, two links promised but one present, a huge
  // count without records, and a well-formed record with more links than Fixed5 holds.
  const std::vector<std::vector<std::uint8_t>> bad{
      {0, 0, 0},
      {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0},
      {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 9},
      {0xFF, 0xFF, 0xFF, 0xFF},
      six,
  };
  for (const auto& b : bad) {
    auto r = g->decode(b);
    ASSERT_FALSE(r) << hex(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    EXPECT_EQ(r.error().kind(), err::Kind::CorruptedIndex);
    // The single element from dup is still there, so a failed decode leaves the previous graph in
    // place.
    EXPECT_EQ(g->len(), 1u);
  }
  LayerGraph<HashIdSet> hashed(9);
  // The same bytes fit a set with room for nine, so the limit belongs to the set and not to the
  // format.
  EXPECT_TRUE(hashed.decode(six));
  // Random short streams: what decodes encodes to a stream of the same layer.
  std::mt19937_64 rng(79);
  for (int i = 0; i < 3000; ++i) {
    std::vector<std::uint8_t> b(rng() % 80);
    // About three bytes in four are 0, 1 or 2, which keeps many counts small enough for some
    // streams to decode.
    for (auto& x : b) x = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : rng() % 3);
    LayerGraph<Fixed5> r(5), t(5);
    if (!r.decode(b)) continue;
    ASSERT_TRUE(t.decode(*r.encode()));
    // Graphs are compared rather than bytes, because decoding drops duplicates and trailing data
    // that encode can't restore.
    EXPECT_EQ(t, r);
  }

  // Through the store: a damaged or missing chunk leaves the layer as it
  // was; a state of no chunks empties it.
  HnswStore store;
  auto tx = store.tx();
  HnswLayer<Fixed5> layer(store.names, 2, 4);
  ASSERT_TRUE(layer.change().add_empty_node(42));
  ASSERT_TRUE(tx->set(key::index::hl(*store.names, 2, 0), kvs::Val(bad[2])));
  EXPECT_EQ(layer.load(*tx, LayerState{1, 1}).error().kind(), err::Kind::CorruptedIndex);
  // Chunk 0 is still the damaged one, yet the absent chunk 1 is what gets reported.
  EXPECT_EQ(layer.load(*tx, LayerState{1, 2}).error().message(),
            "The database encountered unreachable logic: idx/trees/hnsw/layer:392: Missing chunk");
  EXPECT_TRUE(layer.graph().contains(42));
  EXPECT_TRUE(layer.dirty());
  // The damaged chunk is still stored, but a state without chunks means it isn't read.
  ASSERT_TRUE(layer.load(*tx, LayerState{}));
  EXPECT_EQ(layer.graph().len(), 0u);
  EXPECT_FALSE(layer.dirty());
}

TEST(HnswChunks, AddEmptyNodeSavesOnlyANewElement) {
  HnswStore store;
  auto tx = store.tx();
  HnswLayer<HashIdSet> layer(store.names, 0, 8);
  LayerState st;
  EXPECT_TRUE(layer.add_empty_node(*tx, st, 7).value());
  EXPECT_EQ(st, (LayerState{1, 1}));
  // These 14 bytes are count 1, id 7 and zero links.
  EXPECT_EQ(hex(std::string_view(reinterpret_cast<const char*>(tx->get(key::index::hl(*store.names, 0, 0)).value()->data()), 14)),
            "0000000100000000000000070000");
  store.reset_counts();
  EXPECT_FALSE(layer.add_empty_node(*tx, st, 7).value());
  EXPECT_EQ(st, (LayerState{1, 1}));
  EXPECT_TRUE(store.ops.empty());
}

}  // namespace
}  // namespace engine::idx::hnsw::test
