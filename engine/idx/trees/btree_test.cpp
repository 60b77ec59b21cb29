/*
 * Checks the tree's starting state and the byte form of its nodes. The codec tests run for both
 * key types: they encode nodes, compare the layout with the expected one, then damage valid bytes
 * to see which error decoding gives.
 */
#include "engine/idx/trees/btree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine::idx::trees {
namespace {

TEST(BTreeState, MinimumDegreeAndFullSize) {
  auto s = new_bstate(2);
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (rev::BState{2, std::nullopt, 0, 0}));
  // A full node has 2d - 1 keys: 2 * 2 - 1 = 3.
  EXPECT_EQ(BTree<TrieKeys>(*s).full_size(), 3u);
  EXPECT_EQ(BTree<FSTKeys>(*new_bstate(100)).full_size(), 199u);
  for (std::uint32_t d : {0u, 1u}) {
    auto bad = new_bstate(d);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "Minimum degree should be >= 2");
  }
  // Stored states are not checked again; none makes the size wrap.
  EXPECT_EQ(BTree<TrieKeys>(rev::BState{0, {}, 0, 0}).full_size(), 0u);
  // 2d - 1 does not fit in 32 bits here, so the result stays at the largest value.
  EXPECT_EQ(BTree<TrieKeys>(rev::BState{UINT32_MAX, {}, 0, 0}).full_size(), UINT32_MAX);
}

template <class BK>
std::string decode_text(const Bytes& val) {
  auto n = BTreeNode<BK>::try_from_val(val);
  return n ? std::string("ok") : n.error().message();
}

template <class BK>
BK one_key() {
  BK k;
  k.insert("k", 1);
  return k;
}

template <class BK>
class NodeCodec : public ::testing::Test {};
using NodeKinds = ::testing::Types<TrieKeys, FSTKeys>;
TYPED_TEST_SUITE(NodeCodec, NodeKinds);

TYPED_TEST(NodeCodec, RoundTripsAndRefusals) {
  using Node = BTreeNode<TypeParam>;
  // A leaf with an empty block: kind 2, then the empty block.
  const Bytes leaf = *Node::leaf(TypeParam()).try_into_val();
  Bytes block;
  ASSERT_TRUE(TypeParam().encode(block));
  EXPECT_EQ(leaf.front(), 2);
  EXPECT_EQ(Bytes(leaf.begin() + 1, leaf.end()), block);
  auto back = Node::try_from_val(leaf);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->is_leaf());
  EXPECT_EQ(back->keys.len(), 0u);

  // An internal node: the block, then the u64 child count and the ids.
  const std::vector<NodeId> children{7, 0, UINT64_MAX};
  // One key goes with three children here, which no tree would hold; decoding leaves that relation
  // unchecked.
  const Bytes inner = *Node::internal(one_key<TypeParam>(), children).try_into_val();
  Bytes kblock;
  ASSERT_TRUE(one_key<TypeParam>().encode(kblock));
  ASSERT_EQ(inner.size(), 1 + kblock.size() + 8 + 8 * children.size());
  // The first of the count's eight bytes is 3, so numbers are stored lowest byte first.
  EXPECT_EQ(inner[1 + kblock.size()], 3);
  auto node = Node::try_from_val(inner);
  ASSERT_TRUE(node);
  ASSERT_FALSE(node->is_leaf());
  EXPECT_EQ(*node->children, children);
  EXPECT_EQ(node->keys.get("k"), 1u);
  // Bytes after the last child are ignored.
  Bytes longer = inner;
  longer.push_back(9);
  EXPECT_EQ(decode_text<TypeParam>(longer), "ok");

  Bytes kind3 = inner;
  kind3[0] = 3;
  Bytes bad_both = kind3;
  bad_both[1] ^= 0x40;  // the block's length
  Bytes cut = inner;
  cut.pop_back();
  Bytes huge = Bytes(inner.begin(), inner.begin() + 1 + static_cast<std::ptrdiff_t>(kblock.size()));
  // The count claims 2^64 - 1 children and no ids follow. Decoding must run out of input, not
  // reserve memory for the claim.
  put_u64(huge, UINT64_MAX);
  EXPECT_EQ(decode_text<TypeParam>(kind3), "Index is corrupted: BTreeNode::try_from_val");
  // Both the kind and the block are bad, and the block's error wins: the block is decoded before
  // the kind is judged.
  EXPECT_EQ(decode_text<TypeParam>(bad_both), "Bincode error: unexpected end of input");
  EXPECT_EQ(decode_text<TypeParam>({}), "Bincode error: unexpected end of input");
  EXPECT_EQ(decode_text<TypeParam>(cut), "Bincode error: unexpected end of input");
  EXPECT_EQ(decode_text<TypeParam>(huge), "Bincode error: unexpected end of input");
}

}  // namespace
}  // namespace engine::idx::trees
