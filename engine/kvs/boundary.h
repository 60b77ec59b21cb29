#pragma once
// Small operations where other parts of the engine meet stored data: typed
// grants out of a range read, the edge ranges of a record in both
// directions, the element kind of a declared kind, pruning the mapper cache,
// and the stored form of the storage version.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/err/error.h"
#include "engine/kvs/kv.h"

namespace engine::sql {
struct AccessGrant;
struct DefineAnalyzerStatement;
struct Id;
struct Kind;
}  // namespace engine::sql
namespace engine::ctx {
class MapperCache;
}

namespace engine::kvs {

// The grants stored in the values of a grant range read, in its order. A
// value that does not decode ends the whole list with the decoder's error.
Result<std::vector<sql::AccessGrant>> decode_access_grants(std::vector<Pair> pairs);

// The [start, end) edge ranges of one record through each edge table, In
// then Out per table, tables in their order: 2n ranges for n tables. Fails
// only for a name the key form cannot hold.
Result<std::vector<std::pair<Key, Key>>> both_direction_edge_ranges(std::string_view ns, std::string_view db,
                                                                     std::string_view tb, const sql::Id& id,
                                                                     std::span<const std::string_view> edge_tables);

// The kind of the elements of a declared kind, through options: an array's
// or set's element kind (without its bound), an either of its members'
// element kinds; nullopt when there is none.
std::optional<sql::Kind> kind_filter_map(const sql::Kind& kind);

// Keeps in the mapper cache only the mappers that a mapper filter of the
// given analyzers names (and any filed meanwhile).
void remove_cached_entries(ctx::MapperCache& cache, std::span<const sql::DefineAnalyzerStatement> analyzers);

// Two bytes, high byte first.
Val storage_version_to_bytes(std::uint16_t version);

}  // namespace engine::kvs
