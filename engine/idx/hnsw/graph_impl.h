/*
 * Builds, searches and saves a layered nearest-neighbour graph, keeping the in-memory layers in
 * step with one stored state record. An insertion or removal first works on the element's vector,
 * then on the layers from the top down, and touches the state last; a search descends the upper
 * layers one best entry at a time and widens only in layer 0. The layer list and the state's list
 * of layer entries are indexed alike, so code that adds or drops a layer changes both, and loops
 * over the pair stop at the shorter. A plain graph is refreshed before use and writes its state in
 * insert and remove, while a view delays that write to flush. The caller of a view calls note
 * after changes, so that point can roll the state and dirty flags back.
 */
#pragma once
// The definitions behind graph.h, included only by flavor.cpp.
#include <algorithm>
#include <cmath>

#include "engine/idx/hnsw/graph.h"
#include "engine/idx/hnsw/docs.h"
#include "engine/rev/stored.h"

namespace engine::idx::hnsw {

// Members are initialised in declaration order, so names_ is already set when the state key, layer
// 0 and the elements read it; the parameter has been moved from by then. The state key is kept as
// a Result, so a failure to build it is not reported here.
template <class U, class L>
HnswGraph<U, L>::HnswGraph(std::shared_ptr<const key::IndexNames> names, const sql::HnswParams& p)
    : names_(std::move(names)),
      state_key_(key::index::hs(*names_)),
      layer0_(names_, 0, p.m0),
      elements_(names_, p.distance),
      m0_(p.m0),
      m_(p.m),
      ef_construction_(p.ef_construction),
      ml_(p.ml.to_float()),
      heuristic_(p.extend_candidates, p.keep_pruned_connections),
      rng_(std::make_shared<Levels>(LevelGenerator::from_entropy())) {}

// Every base layer gets an overlay at save-point depth 0. The level generator is shared by
// pointer, not copied, so views draw from one sequence under its mutex.
template <class U, class L>
HnswGraph<U, L>::HnswGraph(Overlay, const HnswGraph& base, std::optional<std::uint64_t> at)
    : names_(base.names_),
      state_key_(base.state_key_),
      state_(base.state_),
      layer0_(HnswLayer<L>::over(base.layer0_, 0)),
      elements_(Overlay{}, base.elements_, at),
      m0_(base.m0_),
      m_(base.m_),
      ef_construction_(base.ef_construction_),
      ml_(base.ml_),
      heuristic_(base.heuristic_),
      rng_(base.rng_),
      view_(true) {
  layers_.reserve(base.layers_.size());
  for (const auto& l : base.layers_) layers_.push_back(HnswLayer<U>::over(l, 0));
  // The id counter lives in the elements as well as in the state, and both must agree before the
  // first insertion.
  elements_.set_next_element_id(base.elements_.next_element_id());
  // Fills the marks at depth 0, so that a rollback to the first save point finds a state and flags
  // to give back.
  note();
}

template <class U, class L>
Result<void> HnswGraph<U, L>::save_state(kvs::Transaction& tx) const {
  auto bytes = rev::to_stored_value(state_);
  if (!bytes) return fail(std::move(bytes.error()));
  return tx.set(state_key_, std::move(*bytes));
}

template <class U, class L>
Result<void> HnswGraph<U, L>::refresh_state(kvs::Transaction& tx) {
  // With no record stored, s stays the empty state: no layer entries, so every upper layer held is
  // dropped below.
  auto v = tx.get(state_key_);
  if (!v) return fail(std::move(v.error()));
  HnswState s;
  if (*v) {
    auto r = rev::from_stored_value<HnswState>(**v);
    if (!r) return fail(std::move(r.error()));
    s = std::move(*r);
  }
  // Levels are 16-bit wide.
  if (s.layers.size() > UINT16_MAX) return fail(err::CorruptedIndex("HnswState: more layers than levels"));
  // The version alone is not enough: a failed insertion can change a layer in memory while the
  // held version still equals the stored one, and the dirty flag catches that case.
  if (s.layer0.version != state_.layer0.version || layer0_.dirty())
    if (auto l = layer0_.load(tx, s.layer0); !l) return l;
  // The loop indexes all three lists, so it stops at the shortest. Stored layers past those held
  // are loaded by the next loop.
  const std::size_t both = std::min({s.layers.size(), state_.layers.size(), layers_.size()});
  for (std::size_t i = 0; i < both; ++i)
    if (s.layers[i].version != state_.layers[i].version || layers_[i].dirty())
      if (auto l = layers_[i].load(tx, s.layers[i]); !l) return l;
  while (layers_.size() < s.layers.size()) {
    // Loaded before it is appended, so a failed load adds no half-read layer to the list.
    HnswLayer<U> layer = new_upper_layer(layers_.size());
    if (auto l = layer.load(tx, s.layers[layers_.size()]); !l) return l;
    layers_.push_back(std::move(layer));
  }
  while (layers_.size() > s.layers.size()) layers_.pop_back();
  elements_.set_next_element_id(s.next_element_id);
  // Replaced only after every load succeeded: the old versions must survive a failure, since they
  // are what makes the next refresh see a difference and load again.
  state_ = std::move(s);
  return {};
}

template <class U, class L>
Result<ElementId> HnswGraph<U, L>::insert(kvs::Transaction& tx, vector::Vector v) {
  const std::uint64_t level = random_level();
  auto q = insert_level(tx, std::move(v), level);
  if (!q) return q;
  // A view's state record is written by flush, together with its changed layers.
  if (view_) return q;
  if (auto s = save_state(tx); !s) return fail(std::move(s.error()));
  return q;
}

template <class U, class L>
Result<ElementId> HnswGraph<U, L>::insert_level(kvs::Transaction& tx, vector::Vector v, std::uint64_t level) {
  // A removed element's id is taken again, so that the links others still
  // hold to it lead to the new vector; the id leaves the list, and a new id
  // is counted, only once the element is placed.
  const bool reused = !state_.free_ids.empty();
  // With free_ids {1} and a next id of 3, the vector gets 1 and the counter stays at 3; the
  // insertion after it gets 3.
  const ElementId q = reused ? state_.free_ids.back() : elements_.next_element_id();
  // Taken before layers are appended, because insert_element links the element up to this height
  // and only places an unlinked node above it.
  const std::uint64_t top = layers_.size();
  while (layers_.size() < level) {
    layers_.push_back(new_upper_layer(layers_.size()));
    // Each new layer gets its state entry at once, which keeps index i meaning level i + 1 in both
    // lists. With top 1 and level 3, levels 2 and 3 are added.
    state_.layers.emplace_back();
  }
  // Serialised first, since the vector is moved into the elements on the next line.
  const rev::SerializedVector stored = v.to_stored();
  auto shared = elements_.insert(tx, q, std::move(v), stored);
  if (!shared) return fail(std::move(shared.error()));
  // Above its level the element is in no layer: links held to its id there
  // are dropped before the descent could follow them.
  std::vector<std::size_t> unlinked;
  // Index i is level i + 1, so starting at the element's level skips the layers it will join. With
  // level 1 and top 3, indexes 1 and 2 are checked, which are levels 2 and 3. A level at or above
  // top leaves nothing to check.
  if (reused)
    for (std::size_t i = static_cast<std::size_t>(std::min<std::uint64_t>(level, top)); i < top; ++i)
      if (layers_[i].graph().holds_link_to(q)) {
        layers_[i].change().remove_links_to(q);
        unlinked.push_back(i);
      }
  if (!state_.entry_point) {
    if (auto r = insert_first_element(tx, q, level); !r) return fail(std::move(r.error()));
  } else if (auto r = insert_element(tx, q, *shared, level, *state_.entry_point, top); !r) {
    return fail(std::move(r.error()));
  }
  // The descent only reads these layers and nothing else in the insertion saves them, so without
  // this the dropped links would be gone in memory only.
  for (std::size_t i : unlinked)
    if (i < state_.layers.size())
      if (auto r = layers_[i].save(tx, state_.layers[i]); !r) return fail(std::move(r.error()));
  if (reused) {
    state_.free_ids.pop_back();
  } else {
    elements_.set_next_element_id(q + 1);
    state_.next_element_id = q + 1;
  }
  return q;
}

template <class U, class L>
Result<void> HnswGraph<U, L>::insert_first_element(kvs::Transaction& tx, ElementId q, std::uint64_t level) {
  // The graph may be emptied and still hold upper layers; those above the element's level get no
  // node.
  const std::size_t n = std::min<std::size_t>({level, layers_.size(), state_.layers.size()});
  for (std::size_t i = 0; i < n; ++i)
    if (auto r = layers_[i].add_empty_node(tx, state_.layers[i], q); !r) return fail(std::move(r.error()));
  if (auto r = layer0_.add_empty_node(tx, state_.layer0, q); !r) return fail(std::move(r.error()));
  state_.entry_point = q;
  return {};
}

template <class U, class L>
Result<void> HnswGraph<U, L>::insert_element(kvs::Transaction& tx, ElementId q, const SharedVector& v,
                                             std::uint64_t level, ElementId ep, std::uint64_t top) {
  auto d0 = elements_.get_distance(tx, v, ep);
  if (!d0) return fail(std::move(d0.error()));
  // An element linked from an entry point that cannot be measured would be
  // reachable from nowhere.
  if (!*d0) return fail(err::CorruptedIndex("HNSW entry point without vector"));
  double d = **d0;
  // Finds a close starting point in the layers the element does not join, keeping one entry per
  // layer. With top 3 and level 1 it passes levels 3 and 2, and linking starts at 1. With level 5
  // and top 3 it does not run.
  for (std::uint64_t l = top; l > level; --l) {
    auto r = layers_[l - 1].search_single(tx, elements_, v, d, ep, 1);
    if (!r) return fail(std::move(r.error()));
    if (auto f = r->first()) std::tie(d, ep) = *f;
  }
  CandidateQueue entries;
  entries.push(d, ep);
  const std::size_t pairs = std::min(layers_.size(), state_.layers.size());
  const std::size_t n = std::min<std::size_t>(std::min(level, top), pairs);
  for (std::size_t l = n; l >= 1; --l) {
    auto r = layers_[l - 1].insert(tx, state_.layers[l - 1], elements_, heuristic_, ef_construction_, q, v,
                                   std::move(entries));
    if (!r) return fail(std::move(r.error()));
    // What one layer's insertion returns are the starting points for the layer below, so the order
    // must be top down.
    entries = std::move(*r);
  }
  auto r0 = layer0_.insert(tx, state_.layer0, elements_, heuristic_, ef_construction_, q, v, std::move(entries));
  if (!r0) return fail(std::move(r0.error()));
  // With level 5 and top 3, the element is linked in 3, 2, 1 and 0, then stands alone in 4 and 5.
  // It becomes the entry point because no other element reaches that high; at or below top the old
  // one stays.
  if (level > top) {
    for (std::size_t l = top + 1; l <= std::min<std::size_t>(level, pairs); ++l)
      if (auto a = layers_[l - 1].add_empty_node(tx, state_.layers[l - 1], q); !a) return fail(std::move(a.error()));
    state_.entry_point = q;
  }
  return {};
}

template <class U, class L>
Result<bool> HnswGraph<U, L>::remove(kvs::Transaction& tx, ElementId e) {
  auto v = elements_.get_vector(tx, e);
  if (!v) return fail(std::move(v.error()));
  bool removed = false;
  // An id without a vector changes no layer and is not listed, so removing the same element twice
  // cannot put its id in free_ids twice.
  if (*v) {
    const SharedVector& q = **v;
    // Searched for, from the top down, only while none is known.
    std::optional<ElementId> replacement;
    if (state_.entry_point != e) replacement = state_.entry_point;
    for (std::size_t i = std::min(layers_.size(), state_.layers.size()); i-- > 0;) {
      // Searched before the element leaves this layer, since the search needs its place there. If
      // the entry point is alone on level 2 and has neighbours on level 1, level 2 yields nothing,
      // level 1 yields the replacement, and layer 0 is not searched for one.
      if (!replacement) {
        auto r = layers_[i].search_single_with_ignore(tx, elements_, q, e, ef_construction_);
        if (!r) return fail(std::move(r.error()));
        replacement = *r;
      }
      auto r = layers_[i].remove(tx, state_.layers[i], elements_, heuristic_, e, ef_construction_);
      if (!r) return fail(std::move(r.error()));
      removed = removed || *r;
    }
    if (!replacement) {
      auto r = layer0_.search_single_with_ignore(tx, elements_, q, e, ef_construction_);
      if (!r) return fail(std::move(r.error()));
      replacement = *r;
    }
    auto r = layer0_.remove(tx, state_.layer0, elements_, heuristic_, e, ef_construction_);
    if (!r) return fail(std::move(r.error()));
    removed = removed || *r;
    if (!replacement) {
      // No search from the element reached another one: any element of the
      // highest layer that holds one keeps the rest reachable.
      auto any = any_other_element(tx, e);
      if (!any) return fail(std::move(any.error()));
      replacement = *any;
    }
    // The vector goes after the layers, whose removals are given the elements to measure with.
    if (auto x = elements_.remove(tx, e); !x) return fail(std::move(x.error()));
    // Unchanged when another element was the entry point; empty when the last element went, which
    // sends the next insertion through insert_first_element.
    state_.entry_point = replacement;
    // The next new vector takes the id again.
    state_.free_ids.push_back(e);
  }
  if (view_) return removed;
  if (auto s = save_state(tx); !s) return fail(std::move(s.error()));
  return removed;
}

template <class U, class L>
Result<std::optional<ElementId>> HnswGraph<U, L>::any_other_element(kvs::Transaction& tx, ElementId e) const {
  // Collects the ids first and reads vectors afterwards, outside the walk over the nodes. A node
  // whose vector is missing is passed over, as it could not serve as an entry point.
  auto first_in = [&](const auto& layer) -> Result<std::optional<ElementId>> {
    std::vector<ElementId> ids;
    layer.graph().for_each_node([&](ElementId id, const auto&) {
      if (id != e) ids.push_back(id);
    });
    for (ElementId id : ids) {
      auto v = elements_.get_vector(tx, id);
      if (!v) return fail(std::move(v.error()));
      if (*v) return std::optional<ElementId>(id);
    }
    return std::optional<ElementId>{};
  };
  for (std::size_t i = layers_.size(); i-- > 0;) {
    auto r = first_in(layers_[i]);
    // Stops at an error as well as at the first find; only an empty answer moves on to the layer
    // below.
    if (!r || *r) return r;
  }
  return first_in(layer0_);
}

template <class U, class L>
Result<std::optional<std::pair<double, ElementId>>> HnswGraph<U, L>::search_entry_point(kvs::Transaction& tx,
                                                                                        const SharedVector& q) const {
  using Entry = std::optional<std::pair<double, ElementId>>;
  if (!state_.entry_point) return Entry{};
  ElementId id = *state_.entry_point;
  // An entry point that cannot be measured ends a search with no result, whereas an insertion
  // reports it as corruption.
  auto d0 = TRY(elements_.get_distance(tx, q, id));
  if (!d0) return Entry{};
  double d = *d0;
  for (std::size_t l = layers_.size(); l-- > 0;) {
    auto r = TRY(layers_[l].search_single(tx, elements_, q, d, id, 1));
    // A layer that returns nothing leaves the distance and id of the layer above in place.
    if (auto f = r.first()) std::tie(d, id) = *f;
  }
  return Entry(std::pair{d, id});
}

template <class U, class L>
Result<std::vector<std::pair<double, ElementId>>> HnswGraph<U, L>::knn_search(kvs::Transaction& tx,
                                                                              const HnswSearch& s) const {
  auto ep = TRY(search_entry_point(tx, s.query));
  if (!ep) return std::vector<std::pair<double, ElementId>>{};
  auto w = TRY(layer0_.search_single(tx, elements_, s.query, ep->first, ep->second, s.ef));
  // A NaN is no distance, never among the nearest: the k nearest of the
  // others. (A negative NaN orders first.)
  std::vector<std::pair<double, ElementId>> found = w.to_vec();
  std::erase_if(found, [](const auto& p) { return std::isnan(p.first); });
  // The list runs from nearest to farthest, so cutting its tail keeps the k nearest. The cut
  // follows the NaN removal, or a NaN could take one of the k places.
  if (found.size() > s.k) found.resize(s.k);
  return found;
}

template <class U, class L>
Result<std::vector<std::pair<double, ElementId>>> HnswGraph<U, L>::knn_search_checked(
    kvs::Transaction& tx, const HnswSearch& s, const HnswDocs& docs, const HnswVectorDocs& vector_docs,
    DocumentChecker& checker) const {
  using List = std::vector<std::pair<double, ElementId>>;
  auto ep = TRY(search_entry_point(tx, s.query));
  if (!ep) return List{};
  // The checked search also takes the entry's own vector, beside its distance and id.
  auto v = TRY(elements_.get_vector(tx, ep->second));
  if (!v) return List{};
  const HnswSearchContext c{elements_, docs, vector_docs, s, s.ef};
  auto w = TRY(layer0_.layer0_search(tx, c, *v, checker, ep->first, ep->second));
  // Every approved element: the caller cuts at k documents, so elements
  // whose documents partly fail still leave k approved ones when they exist.
  return w.to_vec();
}

template <class U, class L>
Result<void> HnswGraph<U, L>::flush(kvs::Transaction& tx) {
  if (!any_dirty()) return {};
  // The lambda keeps an early return from TRY inside it, so note runs after a failed write too and
  // the marks match whatever flags the layers then have.
  auto r = [&]() -> Result<void> {
    if (layer0_.dirty()) TRY(layer0_.write(tx, state_.layer0));
    for (std::size_t i = 0; i < std::min(layers_.size(), state_.layers.size()); ++i)
      if (layers_[i].dirty()) TRY(layers_[i].write(tx, state_.layers[i]));
    // Follows the layers because each write is handed its layer's entry in this state.
    return save_state(tx);
  }();
  note();
  return r;
}

template <class U, class L>
void HnswGraph<U, L>::note() {
  Marks& m = marks_.edit();
  m.state = state_;
  // One flag for layer 0 and one per upper layer, so upper layer i is at i + 1: two upper layers
  // make three flags.
  m.dirty.assign(1 + layers_.size(), false);
  m.dirty[0] = layer0_.dirty();
  for (std::size_t i = 0; i < layers_.size(); ++i) m.dirty[i + 1] = layers_[i].dirty();
}

template <class U, class L>
void HnswGraph<U, L>::point(::base::PointOp op) {
  // Layers, elements and marks must take each operation together, so their depths stay equal;
  // new_upper_layer gives a layer added later the depth of the marks for the same reason.
  layer0_.point(op);
  for (auto& l : layers_) l.point(op);
  elements_.point(op);
  marks_.point(op);
  if (op != ::base::PointOp::Rollback) return;
  // The layers added since the point go; the others hold their nodes of
  // then, and the state and the marks come back with them.
  const Marks& m = marks_.get();
  // The state comes first, as its layer count decides how many layers stay. If it had one upper
  // layer at the point and an insertion went to level 3, the layers at indexes 1 and 2 are erased.
  state_ = m.state;
  if (layers_.size() > state_.layers.size())
    layers_.erase(layers_.begin() + static_cast<std::ptrdiff_t>(state_.layers.size()), layers_.end());
  layer0_.set_dirty(!m.dirty.empty() && m.dirty[0]);
  for (std::size_t i = 0; i < layers_.size(); ++i) layers_[i].set_dirty(i + 1 < m.dirty.size() && m.dirty[i + 1]);
  elements_.set_next_element_id(state_.next_element_id);
}

template <class U, class L>
void HnswGraph<U, L>::absorb(HnswGraph&& view, std::optional<std::uint64_t> position) {
  for (std::size_t i = 0; i < view.layers_.size(); ++i) {
    // A layer the view added has no counterpart here, so an empty one is made to receive it. Going
    // upwards, the list is at most one short at each step.
    if (i == layers_.size()) layers_.push_back(new_upper_layer(i));
    layers_[i].absorb(std::move(view.layers_[i]));
  }
  layer0_.absorb(std::move(view.layer0_));
  elements_.absorb(view.elements_, position);
  state_ = std::move(view.state_);
  // The counter is read from the state just taken over, so this must follow the move.
  elements_.set_next_element_id(state_.next_element_id);
}

template <class U, class L>
void HnswGraph<U, L>::mark_all_dirty() {
  // A dirty layer is loaded by refresh_state even when its version equals the stored one.
  layer0_.mark_dirty();
  for (auto& l : layers_) l.mark_dirty();
}

template <class U, class L>
bool HnswGraph<U, L>::any_dirty() const {
  if (layer0_.dirty()) return true;
  for (const auto& l : layers_)
    if (l.dirty()) return true;
  return false;
}

}  // namespace engine::idx::hnsw
