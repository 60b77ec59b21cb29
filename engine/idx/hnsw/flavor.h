#pragma once
// The fourteen flavours of an HNSW graph: the neighbour-set types that the
// index's m and m0 choose for the upper layers and layer 0. Every operation
// dispatches once on the flavour and then runs on concrete set types.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "engine/idx/hnsw/graph.h"

namespace engine::idx::hnsw {

using H5x9 = HnswGraph<FixedIdSet<5>, FixedIdSet<9>>;
using H5x17 = HnswGraph<FixedIdSet<5>, FixedIdSet<17>>;
using H5x25 = HnswGraph<FixedIdSet<5>, FixedIdSet<25>>;
using H5xSet = HnswGraph<FixedIdSet<5>, HashIdSet>;
using H9x17 = HnswGraph<FixedIdSet<9>, FixedIdSet<17>>;
using H9x25 = HnswGraph<FixedIdSet<9>, FixedIdSet<25>>;
using H9xSet = HnswGraph<FixedIdSet<9>, HashIdSet>;
using H13x25 = HnswGraph<FixedIdSet<13>, FixedIdSet<25>>;
using H13xSet = HnswGraph<FixedIdSet<13>, HashIdSet>;
using H17xSet = HnswGraph<FixedIdSet<17>, HashIdSet>;
using H21xSet = HnswGraph<FixedIdSet<21>, HashIdSet>;
using H25xSet = HnswGraph<FixedIdSet<25>, HashIdSet>;
using H29xSet = HnswGraph<FixedIdSet<29>, HashIdSet>;
using HSetxSet = HnswGraph<HashIdSet, HashIdSet>;

class HnswFlavor {
 public:
  // The variant order is the flavour number.
  using Graph = std::variant<H5x9, H5x17, H5x25, H5xSet, H9x17, H9x25, H9xSet, H13x25, H13xSet, H17xSet, H21xSet,
                             H25xSet, H29xSet, HSetxSet>;
  static constexpr std::array<std::string_view, 14> kNames{
      "H5x9",    "H5x17",   "H5x25",   "H5xSet",  "H9x17",   "H9x25",   "H9xSet",
      "H13x25", "H13xSet", "H17xSet", "H21xSet", "H25xSet", "H29xSet", "HSetxSet"};

  // The flavour number that m and m0 choose, m tested first.
  static std::size_t flavour_of(std::uint8_t m, std::uint8_t m0);
  // The chosen flavour with a new, empty graph.
  HnswFlavor(std::shared_ptr<const key::IndexNames> names, const sql::HnswParams& p);
  // A view over `base`'s graph (HnswGraph's view), which outlives it, for a
  // transaction whose snapshot is at `at`.
  HnswFlavor(Overlay, const HnswFlavor& base, std::optional<std::uint64_t> at);
  HnswFlavor(HnswFlavor&&) noexcept = default;
  HnswFlavor& operator=(HnswFlavor&&) noexcept = default;

  std::size_t index() const { return g_.index(); }
  std::string_view name() const { return kNames[g_.index()]; }
  Graph& graph() { return g_; }
  const Graph& graph() const { return g_; }

  Result<void> refresh_state(kvs::Transaction& tx);
  Result<ElementId> insert(kvs::Transaction& tx, vector::Vector v);
  Result<bool> remove(kvs::Transaction& tx, ElementId e);
  // This base graph takes the view over it, committed at `position`.
  void absorb(HnswFlavor&& view, std::optional<std::uint64_t> position);

  // f(graph) on the concrete graph: one dispatch per operation.
  template <class F>
  decltype(auto) visit(F&& f) {
    return std::visit(std::forward<F>(f), g_);
  }
  template <class F>
  decltype(auto) visit(F&& f) const {
    return std::visit(std::forward<F>(f), g_);
  }

 private:
  Graph g_;
};

}  // namespace engine::idx::hnsw
