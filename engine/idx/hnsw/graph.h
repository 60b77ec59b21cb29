#pragma once
// The layered graph of one HNSW index, for one pair of neighbour-set types:
// U in the upper layers, L in layer 0. A base graph holds one committed
// state, shared by the transactions that see it; the stored state (the
// "!hs" record and the layers' chunks) is its authority, and refresh_state
// brings it in line with what a transaction sees. A transaction changes a
// view over a base: the view holds the nodes, vectors and state it changed,
// with save points over them, and reads the rest from the base, which it
// never changes. Its commit hands the view to the base (absorb).
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/save_points.h"
#include "engine/idx/hnsw/elements.h"
#include "engine/idx/hnsw/knn.h"
#include "engine/idx/hnsw/layer.h"
#include "engine/idx/hnsw/level.h"
#include "engine/key/index.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/rev/index_state.h"
#include "engine/sql/statement/index.h"

namespace engine::idx::hnsw {

using HnswState = rev::HnswState;

template <class U, class L>
class HnswGraph {
 public:
  using Upper = U;
  using Layer0 = L;

  // An empty graph: no entry point, no upper layers, layer 0 with m_max m0.
  HnswGraph(std::shared_ptr<const key::IndexNames> names, const sql::HnswParams& p);
  // A view over `base` as it stands, which outlives it, for a transaction
  // whose snapshot is at `at`. Its layer saves and state writes wait for
  // flush.
  HnswGraph(Overlay, const HnswGraph& base, std::optional<std::uint64_t> at);
  HnswGraph(HnswGraph&&) noexcept = default;
  HnswGraph& operator=(HnswGraph&&) noexcept = default;

  // Reads the stored state (the empty one when none is stored); reloads
  // layer 0 and every held upper layer whose stored version differs or that
  // changed in memory since its last save, creates and loads the stored
  // layers not held, drops the held ones not stored, then takes over the
  // state and the next element id. A failure leaves the held state as it
  // was, so the next refresh tries again.
  Result<void> refresh_state(kvs::Transaction& tx);
  Result<void> save_state(kvs::Transaction& tx) const;

  // Inserts a new vector: its element record, its layers, the state last.
  // It takes the id removed last when there is one (the state's free_ids),
  // else the next new id.
  Result<ElementId> insert(kvs::Transaction& tx, vector::Vector v);
  // Takes the element out of every layer and the store and lists its id to
  // be taken again; the state is written on every path. True when some
  // layer held it. The links that elements outside its own set hold to it
  // stay, for the vector that takes its id next.
  Result<bool> remove(kvs::Transaction& tx, ElementId e);
  // The next level, capped at LevelGenerator::kMaxLevel; a view draws from
  // its base's generator, which views of other transactions share.
  std::uint64_t random_level() {
    std::lock_guard l(rng_->mu);
    return rng_->g.random_level(ml_);
  }
  // The insertion without the state write: layers appended up to `level`,
  // the element record, the element linked from the top it shares with the
  // graph down to 0, then unlinked into the new layers above the old top.
  // The id counter moves only when all of that succeeded.
  Result<ElementId> insert_level(kvs::Transaction& tx, vector::Vector v, std::uint64_t level);

  // The descent: from the entry point through the upper layers, one entry
  // at a time; nothing without an entry point or its vector.
  Result<std::optional<std::pair<double, ElementId>>> search_entry_point(kvs::Transaction& tx,
                                                                         const SharedVector& q) const;
  // The plain search: the descent, then layer 0 with ef; the k nearest.
  Result<std::vector<std::pair<double, ElementId>>> knn_search(kvs::Transaction& tx, const HnswSearch& s) const;
  // The descent, then layer 0 where only elements holding a document the
  // checker approves are results; every result, at most ef.
  Result<std::vector<std::pair<double, ElementId>>> knn_search_checked(kvs::Transaction& tx, const HnswSearch& s,
                                                                       const HnswDocs& docs,
                                                                       const HnswVectorDocs& vector_docs,
                                                                       DocumentChecker& checker) const;

  // A view's layer saves and state writes wait for this, which writes each
  // changed layer once and the state last; nothing when no layer changed.
  Result<void> flush(kvs::Transaction& tx);
  // Every layer is read again at the next refresh.
  void mark_all_dirty();
  // Changed in memory since its last save or load.
  bool any_dirty() const;

  // ---- views
  // A view's save points: each keeps what every node, vector and the state
  // held before their first change after it.
  void point(::base::PointOp op);
  std::size_t depth() const { return marks_.depth(); }
  // After a change or a flush of a view: what a rollback gives back starts
  // from here.
  void note();
  // A base graph becomes the view's state, committed at `position`; the
  // view, over this very base, ends.
  void absorb(HnswGraph&& view, std::optional<std::uint64_t> position);

  const HnswState& state() const { return state_; }
  const HnswLayer<L>& layer0() const { return layer0_; }
  const std::vector<HnswLayer<U>>& layers() const { return layers_; }
  const HnswElements& elements() const { return elements_; }
  HnswHeuristic heuristic() const { return heuristic_; }
  std::uint64_t m() const { return m_; }
  std::uint64_t ef_construction() const { return ef_construction_; }
  double ml() const { return ml_; }

  // For tests that build a graph by hand.
  HnswState& state_mut() { return state_; }
  HnswLayer<L>& layer0_mut() { return layer0_; }
  std::vector<HnswLayer<U>>& layers_mut() { return layers_; }
  HnswElements& elements_mut() { return elements_; }
  LevelGenerator& generator() { return rng_->g; }

 private:
  Result<void> insert_first_element(kvs::Transaction& tx, ElementId q, std::uint64_t level);
  // An element other than e with a vector, from the highest layer holding
  // one; nothing when there is none.
  Result<std::optional<ElementId>> any_other_element(kvs::Transaction& tx, ElementId e) const;
  Result<void> insert_element(kvs::Transaction& tx, ElementId q, const SharedVector& v, std::uint64_t level,
                              ElementId ep, std::uint64_t top);
  HnswLayer<U> new_upper_layer(std::size_t index) const {
    const auto level = static_cast<std::uint16_t>(index + 1);
    if (view_) return HnswLayer<U>::fresh_overlay(names_, level, m_, marks_.depth());
    return HnswLayer<U>(names_, level, m_);
  }
  // What a view's rollback gives back beside the nodes and vectors.
  struct Marks {
    HnswState state;
    // Layer 0 first, then each upper layer: changed since the last flush.
    std::vector<bool> dirty;
  };

  std::shared_ptr<const key::IndexNames> names_;
  Result<key::Key> state_key_;
  HnswState state_;
  std::vector<HnswLayer<U>> layers_;  // entry i is level i + 1
  HnswLayer<L> layer0_;
  HnswElements elements_;
  std::uint64_t m0_;
  std::uint64_t m_;
  std::uint64_t ef_construction_;
  double ml_;
  HnswHeuristic heuristic_;
  struct Levels {
    explicit Levels(LevelGenerator g) : g(g) {}
    std::mutex mu;
    LevelGenerator g;
  };
  std::shared_ptr<Levels> rng_;
  bool view_ = false;
  ::base::SavePointedValue<Marks> marks_;
};

}  // namespace engine::idx::hnsw
