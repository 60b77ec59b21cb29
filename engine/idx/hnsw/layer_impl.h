/*
 * Keeps one layer of an HNSW graph in memory, searches it, changes it and stores it as a chunked
 * byte image. LayerGraph holds the neighbour sets, either in its own map or as an overlay whose
 * entries hide those of a shared base. HnswLayer reads through graph_ and changes through
 * change(); insert and remove edit the graph, let HnswHeuristic pick the links to keep, and save
 * last, so an error on the way returns before the save. The heuristic in turn reads the layer's
 * graph and limit. A layer must be loaded with the LayerState that its last write left, since the
 * state alone tells how many chunks to read.
 */
#pragma once
// The definitions behind layer.h, included only by the one translation unit
// of each set type.
#include <algorithm>
#include <bit>
#include <cstring>
#include <cassert>
#include <limits>
#include <string>

#include "engine/idx/hnsw/layer.h"
#include "engine/idx/vector/distance.h"

namespace engine::idx::hnsw {

namespace layer_detail {

// Folds the bytes in from the most significant one: 0x01 0x02 gives 258. There is no bounds check
// here, so the caller must know that `at + bytes` lies within the span, as decode does before each
// read.
inline std::uint64_t get_be(std::span<const std::uint8_t> in, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | in[at + static_cast<std::size_t>(i)];
  return v;
}
// Writes v big-endian at p; gives the byte after it.
template <class T>
std::uint8_t* put_be(std::uint8_t* p, T v) {
  v = std::byteswap(v);
  // Copied rather than stored through a typed pointer, because the fields of a record are not
  // aligned: a length follows at offset 8 and the first neighbour at offset 10.
  std::memcpy(p, &v, sizeof v);
  return p + sizeof v;
}
inline Error corrupt(const char* what) { return err::CorruptedIndex(std::string("HnswLayer::load: ") + what); }

}  // namespace layer_detail

// ------------------------------------------------------------ graph

namespace layer_detail {
// The ids the index of a graph of n nodes may cover.
inline std::uint64_t index_bound(std::size_t n) { return 2 * static_cast<std::uint64_t>(n) + 64; }
}  // namespace layer_detail

// Enters a node just added to nodes_ into index_, a table from id to set pointer for small ids. An
// id outside the table must still be found through the map.
template <class S>
void LayerGraph<S>::indexed(typename Map::iterator it) {
  const ElementId id = it->first;
  if (id < index_.size()) {
    index_[id] = &it->second;
    return;
  }
  // An id too large for the number of nodes stays out, so that sparse ids cannot blow up the
  // table. With 10 nodes the bound is 84: id 50 is indexed, id 100 is not.
  if (id >= layer_detail::index_bound(nodes_.size())) return;
  // Grown by doubling and filled from the map, which may hold ids the old
  // size left out.
  const std::size_t want = std::max<std::size_t>(static_cast<std::size_t>(id) + 1, 2 * index_.size());
  // The assign drops the old pointers, so each one is entered again below. With a table of 40 and
  // id 50, the wanted size is max(51, 80) = 80, cut to the bound if that is lower.
  index_.assign(std::min<std::uint64_t>(want, layer_detail::index_bound(nodes_.size())), nullptr);
  for (auto& [n, set] : nodes_)
    if (n < index_.size()) index_[n] = &set;
}

// Rebuilds the table from nothing after nodes_ was replaced as a whole, as decode does, when the
// old pointers no longer belong to the map.
template <class S>
void LayerGraph<S>::reindex() {
  const std::uint64_t bound = layer_detail::index_bound(nodes_.size());
  std::uint64_t size = 0;
  for (const auto& [n, set] : nodes_)
    if (n < bound) size = std::max<std::uint64_t>(size, n + 1);
  // The size is the largest id under the bound plus one. For the nodes 1, 5 and 1000 the bound is
  // 70, so the table gets 6 places and 1000 is left to the map.
  index_.assign(static_cast<std::size_t>(size), nullptr);
  for (auto& [n, set] : nodes_)
    if (n < size) index_[n] = &set;
}

// Gives a set that may be changed in place, or null when the graph does not hold the id. On an
// overlay this copies the base's set on first use, so call it only for a set that is about to
// change.
template <class S>
S* LayerGraph<S>::neighbours_mut(ElementId id) {
  if (!over_) return const_cast<S*>(std::as_const(*this).neighbours(id));
  // An entry of the overlay decides alone: an empty optional marks a node as removed, and the base
  // must not be asked then, or the node would come back.
  if (const std::optional<S>* mine = own_.find(id)) {
    if (!*mine) return nullptr;
    return &*own_.edit(id);
  }
  const S* b = over_->neighbours(id);
  if (b == nullptr) return nullptr;
  // The base is shared and must stay as it is, so the overlay takes a copy and hands that out.
  return &*own_.assign(id, std::optional<S>(*b));
}

template <class S>
bool LayerGraph<S>::add_empty_node(ElementId id) {
  // On an overlay, contains() sees through to the base, and a removed node counts as absent, so
  // its mark is replaced by a new empty set.
  if (over_) {
    if (contains(id)) return false;
    own_.assign(id, std::optional<S>(new_set()));
    return true;
  }
  auto [it, fresh] = nodes_.try_emplace(id, new_set());
  if (fresh) indexed(it);
  return fresh;
}

// Sets the links of a node and adds the link back to it in each neighbour. Returns those
// neighbours, whose sets may now be one over the limit; insert passes them to shrink.
template <class S>
std::vector<ElementId> LayerGraph<S>::add_node_and_links(ElementId id, S set) {
  std::vector<ElementId> back;
  back.reserve(set.len());
  for (ElementId n : set) {
    S* at = nullptr;
    if (over_) {
      at = neighbours_mut(n);
      // A neighbour the graph does not hold is created on the spot: adding 2 with the set {5} to a
      // graph without 5 leaves 5 with {2}.
      if (at == nullptr) at = &*own_.assign(n, std::optional<S>(new_set()));
    } else {
      auto [it, fresh] = nodes_.try_emplace(n, new_set());
      if (fresh) indexed(it);
      at = &it->second;
    }
    // Only a neighbour left over-full for want of a vector can be full.
    (void)at->insert(id);
    back.push_back(n);
  }
  // Stored last, because the loop above still reads the set that is moved here.
  set_node(id, std::move(set));
  return back;
}

// Takes the node out and removes the links to it from the sets of its own neighbours only. A node
// that links to it without being linked back keeps that link; remove_links_to is the full sweep.
template <class S>
std::optional<S> LayerGraph<S>::remove_node_and_links(ElementId id) {
  if (over_) {
    const S* at = neighbours(id);
    if (at == nullptr) return std::nullopt;
    // A copy, since `at` may point into the very entry that the next line overwrites.
    S removed = *at;
    // An empty optional, not an erased entry: with no entry the base's node would show through
    // again.
    own_.assign(id, std::nullopt);
    // Each set is first read and asked for the link, so that a base set without it is not copied
    // into the overlay for nothing.
    for (ElementId n : removed)
      if (const S* set = neighbours(n); set != nullptr && set->contains(id)) neighbours_mut(n)->remove(id);
    return removed;
  }
  auto it = nodes_.find(id);
  if (it == nodes_.end()) return std::nullopt;
  S removed = std::move(it->second);
  nodes_.erase(it);
  // The table must forget the set together with the map, or a lookup by id would follow a pointer
  // to an erased node.
  if (id < index_.size()) index_[id] = nullptr;
  for (ElementId n : removed)
    if (auto f = nodes_.find(n); f != nodes_.end()) f->second.remove(id);
  return removed;
}

// Tells whether a set in the graph lists the id, whether or not the id itself is a node. The
// overlay's branch reads the map of the base directly, so the base has to be a graph without a
// base of its own.
template <class S>
bool LayerGraph<S>::holds_link_to(ElementId id) const {
  if (!over_) return any_node([id](ElementId, const S& set) { return set.contains(id); });
  for (const auto& [n, set] : own_)
    if (set && set->contains(id)) return true;
  // The base's sets first, the overlay asked only of one that holds the
  // link: most hold none.
  for (const auto& [n, set] : over_->nodes_)
    if (set.contains(id) && own_.find(n) == nullptr) return true;
  return false;
}

template <class S>
void LayerGraph<S>::remove_links_to(ElementId id) {
  if (!over_) {
    for (auto& [n, set] : nodes_) set.remove(id);
    return;
  }
  // Collected first and changed afterwards: neighbours_mut may add entries to own_, which must not
  // happen while the graph is being walked.
  std::vector<ElementId> holding;
  for_each_node([&](ElementId n, const S& set) {
    if (set.contains(id)) holding.push_back(n);
  });
  for (ElementId n : holding) neighbours_mut(n)->remove(id);
}

// Corrects the base's count by the overlay's entries; one that only replaces a base set changes
// nothing. Over a base of {1, 2, 3}, entries that remove 2, change 3 and add 6 give 3 - 1 + 1 = 3.
template <class S>
std::size_t LayerGraph<S>::len() const {
  if (!over_) return nodes_.size();
  std::size_t n = over_->len();
  for (const auto& [id, set] : own_) {
    const bool below = over_->contains(id);
    if (set && !below) ++n;
    if (!set && below) --n;
  }
  return n;
}

// Plays the entries of an overlay into this graph: a set replaces the node's, an empty optional
// erases the node. Nodes without an entry in the overlay are not touched.
template <class S>
void LayerGraph<S>::absorb(LayerGraph&& o) {
  for (const auto& [id, set] : o.own_) {
    if (set) set_node(id, *set);
    else erase_node(id);
  }
}

template <class S>
Result<std::vector<std::uint8_t>> LayerGraph<S>::encode() const {
  // One pass, with no fill of the whole stream first: each record is sized
  // as it comes and written through a cursor of its own (one held across
  // records by the callback is reloaded after every byte store).
  const std::size_t approx = over_ ? over_->nodes_.size() + own_.size() : nodes_.size();
  std::vector<std::uint8_t> out;
  out.reserve(4 + approx * (10 + 8 * std::min<std::size_t>(hint_, 64)));
  // Room for the element count, which is known only after the walk and written at the end. An
  // empty graph thus encodes as four zero bytes.
  out.resize(4);
  std::uint64_t count = 0;
  bool too_many = false;
  for_each_node([&](ElementId id, const S& set) {
    const std::size_t n = set.len();
    too_many = too_many || n > UINT16_MAX;
    const std::size_t at = out.size();
    // A record is an 8-byte id, a 2-byte neighbour count and 8 bytes for each neighbour, all
    // big-endian: 34 bytes for a node with three. Taking `p` after the resize matters, as the
    // resize may move the buffer.
    out.resize(at + 10 + 8 * n);
    std::uint8_t* p = out.data() + at;
    p = layer_detail::put_be(p, static_cast<std::uint64_t>(id));
    p = layer_detail::put_be(p, static_cast<std::uint16_t>(n));
    for (ElementId e : set) p = layer_detail::put_be(p, static_cast<std::uint64_t>(e));
    ++count;
  });
  if (count > UINT32_MAX) return fail(err::unreachable("HnswLayer::save: too many elements"));
  // The length was cut to 16 bits during the walk, so the stream is given up here rather than
  // returned with a wrong count in it.
  if (too_many) return fail(err::unreachable("HnswLayer::save: too many neighbours"));
  layer_detail::put_be(out.data(), static_cast<std::uint32_t>(count));
  return out;
}

template <class S>
Result<void> LayerGraph<S>::decode(std::span<const std::uint8_t> in) {
  using layer_detail::corrupt;
  using layer_detail::get_be;
  // The stream is read into a graph of its own, so one that turns out corrupt halfway leaves this
  // graph as it was.
  LayerGraph g(hint_);
  if (in.size() < 4) return fail(corrupt("the stream ends inside its element count"));
  const std::uint64_t count = get_be(in, 0, 4);
  std::size_t at = 4;
  // Every record takes at least 10 bytes: room is never made for more
  // records than the bytes can hold.
  g.nodes_.reserve(std::min<std::uint64_t>(count, (in.size() - at) / 10));
  for (std::uint64_t e = 0; e < count; ++e) {
    // `at` only moves over bytes already checked to be there, so this unsigned difference cannot
    // wrap below zero.
    if (in.size() - at < 10) return fail(corrupt("the stream ends inside a record"));
    const ElementId id = get_be(in, at, 8);
    const std::size_t n = get_be(in, at + 8, 2);
    at += 10;
    // Checked before the set is filled, so the inserts below never meet a full set.
    if (n > S::capacity) return fail(corrupt("a neighbour list is longer than its set holds"));
    // Compares whole ids: with 20 bytes left there is room for 20 / 8 = 2 neighbours, and a count
    // of 3 is refused.
    if ((in.size() - at) / 8 < n) return fail(corrupt("the stream ends inside a record"));
    S set(n);
    // As the set has room for n ids, a refused insert can only be an id listed twice, which is
    // simply kept once.
    for (std::size_t i = 0; i < n; ++i, at += 8) (void)set.insert(get_be(in, at, 8));
    g.set_node(id, std::move(set));
  }
  nodes_ = std::move(g.nodes_);
  reindex();
  return {};
}

// ------------------------------------------------------------ storage

template <class S>
Result<void> HnswLayer<S>::write(kvs::Transaction& tx, LayerState& state) {
  // The layer is always encoded as a whole, whichever node changed. An encoding that fails returns
  // before a key or the state is touched.
  auto bytes = graph_->encode();
  if (!bytes) return fail(std::move(bytes.error()));
  const std::uint32_t n = chunk_count(bytes->size());
  const std::uint32_t old = state.chunks;
  state.chunks = n;
  if (n == 1) {
    if (auto w = tx.set(key::index::hl(*names_, level_, 0), std::move(*bytes)); !w) return fail(std::move(w.error()));
  }
  // The test for n > 1 keeps this loop off the single-chunk case, where the bytes have already
  // been moved into the store's value.
  for (std::uint32_t i = 0; i < n && n > 1; ++i) {
    const std::size_t from = std::size_t{i} * kLayerChunkSize;
    const std::size_t to = std::min(bytes->size(), from + kLayerChunkSize);
    kvs::Val piece(bytes->begin() + static_cast<std::ptrdiff_t>(from), bytes->begin() + static_cast<std::ptrdiff_t>(to));
    if (auto w = tx.set(key::index::hl(*names_, level_, i), std::move(piece)); !w) return fail(std::move(w.error()));
  }
  // A layer that shrank leaves keys beyond its new end: going from 5 chunks to 3 deletes chunks 3
  // and 4. load would not read them, but they would stay in the store.
  for (std::uint32_t i = n; i < old; ++i)
    if (auto d = tx.del(key::index::hl(*names_, level_, i)); !d) return fail(std::move(d.error()));
  // Raised once for each write that went through to the end. The state is changed in memory only;
  // storing it is not done here.
  ++state.version;
  dirty_ = false;
  return {};
}

template <class S>
Result<void> HnswLayer<S>::load(kvs::Transaction& tx, const LayerState& state) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t c = 0; c < state.chunks; ++c) {
    auto v = tx.get(key::index::hl(*names_, level_, c));
    if (!v) return fail(std::move(v.error()));
    if (!*v) return fail(err::Unreachable("idx/trees/hnsw/layer:392: Missing chunk"));
    // The chunks are joined before decoding, because write cuts the stream at fixed sizes and a
    // record may begin in one chunk and end in the next.
    bytes.insert(bytes.end(), (*v)->begin(), (*v)->end());
  }
  // A new graph: an overlay may still read the one it replaces.
  auto g = std::make_shared<LayerGraph<S>>(m_max_ + 1);
  // No save of this layer is stored: the store holds none of its elements.
  if (state.chunks != 0)
    if (auto d = g->decode(bytes); !d) return d;
  // Reached only after a full decode; on an error the layer goes on with the graph it had.
  graph_ = std::move(g);
  dirty_ = false;
  return {};
}

template <class S>
Result<bool> HnswLayer<S>::add_empty_node(kvs::Transaction& tx, LayerState& state, ElementId id) {
  // An element already in the layer costs no change and no write, and its links are kept.
  if (graph_->contains(id)) return false;
  change().add_empty_node(id);
  if (auto s = save(tx, state); !s) return fail(std::move(s.error()));
  return true;
}

// ------------------------------------------------------------ search

template <class S>
template <class Visited>
Result<CandidateQueue> HnswLayer<S>::search_in(kvs::Transaction& tx, const HnswElements::Measurer& m,
                                               CandidateQueue candidate_queue, Visited& visited,
                                               CandidateQueue result_queue, std::size_t ef) const {
  // The walk takes the nearest candidate and drops the farthest result, so each queue needs only
  // one end. Both must come in with their ids already in `visited`, since only neighbours met on
  // the way are marked here.
  OneEndedQueue<true> candidates(std::move(candidate_queue));
  OneEndedQueue<false> results(std::move(result_queue));
  const auto farthest = [&results] {
    return results.is_empty() ? std::numeric_limits<double>::max() : results.top_distance();
  };
  double f = farthest();
  ElementId ids[HnswElements::Measurer::kBlock];
  std::optional<double> dist[HnswElements::Measurer::kBlock];
  while (!candidates.is_empty()) {
    const auto c = candidates.top();
    candidates.pop();
    // IEEE comparisons: a NaN never stops the search.
    if (c.first > f) break;
    const S* set = graph_->neighbours(c.second);
    if (set == nullptr) continue;
    // The unvisited neighbours are measured a block at a time, then
    // admitted one by one in the set's order: the same loads, the same
    // distances and the same admissions as one at a time.
    auto it = set->begin();
    const auto end = set->end();
    while (it != end) {
      std::size_t k = 0;
      for (; it != end && k < HnswElements::Measurer::kBlock; ++it)
        if (visited.insert(*it)) ids[k++] = *it;
      m.prefetch(ids, k);
      TRY(m.distances(tx, ids, k, dist));
      for (std::size_t i = 0; i < k; ++i) {
        if (!dist[i]) continue;
        const double d = *dist[i];
        // While there are fewer than ef results any distance is admitted; after that only a nearer
        // one. With ef 2 and results at 1.0 and 4.0, a distance of 5.0 is skipped, while 3.0 goes
        // in, pushes out 4.0 and lowers f to 3.0. A NaN fails the comparison and is refused once
        // the results are full.
        if (!(d < f) && results.len() >= ef) continue;
        candidates.push(d, ids[i]);
        results.push(d, ids[i]);
        if (results.len() > ef) results.pop();
        f = farthest();
      }
    }
  }
  return std::move(results).release();
}

namespace layer_detail {
// A search's visited set: stamped for the ids the store has handed out.
inline VisitedLease visited_for(const HnswElements& elements) {
  return VisitedLease(static_cast<std::size_t>(std::min<ElementId>(elements.next_element_id(), VisitedIds::kMaxStamped)));
}
}  // namespace layer_detail

// The caller brings its own visited set, which must already hold the ids of the candidates and
// results, or they could be admitted a second time.
template <class S>
Result<CandidateQueue> HnswLayer<S>::search(kvs::Transaction& tx, const HnswElements& elements,
                                            const SharedVector& q, CandidateQueue candidates, IdHashSet visited,
                                            CandidateQueue results, std::size_t ef) const {
  const HnswElements::Measurer m(tx, elements, q);
  return search_in(tx, m, std::move(candidates), visited, std::move(results), ef);
}

// Searches from a single entry point, whose distance to q the caller has worked out. The entry
// starts as a candidate and as a result, so it can be returned itself.
template <class S>
Result<CandidateQueue> HnswLayer<S>::search_single(kvs::Transaction& tx, const HnswElements& elements,
                                                   const SharedVector& q, double distance, ElementId id,
                                                   std::size_t ef) const {
  VisitedLease visited = layer_detail::visited_for(elements);
  visited->insert(id);
  CandidateQueue candidates;
  candidates.reserve(ef + 1);
  candidates.push(distance, id);
  CandidateQueue results = candidates;
  // One more than ef, because a result is pushed before the farthest is popped.
  results.reserve(ef + 1);
  const HnswElements::Measurer m(tx, elements, q);
  return search_in(tx, m, std::move(candidates), *visited, std::move(results), ef);
}

// Searches from several entries at once, each of which also counts as a result. `skip` is marked
// as visited without being queued, so a link to it is neither measured nor followed.
template <class S>
Result<CandidateQueue> HnswLayer<S>::search_from_queue(kvs::Transaction& tx, const HnswElements& elements,
                                                       const SharedVector& q, CandidateQueue entries,
                                                       std::size_t ef, std::optional<ElementId> skip) const {
  VisitedLease visited = layer_detail::visited_for(elements);
  if (skip) visited->insert(*skip);
  for (const auto& [d, id] : entries.to_vec()) visited->insert(id);
  CandidateQueue results = entries;
  results.reserve(ef + 1);
  const HnswElements::Measurer m(tx, elements, q);
  return search_in(tx, m, std::move(entries), *visited, std::move(results), ef);
}

// Finds the element nearest to q other than e, starting at e. As e is marked as visited but
// missing from the results, the walk expands it and cannot return it.
template <class S>
Result<std::optional<ElementId>> HnswLayer<S>::search_single_with_ignore(kvs::Transaction& tx,
                                                                         const HnswElements& elements,
                                                                         const SharedVector& q, ElementId e,
                                                                         std::size_t ef) const {
  VisitedLease visited = layer_detail::visited_for(elements);
  visited->insert(e);
  CandidateQueue candidates;
  auto d = elements.get_distance(tx, q, e);
  if (!d) return fail(std::move(d.error()));
  // If e has no vector the queue stays empty, the search ends at once and the answer is nullopt.
  if (*d) candidates.push(**d, e);
  const HnswElements::Measurer m(tx, elements, q);
  auto r = search_in(tx, m, std::move(candidates), *visited, CandidateQueue{}, ef);
  if (!r) return fail(std::move(r.error()));
  if (auto first = r->first()) return std::optional<ElementId>(first->second);
  return std::optional<ElementId>{};
}

// Ranks the members of a set by their distance to `id`, as input for the heuristic. Members
// without a vector are left out; if `id` itself has none, the queue comes back empty.
template <class S>
Result<CandidateQueue> HnswLayer<S>::neighbour_candidates(kvs::Transaction& tx, const HnswElements& elements,
                                                          ElementId id, const S& set) const {
  CandidateQueue c;
  auto x = elements.get_vector(tx, id);
  if (!x) return fail(std::move(x.error()));
  if (!*x) return c;
  for (ElementId m : set) {
    auto y = elements.get_vector(tx, m);
    if (!y) return fail(std::move(y.error()));
    if (*y) c.push(vector::calculate(elements.distance(), (*x)->vector(), (*y)->vector()), m);
  }
  return c;
}

// The search variant that puts results through a document check. Distance alone decides whether an
// element is expanded, while add_if_truthy decides whether it becomes a result.
template <class S>
Result<CandidateQueue> HnswLayer<S>::layer0_search(kvs::Transaction& tx, const HnswSearchContext& c,
                                                   const SharedVector& entry_vector, DocumentChecker& checker,
                                                   double distance, ElementId id) const {
  IdHashSet visited;
  visited.insert(id);
  CandidateQueue candidates;
  candidates.push(distance, id);
  CandidateQueue results;
  // An entry point that fails is still expanded; it is only no result.
  TRY(add_if_truthy(c, tx, results, checker, distance, id, entry_vector));
  const auto farthest = [&results] { return results.last_key().value_or(std::numeric_limits<double>::max()); };
  double f = farthest();
  const SharedVector& q = c.search.query;
  while (auto cand = candidates.pop_first()) {
    // IEEE comparisons: a NaN never stops the search.
    if (cand->first > f) break;
    const S* set = graph_->neighbours(cand->second);
    if (set == nullptr) continue;
    for (ElementId n : *set) {
      if (!visited.insert(n)) continue;
      auto vn = TRY(c.elements.get_vector(tx, n));
      if (!vn) continue;
      const double d = vector::calculate(c.elements.distance(), vn->vector(), q.vector());
      if (!(d < f) && results.len() >= c.ef) continue;
      // Queued before the check, so an element whose document is refused can still lead to others
      // behind it. Until something is accepted f stays at the largest double.
      candidates.push(d, n);
      if (TRY(add_if_truthy(c, tx, results, checker, d, n, *vn))) f = farthest();
    }
  }
  return results;
}

// ------------------------------------------------------------ changes

template <class S>
Result<CandidateQueue> HnswLayer<S>::insert(kvs::Transaction& tx, LayerState& state, const HnswElements& elements,
                                            HnswHeuristic heuristic, std::size_t ef_construction, ElementId q,
                                            const SharedVector& v, CandidateQueue entries) {
  // q itself may be reached through the links still held to its id (an id
  // taken again): it is never its own candidate.
  auto w = search_from_queue(tx, elements, v, std::move(entries), ef_construction, q);
  if (!w) return fail(std::move(w.error()));
  // Copied before the heuristic consumes the queue: the caller gets everything the search found,
  // not just the links chosen from it.
  CandidateQueue result = *w;
  S chosen = graph_->new_set();
  if (auto s = heuristic.select(tx, elements, *this, q, v, std::move(*w), std::nullopt, chosen); !s)
    return fail(std::move(s.error()));
  // Only now is the graph changed; an error in the search or the selection leaves it without q.
  const std::vector<ElementId> back = change().add_node_and_links(q, std::move(chosen));
  if (auto s = shrink(tx, elements, heuristic, back); !s) return fail(std::move(s.error()));
  if (auto s = save(tx, state); !s) return fail(std::move(s.error()));
  return result;
}

// Brings each listed member that is over the limit back under it by choosing anew among its own
// links. Only the member's set is replaced: an element dropped from it keeps its link to the
// member, so links need not run both ways.
template <class S>
Result<void> HnswLayer<S>::shrink(kvs::Transaction& tx, const HnswElements& elements, HnswHeuristic heuristic,
                                  const std::vector<ElementId>& members) {
  for (ElementId n : members) {
    const S* set = graph_->neighbours(n);
    if (set == nullptr || set->len() <= m_max_) continue;
    auto vn = elements.get_vector(tx, n);
    if (!vn) return fail(std::move(vn.error()));
    // Without its vector a neighbour cannot be ranked: it keeps every link.
    if (!*vn) continue;
    auto c = neighbour_candidates(tx, elements, n, *set);
    if (!c) return fail(std::move(c.error()));
    S kept = graph_->new_set();
    if (auto s = heuristic.select(tx, elements, *this, n, **vn, std::move(*c), std::nullopt, kept); !s)
      return fail(std::move(s.error()));
    change().set_node(n, std::move(kept));
  }
  return {};
}

// Adds q to the set of each member that is in the layer and does not list it yet, then shrinks
// only the sets that grew. The shrink may drop the new link again if the heuristic prefers others.
template <class S>
Result<void> HnswLayer<S>::link_back(kvs::Transaction& tx, const HnswElements& elements, HnswHeuristic heuristic,
                                     ElementId q, const std::vector<ElementId>& members) {
  std::vector<ElementId> grown;
  grown.reserve(members.size());
  for (ElementId r : members) {
    const S* held = graph_->neighbours(r);
    if (held == nullptr || held->contains(q)) continue;
    // A set left over-full for want of a vector may be full: no link then.
    if (held->len() >= S::capacity) continue;
    if (!change().neighbours_mut(r)->insert(q)) continue;
    grown.push_back(r);
  }
  return shrink(tx, elements, heuristic, grown);
}

template <class S>
Result<bool> HnswLayer<S>::remove(kvs::Transaction& tx, LayerState& state, const HnswElements& elements,
                                  HnswHeuristic heuristic, ElementId e, std::size_t ef) {
  if (!graph_->contains(e)) return false;
  // Safe to dereference, as the check above found e. From here on the graph no longer has it, but
  // sets that e did not link to may still list it.
  const S removed = *change().remove_node_and_links(e);
  // The candidates at hand: e's former neighbours and their neighbours. A
  // former neighbour's new set is chosen among them, without a search.
  std::vector<ElementId> at_hand;
  {
    IdHashSet seen;
    // Marks e as seen from the start, so that a set that still lists it cannot make it a
    // candidate.
    seen.insert(e);
    for (ElementId n : removed)
      if (seen.insert(n)) at_hand.push_back(n);
    for (ElementId n : removed)
      if (const S* set = graph_->neighbours(n))
        for (ElementId x : *set)
          if (seen.insert(x)) at_hand.push_back(x);
  }
  std::vector<std::optional<double>> dist(at_hand.size());
  // The former neighbours are relinked one after the other, each seeing the changes made for those
  // before. In a chain 1 - 2 - 3 that loses 2, the elements at hand are 1 and 3: 1 chooses 3 and
  // link_back gives 3 the link to 1, then 3 chooses 1.
  for (ElementId n : removed) {
    auto v = elements.get_vector(tx, n);
    if (!v) return fail(std::move(v.error()));
    // Without a vector nothing can be ranked, so n keeps the links it has left after losing e.
    if (!*v) continue;
    const HnswElements::Measurer m(tx, elements, **v);
    for (std::size_t at = 0; at < at_hand.size(); at += HnswElements::Measurer::kBlock) {
      const std::size_t k = std::min(at_hand.size() - at, HnswElements::Measurer::kBlock);
      m.prefetch(at_hand.data() + at, k);
      if (auto r = m.distances(tx, at_hand.data() + at, k, dist.data() + at); !r) return fail(std::move(r.error()));
    }
    CandidateQueue found;
    for (std::size_t i = 0; i < at_hand.size(); ++i) {
      // n is among the elements at hand itself and must not become its own neighbour.
      if (at_hand[i] == n || !dist[i]) continue;
      found.push(*dist[i], at_hand[i]);
      if (found.len() > ef) found.pop_last();
    }
    S fresh = graph_->new_set();
    // e is passed as the id to ignore, because the extension reads neighbour sets again and could
    // otherwise bring it back through a leftover link.
    if (auto s = heuristic.select(tx, elements, *this, n, **v, std::move(found), e, fresh); !s)
      return fail(std::move(s.error()));
    const std::vector<ElementId> members(fresh.begin(), fresh.end());
    change().set_node(n, std::move(fresh));
    // Without the link back an element whose in-links all came through e
    // would be reached from nowhere.
    if (auto s = link_back(tx, elements, heuristic, n, members); !s) return fail(std::move(s.error()));
  }
  if (auto s = save(tx, state); !s) return fail(std::move(s.error()));
  return true;
}

// ------------------------------------------------------------ heuristic

namespace layer_detail {
inline Error misuse(const char* what) { return err::unreachable(std::string("HnswHeuristic::select: ") + what); }

// The callers hand in an empty set and each candidate once.
inline bool distinct(const CandidateQueue& c) { return c.to_hash_set().size() == c.len(); }
}  // namespace layer_detail

// Fills `out` with the neighbours for `subject`, at most the layer's m_max. `vector` is the
// subject's, and the distances in `candidates` must be measured from it.
template <class S>
Result<void> HnswHeuristic::select(kvs::Transaction& tx, const HnswElements& elements, const HnswLayer<S>& layer,
                                   ElementId subject, const SharedVector& vector, CandidateQueue candidates,
                                   std::optional<ElementId> ignore, S& out) const {
  assert(out.is_empty());
  assert(layer_detail::distinct(candidates));
  // Repeats the assert as an error for builds with NDEBUG, where the assert is gone; links already
  // in the set would count against the limit.
  if (!out.is_empty()) return fail(layer_detail::misuse("the result set is not empty"));
  if (v_ & Extended)
    if (auto x = extend_candidates(tx, elements, layer, subject, vector, candidates, ignore); !x) return x;
  return select_accepted(tx, elements, layer, std::move(candidates), (v_ & KeepPruned) != 0, out);
}

namespace layer_detail {
// A queue of at most the limit is taken whole, unread.
template <class S>
Result<bool> take_all(const CandidateQueue& candidates, std::uint64_t limit, S& out) {
  // With no more candidates than places there is nothing to choose, so the test in try_accept is
  // skipped and no vector is loaded: two candidates under a limit of 4 are both linked, however
  // close they are to each other.
  if (candidates.len() > limit) return false;
  for (const auto& [d, id] : candidates.to_vec())
    if (!out.insert(id)) return fail(misuse("a full neighbour set"));
  return true;
}
}  // namespace layer_detail

// Accepts the candidates nearest first while the set has room; with
// `keep_pruned`, the places left are filled with the nearest of those
// refused.
template <class S>
Result<void> HnswHeuristic::select_accepted(kvs::Transaction& tx, const HnswElements& elements,
                                            const HnswLayer<S>& layer, CandidateQueue candidates, bool keep_pruned,
                                            S& out) {
  const std::uint64_t limit = layer.m_max();
  // A layer without links (a limit of 0) takes nothing.
  if (limit == 0) return {};
  auto all = layer_detail::take_all(candidates, limit, out);
  if (!all) return fail(std::move(all.error()));
  if (*all) return {};
  std::vector<ElementId> pruned;
  while (auto c = candidates.pop_first()) {
    auto ok = try_accept(tx, elements, c->first, c->second, out);
    if (!ok) return fail(std::move(ok.error()));
    if (*ok) {
      if (out.len() == limit) return {};
    } else if (keep_pruned) {
      pruned.push_back(c->second);
    }
  }
  if (!keep_pruned) return {};
  const std::size_t missing = limit - out.len();
  // There are always enough: take_all passed on more candidates than the limit, and each was
  // either accepted or refused. With 6 candidates, a limit of 4 and 2 accepted, 4 were refused for
  // 2 places.
  if (pruned.size() < missing) return fail(layer_detail::misuse("fewer pruned candidates than places"));
  for (std::size_t i = 0; i < missing; ++i)
    if (!out.insert(pruned[i])) return fail(layer_detail::misuse("a full neighbour set"));
  return {};
}

// Widens the candidates by their direct neighbours, measured from the subject. The subject, the
// ignored id, ids already present and elements without a vector are left out.
template <class S>
Result<void> HnswHeuristic::extend_candidates(kvs::Transaction& tx, const HnswElements& elements,
                                              const HnswLayer<S>& layer, ElementId subject,
                                              const SharedVector& vector, CandidateQueue& candidates,
                                              std::optional<ElementId> ignore) {
  IdHashSet seen = candidates.to_hash_set();
  if (ignore) seen.insert(*ignore);
  std::vector<CandidateQueue::Pair> extension;
  extension.reserve(std::min<std::uint64_t>(layer.m_max(), candidates.len()));
  const HnswElements::Measurer m(tx, elements, vector);
  for (const auto& [d, c] : candidates.to_vec()) {
    const S* set = layer.graph().neighbours(c);
    if (set == nullptr) continue;
    for (ElementId n : *set) {
      if (n == subject || !seen.insert(n)) continue;
      auto dn = m.distance(tx, n);
      if (!dn) return fail(std::move(dn.error()));
      if (*dn) extension.emplace_back(**dn, n);
    }
  }
  // Added only after the loop, so the extension goes one step out from the original candidates and
  // does not feed on itself.
  for (const auto& [d, n] : extension) candidates.push(d, n);
  return {};
}

// Accepts a candidate unless an element already chosen is nearer to it than the subject is, which
// spreads the links over different directions. For a subject at 1 that has chosen 0 and 10, a
// candidate at 11 has distance 10 but lies only 1 from the element at 10, so it is refused.
template <class S>
Result<bool> HnswHeuristic::try_accept(kvs::Transaction& tx, const HnswElements& elements, double distance,
                                       ElementId candidate, S& out) {
  return elements.with_vector(tx, candidate, [&](const SharedVector* v) -> Result<bool> {
    if (v == nullptr) return false;
    const HnswElements::Measurer m(tx, elements, *v);
    for (ElementId r : out) {
      auto d = m.distance(tx, r);
      if (!d) return fail(std::move(d.error()));
      // Strict, and false for a NaN on either side.
      if (*d && distance > **d) return false;
    }
    if (!out.insert(candidate)) return fail(layer_detail::misuse("a full neighbour set"));
    return true;
  });
}

}  // namespace engine::idx::hnsw

// Instantiates the layer code for one set type.
#define PINEBOX_HNSW_INSTANTIATE_LAYER(S)                                                                       \
  namespace engine::idx::hnsw {                                                                                 \
  template class LayerGraph<S>;                                                                                 \
  template class HnswLayer<S>;                                                                                  \
  template Result<void> HnswHeuristic::select<S>(kvs::Transaction&, const HnswElements&, const HnswLayer<S>&,   \
                                                 ElementId, const SharedVector&, CandidateQueue,                \
                                                 std::optional<ElementId>, S&) const;                           \
  template Result<void> HnswHeuristic::select_accepted<S>(kvs::Transaction&, const HnswElements&,               \
                                                          const HnswLayer<S>&, CandidateQueue, bool, S&);       \
  template Result<void> HnswHeuristic::extend_candidates<S>(kvs::Transaction&, const HnswElements&,             \
                                                            const HnswLayer<S>&, ElementId, const SharedVector&, \
                                                            CandidateQueue&, std::optional<ElementId>);         \
  template Result<bool> HnswHeuristic::try_accept<S>(kvs::Transaction&, const HnswElements&, double, ElementId, \
                                                     S&);                                                        \
  }
