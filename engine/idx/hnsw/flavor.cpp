/*
 * Turns an index's m and m0 into one of fourteen concrete graph types and forwards graph
 * operations to it. Construction picks the type by number through a table of functions; a view
 * takes its number from its base, so both hold the same type. After that, each operation visits
 * the variant once and returns the graph's own result unchanged.
 */
#include "engine/idx/hnsw/flavor.h"

#include <utility>

#include "engine/idx/hnsw/graph_impl.h"

namespace engine::idx::hnsw {

// The same fourteen pairs, in the same order, as the alternatives of HnswFlavor::Graph.
template class HnswGraph<FixedIdSet<5>, FixedIdSet<9>>;
template class HnswGraph<FixedIdSet<5>, FixedIdSet<17>>;
template class HnswGraph<FixedIdSet<5>, FixedIdSet<25>>;
template class HnswGraph<FixedIdSet<5>, HashIdSet>;
template class HnswGraph<FixedIdSet<9>, FixedIdSet<17>>;
template class HnswGraph<FixedIdSet<9>, FixedIdSet<25>>;
template class HnswGraph<FixedIdSet<9>, HashIdSet>;
template class HnswGraph<FixedIdSet<13>, FixedIdSet<25>>;
template class HnswGraph<FixedIdSet<13>, HashIdSet>;
template class HnswGraph<FixedIdSet<17>, HashIdSet>;
template class HnswGraph<FixedIdSet<21>, HashIdSet>;
template class HnswGraph<FixedIdSet<25>, HashIdSet>;
template class HnswGraph<FixedIdSet<29>, HashIdSet>;
template class HnswGraph<HashIdSet, HashIdSet>;

// An m0 outside a row's ranges, 0 included, falls to that row's last flavour, which uses a hash
// set for layer 0: m = 12 gives 7 with m0 = 24 but 8 with m0 = 16. An m of 0 or above 28 gives 13,
// whatever m0 is.
std::size_t HnswFlavor::flavour_of(std::uint8_t m, std::uint8_t m0) {
  auto in = [](std::uint8_t v, int lo, int hi) { return v >= lo && v <= hi; };
  if (in(m, 1, 4)) return in(m0, 1, 8) ? 0 : in(m0, 9, 16) ? 1 : in(m0, 17, 24) ? 2 : 3;
  if (in(m, 5, 8)) return in(m0, 1, 16) ? 4 : in(m0, 17, 24) ? 5 : 6;
  if (in(m, 9, 12)) return in(m0, 17, 24) ? 7 : 8;
  if (in(m, 13, 16)) return 9;
  if (in(m, 17, 20)) return 10;
  if (in(m, 21, 24)) return 11;
  if (in(m, 25, 28)) return 12;
  return 13;
}

namespace {
template <std::size_t... I>
HnswFlavor::Graph make_graph(std::size_t which, std::shared_ptr<const key::IndexNames> names,
                             const sql::HnswParams& p, std::index_sequence<I...>) {
  using Make = HnswFlavor::Graph (*)(std::shared_ptr<const key::IndexNames>, const sql::HnswParams&);
  static constexpr Make kMake[] = {+[](std::shared_ptr<const key::IndexNames> n, const sql::HnswParams& q) {
    return HnswFlavor::Graph(std::in_place_index<I>, std::move(n), q);
  }...};
  return kMake[which](std::move(names), p);
}
}  // namespace

// The 14 must equal the number of alternatives, since the table is indexed without a bounds check.
HnswFlavor::HnswFlavor(std::shared_ptr<const key::IndexNames> names, const sql::HnswParams& p)
    : g_(make_graph(flavour_of(p.m, p.m0), std::move(names), p, std::make_index_sequence<14>{})) {}

namespace {
template <std::size_t... I>
HnswFlavor::Graph view_graph(const HnswFlavor::Graph& base, std::optional<std::uint64_t> at,
                             std::index_sequence<I...>) {
  using Make = HnswFlavor::Graph (*)(const HnswFlavor::Graph&, std::optional<std::uint64_t>);
  static constexpr Make kMake[] = {+[](const HnswFlavor::Graph& b, std::optional<std::uint64_t> a) {
    return HnswFlavor::Graph(std::in_place_index<I>, Overlay{}, std::get<I>(b), a);
  }...};
  return kMake[base.index()](base, at);
}
}  // namespace

HnswFlavor::HnswFlavor(Overlay, const HnswFlavor& base, std::optional<std::uint64_t> at)
    : g_(view_graph(base.g_, at, std::make_index_sequence<14>{})) {}

void HnswFlavor::absorb(HnswFlavor&& view, std::optional<std::uint64_t> position) {
  std::visit(
      [&](auto& g) {
        using G = std::decay_t<decltype(g)>;
        // std::get throws std::bad_variant_access when the view has another flavour than this
        // graph.
        g.absorb(std::move(std::get<G>(view.g_)), position);
      },
      g_);
}

Result<void> HnswFlavor::refresh_state(kvs::Transaction& tx) {
  return std::visit([&](auto& g) { return g.refresh_state(tx); }, g_);
}

Result<ElementId> HnswFlavor::insert(kvs::Transaction& tx, vector::Vector v) {
  return std::visit([&](auto& g) { return g.insert(tx, std::move(v)); }, g_);
}

Result<bool> HnswFlavor::remove(kvs::Transaction& tx, ElementId e) {
  return std::visit([&](auto& g) { return g.remove(tx, e); }, g_);
}

}  // namespace engine::idx::hnsw
