#include "engine/idx/trees/btree.h"

#include <algorithm>

namespace engine::idx::trees {

namespace {
constexpr std::uint8_t kInternalNode = 1;
constexpr std::uint8_t kLeafNode = 2;
// Children reserved up front from a stored count: 1 MiB worth.
constexpr std::uint64_t kMaxReservedChildren = (std::uint64_t(1) << 20) / sizeof(NodeId);
}  // namespace

Result<rev::BState> new_bstate(std::uint32_t minimum_degree) {
  if (minimum_degree < 2) return fail(err::Deprecated("Minimum degree should be >= 2"));
  return rev::BState{minimum_degree, std::nullopt, 0, 0};
}

template <class BK>
Result<BTreeNode<BK>> BTreeNode<BK>::try_from_val(Bytes val) {
  std::string_view in(reinterpret_cast<const char*>(val.data()), val.size());
  if (in.empty()) return fail(err::Bincode(err::component_error("unexpected end of input")));
  const auto kind = static_cast<std::uint8_t>(in.front());
  in.remove_prefix(1);
  BK keys = TRY(BK::decode(in));
  if (kind == kLeafNode) return leaf(std::move(keys));
  if (kind != kInternalNode) return fail(err::CorruptedIndex("BTreeNode::try_from_val"));
  const std::uint64_t count = TRY(take_u64(in));
  if (count > in.size() / sizeof(NodeId)) return fail(err::Bincode(err::component_error("unexpected end of input")));
  std::vector<NodeId> children;
  children.reserve(static_cast<std::size_t>(std::min(count, kMaxReservedChildren)));
  for (std::uint64_t i = 0; i < count; ++i) children.push_back(TRY(take_u64(in)));
  return internal(std::move(keys), std::move(children));
}

template <class BK>
Result<Bytes> BTreeNode<BK>::try_into_val() const {
  Bytes out;
  out.push_back(children ? kInternalNode : kLeafNode);
  TRY(keys.encode(out));
  if (children) {
    put_u64(out, children->size());
    for (NodeId c : *children) put_u64(out, c);
  }
  return out;
}

template struct BTreeNode<TrieKeys>;
template struct BTreeNode<FSTKeys>;

}  // namespace engine::idx::trees
