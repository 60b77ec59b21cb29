/*
 * Gives the M-tree tests a node store without the index around it, short builders for vectors and
 * leaves, and a checker for whole trees. The fixture holds one transaction and one store at a
 * time, and cycle replaces both together, so that later reads go through a new transaction. The
 * walk reads each node through the store and reports a broken rule as text instead of failing by
 * itself; a caller has to compare that text with "" and the pairs with its own expectation.
 */
#pragma once
// Helpers of the M-tree tests: a node store over a scratch datastore,
// vectors, and a walk that checks a whole tree.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/idx/mtree/tree.h"
#include "engine/key/index.h"
#include "engine/kvs/rocksdb/datastore.h"
#include "engine/kvs/rocksdb/test_support.h"
#include "engine/kvs/rocksdb/transaction.h"
#include "engine/kvs/tx/transaction.h"

namespace engine::idx::mtree::test {

inline SharedVector vec(std::vector<double> v) { return vector::Vector(vector::Vector::Elements(std::move(v))).hash(); }

template <class T>
std::string error_of(const Result<T>& r) {
  return r ? std::string("ok") : r.error().message();
}

inline sql::Distance euclidean() { return sql::Distance{sql::Distance::Euclidean{}}; }

inline rev::MState state_of(std::uint16_t capacity) { return rev::MState{capacity, std::nullopt, 0, 0}; }

// A tree's store over a scratch datastore; `cycle` commits what the store
// holds and starts a new transaction and store over the next cache.
struct StoreFixture {
  // The order of the members matters: each initialiser uses members above it, and destruction runs
  // backwards, so the store and the transaction go before the datastore, and the datastore before
  // its directory.
  kvs::rocksdb::test::TempDir dir;
  kvs::rocksdb::RocksdbDatastore ds = *kvs::rocksdb::RocksdbDatastore::open(dir / "db");
  std::shared_ptr<const key::IndexNames> names =
      std::make_shared<const key::IndexNames>(key::IndexNames{"ns", "db", "tb", "ix"});
  trees::TreeNodeProvider provider{trees::TreeNodeProvider::Kind::Vector, names};
  std::shared_ptr<kvs::Transaction> tx = new_tx();
  // The cache is made directly for generation 0 and not taken from a registry, so no index stores
  // are needed.
  Store store{provider, std::make_shared<trees::TreeCache<MTreeNode>>(0, *provider.get_key(0), provider, 0),
              trees::TreeStoreMode::Write};

  std::shared_ptr<kvs::Transaction> new_tx() {
    return std::make_shared<kvs::Transaction>(kvs::Transactor(ds.transaction(true, false)));
  }

  void cycle() {
    // Has to come before the commit, as it writes the changed nodes into this transaction. A
    // failed ASSERT leaves only this function; the calling test goes on.
    auto next = store.finish(*tx);
    ASSERT_TRUE(next) << next.error().message();
    ASSERT_TRUE(tx->commit());
    tx = new_tx();
    // Without changed nodes finish returns no next cache, and the present one serves the new store
    // too.
    store = Store(provider, *next ? **next : store.cache(), trees::TreeStoreMode::Write);
  }

  // Hands `node` to the store as node `id`.
  void put(NodeId id, MTreeNode node) {
    auto n = store.new_node(id, std::move(node));
    ASSERT_TRUE(n);
    ASSERT_TRUE(store.set_node(std::move(*n), true));
  }

  Node take(NodeId id) {
    auto n = store.get_node_mut(*tx, id);
    EXPECT_TRUE(n) << n.error().message();
    return std::move(*n);
  }
};

// Only builds the node; put hands it to a store. With a null `centre`, as for a leaf that is the
// root, the parent distances are 0. Otherwise each is measured from the entry to the centre: with
// the Euclidean distance, {3, 4} under centre {0, 0} gets 5.
inline MTreeNode leaf(std::vector<std::pair<std::vector<double>, std::vector<DocId>>> entries, const SharedVector* centre,
                      const MTree& t) {
  LeafNode l;
  for (auto& [v, docs] : entries) {
    LeafEntry e;
    SharedVector sv = vec(v);
    e.parent_distance = centre ? *t.calculate_distance(sv, *centre) : 0;
    for (DocId d : docs) e.docs.add(d);
    l.entries.emplace_back(std::move(sv), std::move(e));
  }
  return MTreeNode{std::move(l)};
}

// What a walk of a whole tree found: its (vector, document) pairs and the
// first broken rule, if any.
struct Walk {
  std::multiset<std::pair<std::string, DocId>> pairs;
  std::string broken;
  std::size_t nodes = 0;
};

// Every vector lies within each covering radius above it, parent distances are exact, non-root nodes hold between the
// minimum (`check_minimum`) and the capacity, every leaf is at one depth.
inline Walk walk(const MTree& t, Store& store, kvs::Transaction& tx, bool check_minimum = false) {
  Walk w;
  // An empty tree breaks no rule and has neither pairs nor nodes.
  if (!t.state().root) return w;
  struct Ball {
    SharedVector centre;
    double radius;
  };
  std::optional<std::size_t> leaf_depth;
  // A std::function, so that the lambda can call itself by name. `balls` is the stack of covering
  // balls on the way from the root to the current node.
  std::function<void(NodeId, const SharedVector*, std::vector<Ball>&, std::size_t)> go =
      [&](NodeId id, const SharedVector* parent, std::vector<Ball>& balls, std::size_t depth) {
        auto view = store.read_node(tx, id);
        if (!view) {
          w.broken = "node " + std::to_string(id) + ": " + view.error().message();
          return;
        }
        // A copy that lives until the whole subtree is done: the calls below read further nodes
        // through the same store while `&k` still points into this one.
        const MTreeNode node = view->node->node;
        ++w.nodes;
        // The root has no parent entry and is exempt from the size limits and the parent
        // distances.
        const bool root = parent == nullptr;
        if (!root && node.size() > t.state().node_capacity) w.broken = "overfull node " + std::to_string(id);
        if (!root && check_minimum && node.size() < t.minimum()) w.broken = "underfull node " + std::to_string(id);
        auto check_in_balls = [&](const SharedVector& v) {
          for (std::size_t i = 0; i < balls.size(); ++i) {
            const double d = *t.calculate_distance(balls[i].centre, v);
            // Allows for rounding both relatively and absolutely: radius 0 admits a distance up to
            // 1e-9, radius 1000 one up to 1000.000001001.
            if (d > balls[i].radius * (1 + 1e-9) + 1e-9)
              w.broken = "vector outside a ball at node " + std::to_string(id) + ": " + std::to_string(d) + " > " +
                         std::to_string(balls[i].radius);
          }
        };
        auto check_pd = [&](const SharedVector& v, double pd) {
          if (root) return;
          const double d = *t.calculate_distance(v, *parent);
          const double d2 = *t.calculate_distance(*parent, v);
          // Compared without tolerance, but with both orders of the arguments, since rounding may
          // make the two differ and either may have been stored.
          if (pd != d && pd != d2) w.broken = "parent distance off at node " + std::to_string(id);
        };
        if (const auto* l = std::get_if<LeafNode>(&node.v)) {
          if (!root && l->entries.empty()) w.broken = "empty leaf " + std::to_string(id);
          // The first leaf reached sets the depth that the others must share.
          if (!leaf_depth) leaf_depth = depth;
          else if (*leaf_depth != depth) w.broken = "leaves at different depths";
          for (const auto& [k, e] : l->entries) {
            check_in_balls(k);
            check_pd(k, e.parent_distance);
            if (e.docs.empty()) w.broken = "leaf entry without documents";
            for (DocId d : e.docs.values()) w.pairs.emplace(k.to_string(), d);
          }
          return;
        }
        const auto& in = std::get<InternalNode>(node.v);
        if (in.entries.empty()) w.broken = "empty internal node " + std::to_string(id);
        for (const auto& [k, e] : in.entries) {
          check_in_balls(k);
          check_pd(k, e.parent_distance);
          // Pushed after the entry's own checks and popped after its subtree, so a vector is
          // tested against the balls above it only, never against its own or a sibling's.
          balls.push_back(Ball{k, e.covering_radius});
          go(e.child, &k, balls, depth + 1);
          balls.pop_back();
        }
      };
  std::vector<Ball> balls;
  go(*t.state().root, nullptr, balls, 0);
  return w;
}

}  // namespace engine::idx::mtree::test
