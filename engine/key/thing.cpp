/*
 * Builds record and edge keys as bytes, makes the bounds that enclose groups of them, and reads
 * them back into structs. Both kinds share the table head and part ways at the family byte, '*'
 * for records and '~' for edges. Bytes gather in a KeyWriter, and the first failure ends the
 * build. Decoding takes the parts in the order they were written, and the names it returns point
 * into the key's bytes.
 */
#include "engine/key/thing.h"

#include <cstring>

#include "base/utf8.h"
#include "engine/key/codec.h"

namespace engine::key {

namespace {
// Lays down what records and edges share: table level, family byte, id. Nothing is rolled back on
// failure, so w may then hold part of a key and must be cleared before reuse.
Result<void> head(KeyWriter& w, Name ns, Name db, Name tb, std::uint8_t family, const sql::Id& id) {
  TRY(Level::in_table(ns, db, tb).write(w));
  w.byte(family);
  return encode(w, id);
}
void dir(KeyWriter& w, sql::Dir d) { w.index(static_cast<std::uint32_t>(d)); }
Result<sql::Dir> read_dir(KeyReader& r) {
  // Refuses 3 and above before the cast, so no stray number becomes a direction.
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

// Level, separators and family come from k, not from constants, so a decoded key is written back
// with the bytes it was read with.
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

// Works because an id opens with its four-byte variant index, high byte first: number 5 goes on as
// 2a 00 00 00 00 80 ..., which sorts after the shorter 2a 00 and before 2a ff.
static Result<Key> bound(Name ns, Name db, Name tb, std::uint8_t last) {
  KeyWriter w;
  TRY(Level::in_table(ns, db, tb).write(w));
  w.byte('*');
  w.byte(last);
  return w.take();
}
Result<Key> prefix(Name ns, Name db, Name tb) { return bound(ns, db, tb, 0x00); }
Result<Key> suffix(Name ns, Name db, Name tb) { return bound(ns, db, tb, 0xFF); }

namespace {

// The key of a record with a number or text id, read with no error path:
// false for any other key or any byte the general reading might refuse,
// which that reading then sees from the start.
constexpr std::uint32_t kTextIndex = base::describe::variants_of<sql::Id>[1].index;
// decode_plain tests for the number alternative with a literal 0, so the build must stop if that
// index moves.
static_assert(base::describe::variants_of<sql::Id>[0].index == 0);

// For names a, b, c and number 5 the key is 2f 2a 61 00 2a 62 00 2a 63 00 2a, then index 00 00 00
// 00, then 80 00 00 00 00 00 00 05; flipping the top bit of the last eight bytes gives 5.
bool decode_plain(std::span<const std::uint8_t> key, Thing& k) {
  const std::uint8_t* p = key.data();
  const std::uint8_t* const end = p + key.size();
  // Takes the text up to the next zero and steps past it. p may then equal end, hence the length
  // checks before more bytes are read.
  auto name = [&](Name& out) {
    const void* z = std::memchr(p, 0, static_cast<std::size_t>(end - p));
    if (!z) return false;
    const auto* at = static_cast<const std::uint8_t*>(z);
    out = Name(reinterpret_cast<const char*>(p), static_cast<std::size_t>(at - p));
    p = at + 1;
    return base::is_utf8(out);
  };
  if (end - p < 2) return false;
  k.level = p[0];
  k.ns_sep = p[1];
  p += 2;
  if (!name(k.ns) || p == end) return false;
  k.db_sep = *p++;
  if (!name(k.db) || p == end) return false;
  k.tb_sep = *p++;
  // Six bytes are the least that can follow: the family, four of index and the lone zero of an
  // empty text.
  if (!name(k.tb) || end - p < 6) return false;
  k.family = *p++;
  const std::uint32_t index = static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
                              static_cast<std::uint32_t>(p[2]) << 8 | p[3];
  // The text alternative's index, then the text up to its zero.
  if (index == kTextIndex) {
    p += 4;
    Name text;
    if (!name(text)) return false;
    k.id = sql::Id(std::string(text));
    return true;
  }
  // The number alternative's index, then the number, big-endian with its
  // sign bit flipped.
  if (index != 0 || end - p < 12) return false;
  std::uint64_t v = 0;
  for (int i = 4; i < 12; ++i) v = (v << 8) | p[i];
  k.id = sql::Id(static_cast<std::int64_t>(v ^ (std::uint64_t{1} << 63)));
  return true;
}

}  // namespace

Result<Thing> decode(std::span<const std::uint8_t> key) {
  Thing k;
  // A false return may leave k partly filled; the reading below assigns every field again before k
  // is returned.
  if (decode_plain(key, k)) return k;
  KeyReader r(key);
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
  // A view of the foreign table's name, which must outlive the key; the id on the next line is
  // copied.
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
  // The direction stands before the foreign table in the key, so edges to one table in both
  // directions do not lie side by side and need a range each.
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
