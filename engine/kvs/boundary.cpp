/*
 * Derives typed values, key ranges and bytes from what the caller hands in. The functions do not
 * call each other and share no state; the one with an effect outside itself prunes the mapper
 * cache it is given. Those that return a Result stop at the first failure and give back no partial
 * list.
 */
#include "engine/kvs/boundary.h"

#include <set>
#include <string>

#include "engine/ctx/mapper_cache.h"
#include "engine/key/thing.h"
#include "engine/rev/stored.h"
#include "engine/sql/kind_type.h"
#include "engine/sql/statement/access.h"
#include "engine/sql/statement/define.h"

namespace engine::kvs {

Result<std::vector<sql::AccessGrant>> decode_access_grants(std::vector<Pair> pairs) {
  std::vector<sql::AccessGrant> out;
  out.reserve(pairs.size());
  // TRY leaves the function at the first value that fails, so the grants decoded before it are
  // dropped with `out`.
  for (auto& [k, v] : pairs) out.push_back(TRY(rev::from_stored_value<sql::AccessGrant>(v)));
  return out;
}

Result<std::vector<std::pair<Key, Key>>> both_direction_edge_ranges(std::string_view ns, std::string_view db,
                                                                     std::string_view tb, const sql::Id& id,
                                                                     std::span<const std::string_view> edge_tables) {
  std::vector<std::pair<Key, Key>> out;
  out.reserve(2 * edge_tables.size());
  for (auto ft : edge_tables)
    for (auto& r : TRY(key::graph::edge_table_ranges(ns, db, tb, id, ft))) out.push_back(std::move(r));
  return out;
}

std::optional<sql::Kind> kind_filter_map(const sql::Kind& kind) {
  // Steps down through nested options by pointer, without copying: option<option<array<int>>> ends
  // at the array.
  const sql::Kind* k = &kind;
  while (const auto* o = std::get_if<sql::Kind::Option>(&k->v)) k = &*o->inner;
  if (const auto* a = std::get_if<sql::Kind::Array>(&k->v)) return *a->inner;
  if (const auto* s = std::get_if<sql::Kind::Set>(&k->v)) return *s->inner;
  if (const auto* e = std::get_if<sql::Kind::Either>(&k->v)) {
    sql::Kind::Either kept;
    for (const auto& m : e->kinds)
      if (auto r = kind_filter_map(m)) kept.kinds.push_back(std::move(*r));
    // Members without an element kind were skipped, so either<array<string>, int> gives an either
    // holding string alone, not a bare string.
    if (kept.kinds.empty()) return std::nullopt;
    return sql::Kind{std::move(kept)};
  }
  return std::nullopt;
}

void remove_cached_entries(ctx::MapperCache& cache, std::span<const sql::DefineAnalyzerStatement> analyzers) {
  auto listed = cache.paths();
  // Starts with each path cached now and strikes out those an analyzer still names; the rest are
  // removed below.
  std::set<std::string, std::less<>> gone(std::make_move_iterator(listed.begin()),
                                          std::make_move_iterator(listed.end()));
  for (const auto& az : analyzers) {
    if (!az.filters) continue;
    for (const auto& f : *az.filters)
      if (const auto* m = std::get_if<sql::Filter::Mapper>(&f.v)) {
        if (auto it = gone.find(m->v); it != gone.end()) gone.erase(it);
      }
  }
  for (const auto& p : gone) cache.remove(p);
}

Val storage_version_to_bytes(std::uint16_t version) {
  return Val{static_cast<std::uint8_t>(version >> 8), static_cast<std::uint8_t>(version & 0xFF)};
}

}  // namespace engine::kvs
