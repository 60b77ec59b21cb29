#include "engine/key/thing.h"

#include "engine/key/codec.h"

namespace engine::key {

namespace {
Result<void> head(KeyWriter& w, Name ns, Name db, Name tb, std::uint8_t family, const sql::Id& id) {
  TRY(Level::in_table(ns, db, tb).write(w));
  w.byte(family);
  return encode(w, id);
}
void dir(KeyWriter& w, sql::Dir d) { w.index(static_cast<std::uint32_t>(d)); }
Result<sql::Dir> read_dir(KeyReader& r) {
  auto i = TRY(r.index(3));
  return static_cast<sql::Dir>(i);
}
}  // namespace

namespace thing {

Thing make(Name ns, Name db, Name tb, sql::Id id) {
  Thing k;
  k.ns = ns;
  k.db = db;
  k.tb = tb;
  k.id = std::move(id);
  return k;
}

Result<void> write(KeyWriter& w, Name ns, Name db, Name tb, const sql::Id& id) { return head(w, ns, db, tb, '*', id); }

Result<Key> encode(const Thing& k) {
  KeyWriter w;
  w.byte(k.level);
  w.byte(k.ns_sep);
  TRY(w.name(k.ns));
  w.byte(k.db_sep);
  TRY(w.name(k.db));
  w.byte(k.tb_sep);
  TRY(w.name(k.tb));
  w.byte(k.family);
  TRY(key::encode(w, k.id));
  return w.take();
}

Result<Key> encode(Name ns, Name db, Name tb, const sql::Id& id) {
  KeyWriter w;
  TRY(write(w, ns, db, tb, id));
  return w.take();
}

static Result<Key> bound(Name ns, Name db, Name tb, std::uint8_t last) {
  KeyWriter w;
  TRY(Level::in_table(ns, db, tb).write(w));
  w.byte('*');
  w.byte(last);
  return w.take();
}
Result<Key> prefix(Name ns, Name db, Name tb) { return bound(ns, db, tb, 0x00); }
Result<Key> suffix(Name ns, Name db, Name tb) { return bound(ns, db, tb, 0xFF); }

Result<Thing> decode(std::span<const std::uint8_t> key) {
  KeyReader r(key);
  Thing k;
  k.level = TRY(r.byte());
  k.ns_sep = TRY(r.byte());
  k.ns = TRY(r.string());
  k.db_sep = TRY(r.byte());
  k.db = TRY(r.string());
  k.tb_sep = TRY(r.byte());
  k.tb = TRY(r.string());
  k.family = TRY(r.byte());
  TRY(decode_into(r, k.id));
  return k;
}

}  // namespace thing

namespace graph {

Graph make(Name ns, Name db, Name tb, sql::Id id, sql::Dir d, const sql::Thing& foreign) {
  Graph k;
  k.ns = ns;
  k.db = db;
  k.tb = tb;
  k.id = std::move(id);
  k.dir = d;
  k.ft = foreign.tb;
  k.fk = foreign.id;
  return k;
}

Result<void> write(KeyWriter& w, const Graph& k) {
  w.byte(k.level);
  w.byte(k.ns_sep);
  TRY(w.name(k.ns));
  w.byte(k.db_sep);
  TRY(w.name(k.db));
  w.byte(k.tb_sep);
  TRY(w.name(k.tb));
  w.byte(k.family);
  TRY(key::encode(w, k.id));
  dir(w, k.dir);
  TRY(w.name(k.ft));
  return key::encode(w, k.fk);
}

Result<Key> encode(const Graph& k) {
  KeyWriter w;
  TRY(write(w, k));
  return w.take();
}

namespace {
Result<Key> bound(KeyWriter& w, std::uint8_t last) {
  w.byte(last);
  return w.take();
}
}  // namespace

Result<Key> prefix(Name ns, Name db, Name tb, const sql::Id& id) {
  KeyWriter w;
  TRY(head(w, ns, db, tb, '~', id));
  return bound(w, 0x00);
}
Result<Key> suffix(Name ns, Name db, Name tb, const sql::Id& id) {
  KeyWriter w;
  TRY(head(w, ns, db, tb, '~', id));
  return bound(w, 0xFF);
}
Result<Key> prefix_direction(Name ns, Name db, Name tb, const sql::Id& id, sql::Dir d) {
  KeyWriter w;
  TRY(head(w, ns, db, tb, '~', id));
  dir(w, d);
  return bound(w, 0x00);
}
Result<Key> suffix_direction(Name ns, Name db, Name tb, const sql::Id& id, sql::Dir d) {
  KeyWriter w;
  TRY(head(w, ns, db, tb, '~', id));
  dir(w, d);
  return bound(w, 0xFF);
}
Result<Key> prefix_edge_table(Name ns, Name db, Name tb, const sql::Id& id, sql::Dir d, Name ft) {
  KeyWriter w;
  TRY(head(w, ns, db, tb, '~', id));
  dir(w, d);
  TRY(w.name(ft));
  return bound(w, 0x00);
}
Result<Key> suffix_edge_table(Name ns, Name db, Name tb, const sql::Id& id, sql::Dir d, Name ft) {
  KeyWriter w;
  TRY(head(w, ns, db, tb, '~', id));
  dir(w, d);
  TRY(w.name(ft));
  return bound(w, 0xFF);
}

Result<std::vector<std::pair<Key, Key>>> edge_table_ranges(Name ns, Name db, Name tb, const sql::Id& id, Name ft) {
  std::vector<std::pair<Key, Key>> out;
  for (sql::Dir d : {sql::Dir::In, sql::Dir::Out}) {
    auto lo = TRY(prefix_edge_table(ns, db, tb, id, d, ft));
    auto hi = TRY(suffix_edge_table(ns, db, tb, id, d, ft));
    out.emplace_back(std::move(lo), std::move(hi));
  }
  return out;
}

Result<Graph> decode(std::span<const std::uint8_t> key) {
  KeyReader r(key);
  Graph k;
  k.level = TRY(r.byte());
  k.ns_sep = TRY(r.byte());
  k.ns = TRY(r.string());
  k.db_sep = TRY(r.byte());
  k.db = TRY(r.string());
  k.tb_sep = TRY(r.byte());
  k.tb = TRY(r.string());
  k.family = TRY(r.byte());
  TRY(decode_into(r, k.id));
  k.dir = TRY(read_dir(r));
  k.ft = TRY(r.string());
  TRY(decode_into(r, k.fk));
  return k;
}

}  // namespace graph

}  // namespace engine::key
