#pragma once
// One layer of an HNSW graph: the adjacency map from element id to its
// neighbour set, held whole in memory and stored whole as a byte stream cut
// into chunks. The code is written once over the set type and instantiated
// once per set type, each in its own translation unit (layer_*.cpp).
//
// Stream, all integers big-endian: element count (4 bytes), then per
// element its id (8), its neighbour count (2) and the neighbour ids (8 each).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/save_points.h"
#include "engine/idx/hnsw/checker.h"
#include "engine/idx/hnsw/elements.h"
#include "engine/idx/hnsw/knn.h"
#include "engine/idx/hnsw/own_index.h"
#include "engine/idx/hnsw/queue.h"
#include "engine/idx/hnsw/sets.h"
#include "engine/key/index.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/rev/index_state.h"

namespace engine::idx::hnsw {

using LayerState = rev::LayerState;

inline constexpr std::size_t kLayerChunkSize = 100000;
// The chunks a stream of `bytes` bytes is cut into.
inline std::uint32_t chunk_count(std::size_t bytes) {
  return static_cast<std::uint32_t>((bytes + kLayerChunkSize - 1) / kLayerChunkSize);
}

template <class S>
class HnswLayer;
class HnswDocs;
class HnswVectorDocs;

// What every step of a conditional layer-0 search reads; ef bounds its
// result queue.
struct HnswSearchContext {
  const HnswElements& elements;
  const HnswDocs& docs;
  const HnswVectorDocs& vector_docs;
  const HnswSearch& search;
  std::size_t ef;
};

// Puts the element among the results when the checker approves one of the
// documents holding its vector, trimming the results to ef; false, with the
// results unchanged, when none passes or no document holds the vector.
Result<bool> add_if_truthy(const HnswSearchContext& c, kvs::Transaction& tx, CandidateQueue& results,
                           DocumentChecker& checker, double distance, ElementId id, const SharedVector& v);

// How a layer's elements choose their neighbours: extend_candidates as bit
// 0, keep_pruned_connections as bit 1.
class HnswHeuristic {
 public:
  enum Variant : std::uint8_t { Plain = 0, Extended = 1, KeepPruned = 2, ExtendedKeepPruned = 3 };
  HnswHeuristic() = default;
  HnswHeuristic(bool extend_candidates, bool keep_pruned_connections)
      : v_(static_cast<Variant>((extend_candidates ? 1 : 0) + (keep_pruned_connections ? 2 : 0))) {}
  Variant variant() const { return v_; }

  // Fills the empty `out` with at most the layer's m_max ids chosen from
  // `candidates` (distances to the subject, each id once). Reads the layer
  // and the elements only.
  template <class S>
  Result<void> select(kvs::Transaction& tx, const HnswElements& elements, const HnswLayer<S>& layer,
                      ElementId subject, const SharedVector& vector, CandidateQueue candidates,
                      std::optional<ElementId> ignore, S& out) const;
  template <class S>
  static Result<void> select_accepted(kvs::Transaction& tx, const HnswElements& elements, const HnswLayer<S>& layer,
                                      CandidateQueue candidates, bool keep_pruned, S& out);
  // Adds the unseen, stored neighbours of every candidate, one hop.
  template <class S>
  static Result<void> extend_candidates(kvs::Transaction& tx, const HnswElements& elements,
                                        const HnswLayer<S>& layer, ElementId subject, const SharedVector& vector,
                                        CandidateQueue& candidates, std::optional<ElementId> ignore);
  // Takes the candidate unless a neighbour taken already lies strictly
  // nearer to it than the subject does.
  template <class S>
  static Result<bool> try_accept(kvs::Transaction& tx, const HnswElements& elements, double distance,
                                 ElementId candidate, S& out);

 private:
  Variant v_ = Plain;
};

template <class S>
class LayerGraph {
 public:
  using Map = std::unordered_map<ElementId, S, IdHash>;
  // What an overlay changed: each node it set, or none for one it removed,
  // with save points over it. Its entries come from the overlay's arena:
  // a transaction that copies thousands of nodes lays them side by side and
  // frees them at once.
  using OwnMap = std::pmr::unordered_map<ElementId, std::optional<S>, IdHash>;
  using Own = OwnEntries<S, OwnMap>;

  explicit LayerGraph(std::size_t capacity_hint) : hint_(capacity_hint) {}
  // An overlay over `base`, which it never changes: it holds the nodes it
  // changed (a removed one as none) and reads every other from `base`.
  LayerGraph(std::shared_ptr<const LayerGraph> base, std::size_t capacity_hint)
      : hint_(capacity_hint),
        over_(std::move(base)),
        arena_(std::make_unique<std::pmr::monotonic_buffer_resource>()),
        own_(OwnMap(arena_.get())) {}
  LayerGraph(const LayerGraph& o) : nodes_(o.nodes_), hint_(o.hint_), over_(o.over_), own_(o.own_) { reindex(); }
  LayerGraph& operator=(const LayerGraph& o) {
    if (this != &o) {
      nodes_ = o.nodes_;
      hint_ = o.hint_;
      over_ = o.over_;
      own_ = o.own_;
      reindex();
    }
    return *this;
  }
  // The map's nodes stay where they are: the index stays valid.
  LayerGraph(LayerGraph&&) noexcept = default;
  // An overlay's map would keep allocating from the arena it replaces.
  LayerGraph& operator=(LayerGraph&&) = delete;

  // A new empty set with room for the link limit + 1.
  S new_set() const { return S(hint_); }
  const S* neighbours(ElementId id) const {
    if (over_) [[unlikely]] {
      if (const std::optional<S>* mine = own_.find(id)) return *mine ? &**mine : nullptr;
      return over_->node(id);
    }
    return node(id);
  }
  // In an overlay, the node is first copied from the base.
  S* neighbours_mut(ElementId id);
  bool contains(ElementId id) const { return neighbours(id) != nullptr; }
  // False, changing nothing, when the element is in the layer already.
  bool add_empty_node(ElementId id);
  // Links every member of `set` back to `id` (adding members not in the
  // layer yet), then stores `set` as id's. A back link into a full fixed
  // set is left out. Gives the members in the set's order.
  std::vector<ElementId> add_node_and_links(ElementId id, S set);
  void set_node(ElementId id, S set) {
    if (over_) {
      own_.assign(id, std::optional<S>(std::move(set)));
      return;
    }
    auto [it, fresh] = nodes_.insert_or_assign(id, std::move(set));
    if (fresh) indexed(it);
  }
  // Takes the element out, and out of the sets its own set names.
  std::optional<S> remove_node_and_links(ElementId id);
  // Whether any element's set names `id`.
  bool holds_link_to(ElementId id) const;
  // Takes `id` out of every element's set.
  void remove_links_to(ElementId id);
  // Not for an overlay.
  void clear() {
    nodes_.clear();
    index_.clear();
  }
  std::size_t len() const;
  // Whether pred(id, set) holds for some node, asked of an overlay's own
  // nodes first; stops at the first that does.
  template <class P>
  bool any_node(P&& pred) const {
    if (!over_) {
      for (const auto& [id, set] : nodes_)
        if (pred(id, set)) return true;
      return false;
    }
    for (const auto& [id, set] : own_)
      if (set && pred(id, *set)) return true;
    // A base is never an overlay itself. Its nodes that the overlay holds
    // are the overlay's; the table by id tells them without hashing.
    for (const auto& [id, set] : over_->nodes_)
      if (own_.find(id) == nullptr && pred(id, set)) return true;
    return false;
  }
  // f(id, set) for every node, an overlay's own ones first.
  template <class F>
  void for_each_node(F&& f) const {
    any_node([&f](ElementId id, const S& set) {
      f(id, set);
      return false;
    });
  }
  // A base graph's nodes.
  const Map& nodes() const { return nodes_; }
  std::size_t capacity_hint() const { return hint_; }

  bool overlay() const { return over_ != nullptr; }
  const std::shared_ptr<const LayerGraph>& base() const { return over_; }
  // An overlay's save points.
  void point(::base::PointOp op) { own_.point(op); }
  std::size_t depth() const { return own_.depth(); }
  // A base graph takes what the overlay `o` changed; `o` has let go of it.
  void absorb(LayerGraph&& o);
  // An overlay lets go of its base, keeping its changes.
  void detach() { over_.reset(); }

  // The stream; fails for a layer the stream's counts cannot hold.
  Result<std::vector<std::uint8_t>> encode() const;
  // CorruptedIndex for a stream that ends inside a record or a list longer
  // than a fixed set holds; a later record for an id replaces an earlier
  // one, and bytes after the last record are ignored. Replaces the graph's
  // nodes only when the whole stream decodes.
  Result<void> decode(std::span<const std::uint8_t> bytes);

  friend bool operator==(const LayerGraph& a, const LayerGraph& b) { return a.nodes_ == b.nodes_; }

 private:
  // A base graph's node, or null; not recursive, so that an overlay's
  // lookup inlines whole.
  const S* node(ElementId id) const {
    if (id < index_.size()) return index_[id];
    auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : &it->second;
  }
  // A node just added to the map joins the index.
  void indexed(typename Map::iterator it);
  // The index made again over the whole map.
  void reindex();
  void erase_node(ElementId id) {
    if (nodes_.erase(id) != 0 && id < index_.size()) index_[id] = nullptr;
  }

  Map nodes_;
  std::size_t hint_;
  // The nodes of every id below its size (null: not in the layer), so that
  // a search finds a node without hashing; ids run densely from 0 in
  // practice. It covers only ids below twice the node count (plus some),
  // so sparse ids cost no room; the map answers for the others.
  std::vector<S*> index_;
  // An overlay's base and changes; a base graph has neither.
  std::shared_ptr<const LayerGraph> over_;
  // An overlay's arena, declared before what it holds so that it goes last.
  std::unique_ptr<std::pmr::monotonic_buffer_resource> arena_;
  Own own_;
};

template <class S>
class HnswLayer {
 public:
  HnswLayer(std::shared_ptr<const key::IndexNames> names, std::uint16_t level, std::uint64_t m_max)
      : names_(std::move(names)), level_(level), m_max_(m_max), graph_(std::make_shared<LayerGraph<S>>(m_max + 1)) {}
  // An overlay over `base`'s graph as it stands now: the base's later
  // changes go to a copy of its own, never to what the overlay reads.
  // `points` empty save points are open on it.
  static HnswLayer over(const HnswLayer& base, std::size_t points) {
    HnswLayer l(base.names_, base.level_, base.m_max_, base.graph_);
    for (std::size_t i = 0; i < points; ++i) l.graph_->point(::base::PointOp::Set);
    return l;
  }
  // A layer an overlay adds: over an empty base.
  static HnswLayer fresh_overlay(std::shared_ptr<const key::IndexNames> names, std::uint16_t level,
                                 std::uint64_t m_max, std::size_t points) {
    return over(HnswLayer(std::move(names), level, m_max), points);
  }

  std::uint16_t level() const { return level_; }
  std::uint64_t m_max() const { return m_max_; }
  const LayerGraph<S>& graph() const { return *graph_; }
  // Marks the layer dirty: the next refresh reloads it unless a save or a
  // load comes first. A base graph shared with an overlay is copied first.
  LayerGraph<S>& change() {
    dirty_ = true;
    return writable();
  }
  // Changed in memory since its last successful save or load.
  bool dirty() const { return dirty_; }
  void mark_dirty() { dirty_ = true; }
  void set_dirty(bool on) { dirty_ = on; }
  // An overlay's save points.
  void point(::base::PointOp op) { graph_->point(op); }
  // A base layer takes what the overlay `o` over it changed; it is then as
  // saved.
  void absorb(HnswLayer&& o) {
    // The overlay lets go of this layer first, so that no copy is made for it.
    const std::shared_ptr<LayerGraph<S>> changes = std::move(o.graph_);
    changes->detach();
    writable().absorb(std::move(*changes));
    dirty_ = false;
  }

  // A base layer writes itself (write); an overlay's is only marked changed,
  // for its view's flush to write once.
  Result<void> save(kvs::Transaction& tx, LayerState& state) {
    if (!graph_->overlay()) return write(tx, state);
    dirty_ = true;
    return {};
  }
  // Writes the whole stream as chunks 0 … n-1, deletes the chunks from n up
  // to the old count, then raises the version. `chunks` holds n from before
  // the first write; a failure leaves the version and the dirty mark.
  Result<void> write(kvs::Transaction& tx, LayerState& state);
  // Replaces the graph by the stored one; any failure leaves it as it was.
  // A state of 0 chunks gives an empty layer.
  Result<void> load(kvs::Transaction& tx, const LayerState& state);
  // Adds the element with no neighbours and saves; false, writing nothing,
  // when the element is in the layer already.
  Result<bool> add_empty_node(kvs::Transaction& tx, LayerState& state, ElementId id);

  // The best-first search: expands the nearest candidate until none is left
  // or the nearest lies beyond the farthest of at most ef results.
  Result<CandidateQueue> search(kvs::Transaction& tx, const HnswElements& elements, const SharedVector& q,
                                CandidateQueue candidates, IdHashSet visited, CandidateQueue results,
                                std::size_t ef) const;
  // From one entry point, which is visited and already a result.
  Result<CandidateQueue> search_single(kvs::Transaction& tx, const HnswElements& elements, const SharedVector& q,
                                       double distance, ElementId id, std::size_t ef) const;
  // From every entry of `entries`, all of them visited and results; `skip`
  // is visited from the start, so never a result.
  Result<CandidateQueue> search_from_queue(kvs::Transaction& tx, const HnswElements& elements,
                                           const SharedVector& q, CandidateQueue entries, std::size_t ef,
                                           std::optional<ElementId> skip = std::nullopt) const;
  // The nearest element found around `e`, never `e` itself.
  Result<std::optional<ElementId>> search_single_with_ignore(kvs::Transaction& tx, const HnswElements& elements,
                                                             const SharedVector& q, ElementId e,
                                                             std::size_t ef) const;
  // The members of `set` under their distances to `id`; members without a
  // vector are left out.
  Result<CandidateQueue> neighbour_candidates(kvs::Transaction& tx, const HnswElements& elements, ElementId id,
                                              const S& set) const;

  // The conditional search of layer 0 from one entry point: every admitted
  // neighbour is expanded, only approved ones are results (at most c.ef).
  Result<CandidateQueue> layer0_search(kvs::Transaction& tx, const HnswSearchContext& c,
                                       const SharedVector& entry_vector, DocumentChecker& checker,
                                       double distance, ElementId id) const;

  // Links the new element q into the layer, shrinks the neighbours it made
  // over-full, saves; gives the whole search result.
  Result<CandidateQueue> insert(kvs::Transaction& tx, LayerState& state, const HnswElements& elements,
                                HnswHeuristic heuristic, std::size_t ef_construction, ElementId q,
                                const SharedVector& v, CandidateQueue entries);
  // Takes e out, gives each former neighbour with a vector a new set and
  // links each new member back to it, shrinking a member made over-full as
  // an insertion does; saves. False, writing nothing, when the layer does
  // not hold e. A new set is the heuristic's choice among the ef nearest of
  // the candidates at hand, e's former neighbours and theirs: no search,
  // and the links a neighbour holds to other clusters stay candidates (the
  // nearest ef of a search from it were all of its own cluster).
  Result<bool> remove(kvs::Transaction& tx, LayerState& state, const HnswElements& elements,
                      HnswHeuristic heuristic, ElementId e, std::size_t ef);

 private:
  // The search over any visited set with insert(id) → whether it was new.
  // Shrinks each of `members` whose set holds more than m_max ids to the
  // heuristic's choice among them, ranked by distance to the member.
  Result<void> shrink(kvs::Transaction& tx, const HnswElements& elements, HnswHeuristic heuristic,
                      const std::vector<ElementId>& members);
  // Gives every id of `members` a link to q, then shrinks each member whose
  // set the link took past m_max with the heuristic (which may drop q).
  Result<void> link_back(kvs::Transaction& tx, const HnswElements& elements, HnswHeuristic heuristic, ElementId q,
                         const std::vector<ElementId>& members);
  template <class Visited>
  Result<CandidateQueue> search_in(kvs::Transaction& tx, const HnswElements::Measurer& m, CandidateQueue candidates,
                                   Visited& visited, CandidateQueue results, std::size_t ef) const;
  HnswLayer(std::shared_ptr<const key::IndexNames> names, std::uint16_t level, std::uint64_t m_max,
            std::shared_ptr<const LayerGraph<S>> base)
      : names_(std::move(names)),
        level_(level),
        m_max_(m_max),
        graph_(std::make_shared<LayerGraph<S>>(std::move(base), m_max + 1)) {}
  LayerGraph<S>& writable() {
    if (graph_.use_count() > 1) graph_ = std::make_shared<LayerGraph<S>>(*graph_);
    return *graph_;
  }

  std::shared_ptr<const key::IndexNames> names_;
  std::uint16_t level_;
  std::uint64_t m_max_;
  // Shared with the overlays over it, never changed while they are.
  std::shared_ptr<LayerGraph<S>> graph_;
  bool dirty_ = false;
};

#define PINEBOX_HNSW_SET_TYPES_(X)                                                                     \
  X(FixedIdSet<5>) X(FixedIdSet<9>) X(FixedIdSet<13>) X(FixedIdSet<17>) X(FixedIdSet<21>) X(FixedIdSet<25>) \
  X(FixedIdSet<29>) X(HashIdSet)
#define PINEBOX_HNSW_EXTERN_(S)       \
  extern template class LayerGraph<S>; \
  extern template class HnswLayer<S>;
PINEBOX_HNSW_SET_TYPES_(PINEBOX_HNSW_EXTERN_)
#undef PINEBOX_HNSW_EXTERN_

}  // namespace engine::idx::hnsw
