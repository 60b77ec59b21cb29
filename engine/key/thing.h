#pragma once
// Record keys (/ * NS * DB * TB * ID) and graph-edge keys
// (/ * NS * DB * TB ~ ID DIR FT FK), their scan bounds, and their reading
// back. A table's keys sort as catalogue entries (!), records (*), index
// data (+), edges (~).
#include <utility>
#include <vector>

#include "engine/key/catalogue.h"

namespace engine::key {

namespace thing {

// A record key. The names are views the caller keeps alive (into the key's
// bytes when decoded); the id part is held by the record.
struct Thing {
  std::uint8_t level = '/', ns_sep = '*';
  Name ns;
  std::uint8_t db_sep = '*';
  Name db;
  std::uint8_t tb_sep = '*';
  Name tb;
  std::uint8_t family = '*';
  sql::Id id;
};

Thing make(Name ns, Name db, Name tb, sql::Id id);
// Appends the key to a reused writer.
[[nodiscard]] Result<void> write(KeyWriter& w, Name ns, Name db, Name tb, const sql::Id& id);
Result<Key> encode(const Thing& k);
Result<Key> encode(Name ns, Name db, Name tb, const sql::Id& id);
// Every record of the table lies between / * NS * DB * TB * 0x00 and ... * 0xFF.
Result<Key> prefix(Name ns, Name db, Name tb);
Result<Key> suffix(Name ns, Name db, Name tb);
// The first failing read ends it; separators are returned as read and bytes
// after the id part are not looked at.
Result<Thing> decode(std::span<const std::uint8_t> key);

}  // namespace thing

namespace graph {

struct Graph {
  std::uint8_t level = '/', ns_sep = '*';
  Name ns;
  std::uint8_t db_sep = '*';
  Name db;
  std::uint8_t tb_sep = '*';
  Name tb;
  std::uint8_t family = '~';
  sql::Id id;
  sql::Dir dir = sql::Dir::Out;
  Name ft;
  sql::Id fk;
};

// FT and FK are the foreign record's table and id part.
Graph make(Name ns, Name db, Name tb, sql::Id id, sql::Dir dir, const sql::Thing& foreign);
[[nodiscard]] Result<void> write(KeyWriter& w, const Graph& k);
Result<Key> encode(const Graph& k);

// All edges of a record; of a record in one direction; of a record in one
// direction to one foreign table: the head followed by 0x00 and 0xFF.
Result<Key> prefix(Name ns, Name db, Name tb, const sql::Id& id);
Result<Key> suffix(Name ns, Name db, Name tb, const sql::Id& id);
Result<Key> prefix_direction(Name ns, Name db, Name tb, const sql::Id& id, sql::Dir dir);
Result<Key> suffix_direction(Name ns, Name db, Name tb, const sql::Id& id, sql::Dir dir);
Result<Key> prefix_edge_table(Name ns, Name db, Name tb, const sql::Id& id, sql::Dir dir, Name ft);
Result<Key> suffix_edge_table(Name ns, Name db, Name tb, const sql::Id& id, sql::Dir dir, Name ft);
// The edge-table bounds for direction In, then for Out.
Result<std::vector<std::pair<Key, Key>>> edge_table_ranges(Name ns, Name db, Name tb, const sql::Id& id, Name ft);

// Reads an edge key back; the direction's index must be below 3.
Result<Graph> decode(std::span<const std::uint8_t> key);

}  // namespace graph

}  // namespace engine::key
