/*
 * Checks the stored form of nodes and the joining of two nodes. The layout is compared with
 * outside readers first, so that a mistake made alike in writing and reading cannot pass, and then
 * with the node's own reader. Damaged input is tried both as single chosen faults with exact error
 * texts and as random edits. Byte offsets in these tests are counted by hand from the layout and
 * must move with it.
 */
#include "engine/idx/mtree/node.h"

#include <gtest/gtest.h>
#include <roaring/roaring64map.hh>

#include <cstring>
#include <random>
#include <string>

#include "engine/idx/mtree/mtree_test_env.h"
#include "engine/idx/trees/trees_test_env.h"

namespace engine::idx::mtree {
namespace {

using test::error_of;
using trees::test::hex;

SharedVector f32(std::vector<float> v) { return vector::Vector(vector::Vector::Elements(std::move(v))).hash(); }
SharedVector f64(std::vector<double> v) { return vector::Vector(vector::Vector::Elements(std::move(v))).hash(); }

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Builds a leaf entry from its distance to the parent and a list of documents; the tests choose
// the distance freely, as the codec and merge do not measure it.
LeafEntry entry(double pd, std::initializer_list<DocId> docs) {
  LeafEntry e;
  e.parent_distance = pd;
  for (DocId d : docs) e.docs.add(d);
  return e;
}

// Python's struct module reads the layout; CRoaring reads the documents.
TEST(MTreeNodeCodec, StoredLayoutReadsBackElsewhere) {
  // One leaf with f32 elements and one internal node with f64 elements, so that both entry shapes
  // and two element widths are read by the script.
  LeafNode leaf;
  leaf.insert(f32({1.5f, -2.25f}), entry(0, {7}));
  const Bytes leaf_bytes = *MTreeNode{leaf}.try_into_val();
  InternalNode in;
  in.entries.emplace_back(f64({1, 2}), RoutingEntry{3, 0.5, 1.25});
  in.entries.emplace_back(f64({3, 4}), RoutingEntry{9, 0, 2});
  const Bytes in_bytes = *MTreeNode{in}.try_into_val();
  // One hex line per node goes in. The script starts at byte 9, behind the type byte and the
  // count, and ends each node with the number of bytes it did not consume, so a surplus field
  // shows as a nonzero rest.
  const std::string out = trees::test::run_python(
      "import struct, sys\n"
      "sizes = {0: ('d', 8), 1: ('f', 4), 2: ('q', 8), 3: ('i', 4), 4: ('h', 2)}\n"
      "for line in sys.stdin:\n"
      "    b = bytes.fromhex(line.strip()); at = 9\n"
      "    kind, count = struct.unpack_from('<BQ', b, 0)\n"
      "    print(kind, count)\n"
      "    for _ in range(count):\n"
      "        t, n = struct.unpack_from('<IQ', b, at); at += 12\n"
      "        c, s = sizes[t]\n"
      "        els = struct.unpack_from('<%d%s' % (n, c), b, at); at += n * s\n"
      "        if kind == 1:\n"
      "            pd, ln = struct.unpack_from('<dQ', b, at); at += 16\n"
      "            print(t, els, pd, b[at:at + ln].hex()); at += ln\n"
      "        else:\n"
      "            child, pd, cr = struct.unpack_from('<Qdd', b, at); at += 24\n"
      "            print(t, els, child, pd, cr)\n"
      "    print('left', len(b) - at)\n",
      hex(text(leaf_bytes)) + "\n" + hex(text(in_bytes)) + "\n");
  // The documents' bytes are the last field of the leaf's one entry.
  const std::size_t docs_at = 1 + 8 + 12 + 8 + 8 + 8;
  ASSERT_GT(leaf_bytes.size(), docs_at);
  const std::string docs_hex = hex(text(Bytes(leaf_bytes.begin() + docs_at, leaf_bytes.end())));
  EXPECT_EQ(out, "1 1\n1 (1.5, -2.25) 0.0 " + docs_hex +
                     "\nleft 0\n2 2\n0 (1.0, 2.0) 3 0.5 1.25\n0 (3.0, 4.0) 9 0.0 2.0\nleft 0\n");
  const std::string docs(leaf_bytes.begin() + docs_at, leaf_bytes.end());
  auto theirs = ::Roaring64Map::readSafe(docs.data(), docs.size());
  EXPECT_EQ(theirs.cardinality(), 1u);
  EXPECT_TRUE(theirs.contains(std::uint64_t{7}));
  // Equal sizes show that the set holds no bytes beyond what CRoaring itself would write for it.
  EXPECT_EQ(theirs.getSizeInBytes(true), docs.size());

  auto back = MTreeNode::try_from_val(leaf_bytes);
  ASSERT_TRUE(back) << back.error().message();
  ASSERT_TRUE(back->is_leaf());
  auto& l = std::get<LeafNode>(back->v);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_TRUE(l.entries[0].first == f32({1.5f, -2.25f}));
  EXPECT_EQ(l.entries[0].second.docs.values(), std::vector<std::uint64_t>{7});
  EXPECT_EQ(*back->try_into_val(), leaf_bytes);
}

TEST(MTreeNodeCodec, EqualRoutingKeysReadBackAsTwo) {
  InternalNode in;
  in.entries.emplace_back(f64({1, 1}), RoutingEntry{1, 0, 1});
  in.entries.emplace_back(f64({1, 1}), RoutingEntry{2, 0, 3});
  auto back = MTreeNode::try_from_val(*MTreeNode{in}.try_into_val());
  ASSERT_TRUE(back);
  const auto& got = std::get<InternalNode>(back->v).entries;
  ASSERT_EQ(got.size(), 2u);
  // The sum 1 + 2 = 3 shows that both children survived without fixing their order.
  EXPECT_EQ(got[0].second.child + got[1].second.child, 3u);
}

// Each case spoils one field of a valid two-entry leaf, so the expected error belongs to that
// field's check. Entries start at byte 9, and the first key is two doubles, 12 + 16 bytes long.
TEST(MTreeNodeCodec, RefusesDamagedValues) {
  LeafNode leaf;
  leaf.insert(f64({1, 2}), entry(0.5, {1, 2}));
  leaf.insert(f64({3, 4}), entry(0.25, {3}));
  const Bytes good = *MTreeNode{leaf}.try_into_val();
  const std::string serial = "Bincode error: unexpected end of input";
  Bytes three = good;
  three[0] = 3;
  // Five bytes fewer cut into the last document set while its length field stays whole, so the
  // length check is what refuses it.
  Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() - 5));
  Bytes huge = good;
  huge[1 + 5] = 1;  // 2^40 entries
  Bytes long_vector = good;
  long_vector[9 + 4 + 6] = 1;  // 2^48 elements
  // The lowest byte of the first key's element type, which was 0 for doubles; 5 is the first index
  // without a case.
  Bytes bad_type = good;
  bad_type[9] = 5;
  Bytes bad_docs = good;
  // Offset 53: header 9, key 28, parent distance 8, set length 8. The length still fits the input,
  // so the failure comes from reading the set.
  bad_docs[9 + 12 + 16 + 8 + 8] ^= 0xff;  // the first bitmap's bucket count
  const struct {
    const char* name;
    Bytes in;
    std::string error;
  } cases[] = {
      {"type 3", three, "Index is corrupted: MTreeNode::try_from_val"},
      {"empty", {}, serial},
      {"cut mid-entry", cut, serial},
      {"2^40 entries", huge, serial},
      {"2^48 elements", long_vector, serial},
      {"element type 5", bad_type, "Bincode error: invalid value: integer `5`, expected variant index 0 <= i < 5"},
      {"bad documents", bad_docs, "Bincode error: invalid document set"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(MTreeNode::try_from_val(c.in)), c.error) << c.name;
}

// Damaged forms of valid nodes refuse or read; what reads writes a form
// that reads back to the same bytes.
TEST(MTreeNodeCodec, DamagedFormsRefuseOrReadBackToThemselves) {
  LeafNode leaf;
  // The document 2^40 differs from 1 and 2 in its upper 32 bits, so the set has a second bucket.
  // The next key holds -0.0f, whose sign has to survive the round trip.
  leaf.insert(f32({1, 2}), entry(0.5, {1, 2, 1ull << 40}));
  leaf.insert(f32({0, -0.0f}), entry(0.25, {3}));
  InternalNode in;
  in.entries.emplace_back(f64({1}), RoutingEntry{3, 0.5, 1.25});
  in.entries.emplace_back(f64({1}), RoutingEntry{4, 0, 2});
  // The fixed seed makes a failing case repeatable.
  std::mt19937_64 rng(77);
  int read = 0;
  for (const Bytes& good : {*MTreeNode{leaf}.try_into_val(), *MTreeNode{in}.try_into_val()}) {
    for (int i = 0; i < 3000; ++i) {
      Bytes b = good;
      for (int n = 1 + int(rng() % 3); n > 0; --n) {
        // About one edit in eight truncates, the others flip a single bit. An emptied value is
        // left alone, since a remainder by 0 is undefined.
        if (rng() % 8 == 0 && !b.empty()) b.resize(rng() % b.size());
        else if (!b.empty()) b[rng() % b.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
      }
      auto node = MTreeNode::try_from_val(b);
      if (!node) continue;
      ++read;
      const Bytes again = *node->try_into_val();
      auto back = MTreeNode::try_from_val(again);
      ASSERT_TRUE(back) << hex(text(b));
      // Bytes are compared and not nodes: a flipped bit can turn a distance into NaN, which does
      // not equal itself. The measure is `again` and not `b`, because reading folds repeated leaf
      // keys.
      ASSERT_EQ(*back->try_into_val(), again) << hex(text(b));
    }
  }
  // Without this the loop would pass even if each of the 6000 damaged forms were refused.
  EXPECT_GT(read, 100);
}

// The vector {1} is in both leaves: it keeps the distance 0.5, not 9, and ends with documents 1
// and 2. The vector {2} is only in `b` and moves over with its own entry.
TEST(MTreeNodeMerge, JoinsEntriesOfOneKind) {
  MTreeNode a{LeafNode{}}, b{LeafNode{}};
  std::get<LeafNode>(a.v).insert(f64({1}), entry(0.5, {1}));
  std::get<LeafNode>(b.v).insert(f64({1}), entry(9, {2}));
  std::get<LeafNode>(b.v).insert(f64({2}), entry(3, {4}));
  ASSERT_TRUE(MTreeNode::merge(a, std::move(b)));
  auto& la = std::get<LeafNode>(a.v);
  ASSERT_EQ(la.size(), 2u);
  EXPECT_EQ(la.find(f64({1}))->parent_distance, 0.5);
  EXPECT_EQ(la.find(f64({1}))->docs.values(), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(la.find(f64({2}))->docs.values(), std::vector<std::uint64_t>{4});
  MTreeNode in{InternalNode{}};
  EXPECT_EQ(error_of(MTreeNode::merge(in, MTreeNode{LeafNode{}})),
            "The database encountered unreachable logic: MTreeNode::merge");
}

}  // namespace
}  // namespace engine::idx::mtree
