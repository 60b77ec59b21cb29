// Search, insertion, deletion and statistics of the persistent B-tree. All
// walks are loops: one node at a time, handed back before the next.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/idx/trees/btree.h"

namespace engine::idx::trees {

namespace {

// Far deeper than a tree of minimum degree 2 holding 2^64 keys; a longer
// walk can only be a cycle among damaged nodes.
constexpr std::size_t kMaxTreeDepth = 128;

Error corrupt(const char* op, const char* check) { return err::CorruptedIndex(std::string(op) + ": " + check); }

// An internal node needs a child on each side of every key.
template <class N>
Result<void> check_children(const N& node, const char* op) {
  if (node.children && node.children->size() < std::size_t(node.keys.len()) + 1)
    return fail(corrupt(op, "fewer children than keys need"));
  return {};
}

}  // namespace

template <class BK>
struct BTree<BK>::Split {
  std::string median;
  NodeId left = 0, right = 0;
};

template <class BK>
Result<NodeId> BTree<BK>::new_node_id() {
  if (state_.get().next_node == UINT64_MAX) return fail(err::Internal("BTree: every node id has been used"));
  return state_.edit().next_node++;
}

// ---- search

template <class BK>
Result<std::optional<Payload>> BTree<BK>::search(kvs::Transaction& tx, Store& store, std::string_view key) const {
  if (!state_.get().root) return std::optional<Payload>();
  NodeId id = *state_.get().root;
  for (std::size_t depth = 0;; ++depth) {
    if (depth == kMaxTreeDepth) return fail(corrupt("BTree::search", "deeper than any tree"));
    auto shared = TRY(store.get_node(tx, id));
    const Node& n = shared->node;
    if (auto p = n.keys.get(key)) return p;
    if (n.is_leaf()) return std::optional<Payload>();
    TRY(check_children(n, "BTree::search"));
    id = (*n.children)[n.keys.child_index(key)];
  }
}

template <class BK>
Result<std::optional<Payload>> BTree<BK>::search_mut(kvs::Transaction& tx, Store& store, std::string_view key) const {
  if (!state_.get().root) return std::optional<Payload>();
  if (store.mode() != TreeStoreMode::Write)
    return fail(err::Unreachable("engine/idx/trees/store/mod:58: TreeStore::get_node_mut"));
  NodeId id = *state_.get().root;
  for (std::size_t depth = 0;; ++depth) {
    if (depth == kMaxTreeDepth) return fail(corrupt("BTree::search_mut", "deeper than any tree"));
    // Nothing changes on the way, so the store's copy or the cached node
    // is read in place.
    auto view = TRY(store.read_node(tx, id));
    const Node& n = view.node->node;
    if (auto p = n.keys.get(key)) return p;
    if (n.is_leaf()) return std::optional<Payload>();
    TRY(check_children(n, "BTree::search_mut"));
    id = (*n.children)[n.keys.child_index(key)];
  }
}

// ---- insertion

template <class BK>
Result<void> BTree<BK>::insert(kvs::Transaction& tx, Store& store, std::string key, Payload payload) {
  if (!state_.get().root) {
    const NodeId id = TRY(new_node_id());
    auto leaf = TRY(store.new_node(id, Node::leaf(BK::with_entry(std::move(key), payload))));
    TRY(store.set_node(std::move(leaf), true));
    state_.edit().root = id;
    return {};
  }
  auto root = TRY(store.get_node_mut(tx, *state_.get().root));
  if (root.node.keys.len() != full_size_) {
    const NodeId id = root.id;
    TRY(store.set_node(std::move(root), false));
    return insert_non_full(tx, store, id, std::move(key), payload);
  }
  const NodeId r = TRY(new_node_id());
  auto top = TRY(store.new_node(r, Node::internal(BK(), {root.id})));
  state_.edit().root = r;
  TRY(split_child(store, std::move(top), 0, std::move(root)));
  return insert_non_full(tx, store, r, std::move(key), payload);
}

template <class BK>
Result<typename BTree<BK>::Split> BTree<BK>::split_child(Store& store, StoredNode<Node> parent, std::size_t i,
                                                          StoredNode<Node> child) {
  TRY(check_children(child.node, "BTree::split_child"));
  if (!parent.node.children || i >= parent.node.children->size())
    return fail(corrupt("BTree::split_child", "split position beyond the child list"));
  auto s = TRY(std::move(child.node.keys).split_keys());
  std::optional<std::vector<NodeId>> right_children;
  if (child.node.children) {
    auto& all = *child.node.children;
    right_children.emplace(all.begin() + static_cast<std::ptrdiff_t>(s.median_index + 1), all.end());
    all.resize(s.median_index + 1);
  }
  const NodeId right_id = TRY(new_node_id());
  parent.node.keys.insert(s.median_key, s.median_payload);
  auto& pc = *parent.node.children;
  pc.insert(pc.begin() + static_cast<std::ptrdiff_t>(i + 1), right_id);
  auto left = TRY(store.new_node(child.id, Node{std::move(s.left), std::move(child.node.children)}));
  TRY(store.set_node(std::move(left), true));
  auto right = TRY(store.new_node(right_id, Node{std::move(s.right), std::move(right_children)}));
  TRY(store.set_node(std::move(right), true));
  TRY(store.set_node(std::move(parent), true));
  return Split{std::move(s.median_key), child.id, right_id};
}

template <class BK>
Result<void> BTree<BK>::insert_non_full(kvs::Transaction& tx, Store& store, NodeId id, std::string key,
                                         Payload payload) {
  for (std::size_t depth = 0;; ++depth) {
    if (depth == kMaxTreeDepth) return fail(corrupt("BTree::insert_non_full", "deeper than any tree"));
    auto x = TRY(store.get_node_mut(tx, id));
    if (x.node.is_leaf() || x.node.keys.get(key)) {
      x.node.keys.insert(std::move(key), payload);
      return store.set_node(std::move(x), true);
    }
    TRY(check_children(x.node, "BTree::insert_non_full"));
    const std::size_t i = x.node.keys.child_index(key);
    auto child = TRY(store.get_node_mut(tx, (*x.node.children)[i]));
    if (child.node.keys.len() == full_size_) {
      const NodeId parent = x.id;
      auto s = TRY(split_child(store, std::move(x), i, std::move(child)));
      if (key == s.median) {
        // The key was the child's median and now stands in the parent: it
        // takes its payload there, and nowhere else.
        auto p = TRY(store.get_node_mut(tx, parent));
        p.node.keys.insert(std::move(key), payload);
        return store.set_node(std::move(p), true);
      }
      id = key > s.median ? s.right : s.left;
      continue;
    }
    id = child.id;
    TRY(store.set_node(std::move(x), false));
    TRY(store.set_node(std::move(child), false));
  }
}

// ---- deletion

template <class BK>
Result<std::optional<Payload>> BTree<BK>::delete_key(kvs::Transaction& tx, Store& store, std::string key) {
  std::optional<Payload> result;
  if (!state_.get().root) return result;
  struct Step {
    std::string key;
    bool report;
    NodeId id;
  };
  std::optional<Step> next = Step{std::move(key), true, *state_.get().root};
  for (std::size_t depth = 0; next; ++depth) {
    if (depth == kMaxTreeDepth) return fail(corrupt("BTree::delete", "deeper than any tree"));
    Step step = std::move(*next);
    next.reset();
    auto node = TRY(store.get_node_mut(tx, step.id));
    if (node.node.is_leaf()) {
      auto p = node.node.keys.get(step.key);
      if (!p) {
        TRY(store.set_node(std::move(node), false));
        continue;
      }
      if (step.report) result = p;
      node.node.keys.remove(step.key);
      if (node.node.keys.len() > 0) {
        TRY(store.set_node(std::move(node), true));
        continue;
      }
      const NodeId id = node.id;
      TRY(store.remove_node(id, std::move(node.key)));
      if (state_.get().root == id) state_.edit().root.reset();
      continue;
    }
    TRY(check_children(node.node, "BTree::delete"));
    if (auto p = node.node.keys.get(step.key)) {
      if (step.report) result = p;
      auto d = TRY(delete_at_internal(tx, store, node.node, std::move(step.key)));
      TRY(store.set_node(std::move(node), true));
      next = Step{std::move(d.key), d.report_payload, d.next};
      continue;
    }
    auto d = TRY(delete_descend(tx, store, node.node, std::move(step.key), step.report));
    if (node.node.keys.len() == 0) {
      if (state_.get().root && *state_.get().root != node.id)
        return fail(err::Unreachable("engine/idx/trees/btree:574: BTree::delete"));
      TRY(store.remove_node(node.id, std::move(node.key)));
      if (state_.get().root != d.next) state_.edit().root = d.next;
    } else {
      TRY(store.set_node(std::move(node), d.parent_changed));
    }
    next = Step{std::move(d.key), d.report_payload, d.next};
  }
  return result;
}

template <class BK>
Result<typename BTree<BK>::Descend> BTree<BK>::delete_at_internal(kvs::Transaction& tx, Store& store, Node& node,
                                                                   std::string key) {
  const std::uint32_t d = state_.get().min_degree;
  auto& children = *node.children;
  const std::size_t i = node.keys.child_index(key);
  auto left = TRY(store.get_node_mut(tx, children[i]));
  const NodeId left_id = left.id;
  // The replacement must be new to this node, as any key below it is.
  auto replace = [&](KeyEntry e, NodeId below) -> Result<Descend> {
    node.keys.remove(key);
    if (node.keys.get(e.first))
      return fail(corrupt("BTree::delete_at_internal", "the replacement key is in the node already"));
    node.keys.insert(e.first, e.second);
    return Descend{true, false, std::move(e.first), below};
  };
  if (left.node.keys.len() >= d) {
    auto e = TRY(find_extreme(tx, store, std::move(left), true));
    return replace(std::move(e), left_id);
  }
  auto right = TRY(store.get_node_mut(tx, children[i + 1]));
  if (right.node.keys.len() >= d) {
    TRY(store.set_node(std::move(left), false));
    const NodeId right_id = right.id;
    auto e = TRY(find_extreme(tx, store, std::move(right), false));
    return replace(std::move(e), right_id);
  }
  TRY(append(left.node, key, 0, std::move(right.node)));
  TRY(store.set_node(std::move(left), true));
  TRY(store.remove_node(right.id, std::move(right.key)));
  node.keys.remove(key);
  children.erase(children.begin() + static_cast<std::ptrdiff_t>(i + 1));
  return Descend{true, false, std::move(key), left_id};
}

template <class BK>
Result<KeyEntry> BTree<BK>::find_extreme(kvs::Transaction& tx, Store& store, StoredNode<Node> node, bool highest) {
  for (std::size_t depth = 0;; ++depth) {
    if (depth == kMaxTreeDepth) return fail(corrupt("BTree::find_extreme", "deeper than any tree"));
    if (node.node.is_leaf()) {
      auto e = highest ? node.node.keys.last_entry() : node.node.keys.first_entry();
      if (!e)
        return fail(err::Unreachable(highest ? "engine/idx/trees/btree:687: BTree::find_highest(1)"
                                             : "engine/idx/trees/btree:715: BTree::find_lowest(1)"));
      TRY(store.set_node(std::move(node), false));
      return std::move(*e);
    }
    if (node.node.children->empty())
      return fail(corrupt(highest ? "BTree::find_highest" : "BTree::find_lowest", "an internal node without children"));
    const NodeId id = highest ? node.node.children->back() : node.node.children->front();
    TRY(store.set_node(std::move(node), false));
    node = TRY(store.get_node_mut(tx, id));
  }
}

template <class BK>
Result<typename BTree<BK>::Descend> BTree<BK>::delete_descend(kvs::Transaction& tx, Store& store, Node& node,
                                                               std::string key, bool report) {
  const std::uint32_t d = state_.get().min_degree;
  auto& children = *node.children;
  const std::size_t i = node.keys.child_index(key);
  auto child = TRY(store.get_node_mut(tx, children[i]));
  const NodeId child_id = child.id;
  if (child.node.keys.len() >= d) {
    TRY(store.set_node(std::move(child), false));
    return Descend{false, report, std::move(key), child_id};
  }
  if (i + 1 < children.size()) {
    auto right = TRY(store.get_node_mut(tx, children[i + 1]));
    if (right.node.keys.len() >= d) {
      TRY(delete_adjust_successor(store, node, i, std::move(child), std::move(right)));
      return Descend{true, report, std::move(key), child_id};
    }
    return merge_nodes(store, node.keys, children, i, std::move(key), report, std::move(child), std::move(right));
  }
  if (i > 0) {
    auto left = TRY(store.get_node_mut(tx, children[i - 1]));
    if (left.node.keys.len() >= d) {
      TRY(delete_adjust_predecessor(store, node, i, std::move(left), std::move(child)));
      return Descend{true, report, std::move(key), child_id};
    }
    return merge_nodes(store, node.keys, children, i - 1, std::move(key), report, std::move(left), std::move(child));
  }
  TRY(store.set_node(std::move(child), false));
  return Descend{false, report, std::move(key), child_id};
}

template <class BK>
Result<void> BTree<BK>::delete_adjust_successor(Store& store, Node& parent, std::size_t i, StoredNode<Node> child,
                                                StoredNode<Node> right) {
  auto first = right.node.keys.first_entry();
  if (!first) return fail(err::CorruptedIndex("BTree::delete_adjust_successor(1)"));
  if (right.node.children && child.node.children && right.node.children->empty())
    return fail(corrupt("BTree::delete_adjust_successor", "an internal node without children"));
  right.node.keys.remove(first->first);
  auto pk = parent.keys.key_at(i);
  if (!pk) return fail(err::CorruptedIndex("BTree::delete_adjust_successor(2)"));
  auto pp = parent.keys.remove(*pk);
  if (!pp) return fail(err::CorruptedIndex("BTree::delete_adjust_successor(3)"));
  child.node.keys.insert(std::move(*pk), *pp);
  if (right.node.children && child.node.children) {
    child.node.children->push_back(right.node.children->front());
    right.node.children->erase(right.node.children->begin());
  }
  parent.keys.insert(std::move(first->first), first->second);
  TRY(store.set_node(std::move(child), true));
  return store.set_node(std::move(right), true);
}

template <class BK>
Result<void> BTree<BK>::delete_adjust_predecessor(Store& store, Node& parent, std::size_t i, StoredNode<Node> left,
                                                  StoredNode<Node> child) {
  auto last = left.node.keys.last_entry();
  if (!last) return fail(err::CorruptedIndex("BTree::delete_adjust_predecessor(1)"));
  if (left.node.children && child.node.children && left.node.children->empty())
    return fail(corrupt("BTree::delete_adjust_predecessor", "an internal node without children"));
  left.node.keys.remove(last->first);
  auto pk = parent.keys.key_at(i - 1);
  if (!pk) return fail(err::CorruptedIndex("BTree::delete_adjust_predecessor(2)"));
  auto pp = parent.keys.remove(*pk);
  if (!pp) return fail(err::CorruptedIndex("BTree::delete_adjust_predecessor(3)"));
  child.node.keys.insert(std::move(*pk), *pp);
  if (left.node.children && child.node.children) {
    child.node.children->insert(child.node.children->begin(), left.node.children->back());
    left.node.children->pop_back();
  }
  parent.keys.insert(std::move(last->first), last->second);
  TRY(store.set_node(std::move(child), true));
  return store.set_node(std::move(left), true);
}

// ---- merge and append

template <class BK>
Result<std::optional<Payload>> BTree<BK>::append(Node& self, std::string key, Payload payload, Node other) {
  if (self.children && !other.children) return fail(err::CorruptedIndex("BTree::append(1)"));
  if (!self.children && other.children) return fail(err::CorruptedIndex("BTree::append(2)"));
  self.keys.append(std::move(other.keys));
  if (self.children) self.children->insert(self.children->end(), other.children->begin(), other.children->end());
  return self.keys.insert(std::move(key), payload);
}

template <class BK>
Result<typename BTree<BK>::Descend> BTree<BK>::merge_nodes(Store& store, BK& keys, std::vector<NodeId>& children,
                                                            std::size_t left_index, std::string key,
                                                            bool report_payload, StoredNode<Node> left,
                                                            StoredNode<Node> right) {
  auto separator = keys.key_at(left_index);
  if (!separator) return fail(err::CorruptedIndex("BTree::merge_nodes(1)"));
  if (left_index + 1 >= children.size()) return fail(corrupt("BTree::merge_nodes", "no right child in the list"));
  auto payload = keys.remove(*separator);
  if (!payload) return fail(err::CorruptedIndex("BTree::merge_nodes(2)"));
  children.erase(children.begin() + static_cast<std::ptrdiff_t>(left_index + 1));
  TRY(append(left.node, std::move(*separator), *payload, std::move(right.node)));
  const NodeId left_id = left.id;
  TRY(store.set_node(std::move(left), true));
  TRY(store.remove_node(right.id, std::move(right.key)));
  return Descend{true, report_payload, std::move(key), left_id};
}

// ---- statistics

template <class BK>
Result<BTreeStatistics> BTree<BK>::statistics(kvs::Transaction& tx, Store& store) const {
  BTreeStatistics s;
  std::vector<std::pair<NodeId, std::uint32_t>> stack;
  if (state_.get().root) stack.emplace_back(*state_.get().root, 1);
  // A tree has at most one node per id handed out; more visits mean nodes
  // shared or looping.
  std::uint64_t visits = 0;
  while (!stack.empty()) {
    auto [id, depth] = stack.back();
    stack.pop_back();
    if (++visits > state_.get().next_node || depth > kMaxTreeDepth)
      return fail(corrupt("BTree::statistics", "more nodes than the tree has ids"));
    auto n = TRY(store.get_node(tx, id));
    s.keys_count += n->node.keys.len();
    s.max_depth = std::max(s.max_depth, depth);
    ++s.nodes_count;
    s.total_size += n->size;
    if (n->node.children)
      for (NodeId c : *n->node.children) stack.emplace_back(c, depth + 1);
  }
  return s;
}

template class BTree<TrieKeys>;
template class BTree<FSTKeys>;

}  // namespace engine::idx::trees
