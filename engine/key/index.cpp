/*
 * Builds the byte keys under which an index's data is stored, and reads the queue number back out
 * of one kind of them. Apart from bs, a builder has prefix write the table level, + and the index
 * name, then appends its own marker and payload and takes the bytes from the writer. Entry keys
 * and the bounds over one value list share values_head, so both begin with the same bytes;
 * structure and queue keys share structure. Nothing is kept between calls, and TRY returns the
 * first encoding error before a Key is made.
 */
#include "engine/key/index.h"

#include "engine/key/codec.h"

namespace engine::key::index {

namespace {
// For the names n, d, t and i this writes 2f, 2a 6e 00, 2a 64 00, 2a 74 00, 2b 69 00. The 0x00
// that closes the index name keeps the keys of i apart from those of ix.
Result<void> prefix(KeyWriter& w, Name ns, Name db, Name tb, Name ix) {
  TRY(Level::in_table(ns, db, tb).write(w));
  w.byte('+');
  return w.name(ix);
}
// Stops right after the list's end byte 0x01. Callers add an id marker or a bound byte there, or
// overwrite that last byte, so nothing may be written after the list here.
Result<void> values_head(KeyWriter& w, Name ns, Name db, Name tb, Name ix, const sql::Array& values) {
  TRY(prefix(w, ns, db, tb, ix));
  w.byte('*');
  return encode(w, values);
}
// Returns the writer still open, so that the caller can append a payload. The ! (0x21) sorts
// before the * (0x2a) of entries, which keeps these keys outside entries_beg and entries_end.
Result<KeyWriter> structure(const IndexNames& n, char a, char b) {
  KeyWriter w;
  TRY(prefix(w, n.ns, n.db, n.tb, n.ix));
  w.byte('!');
  w.byte(static_cast<std::uint8_t>(a));
  w.byte(static_cast<std::uint8_t>(b));
  return w;
}
Result<KeyWriter> structure(Name ns, Name db, Name tb, Name ix, char a, char b) {
  KeyWriter w;
  TRY(prefix(w, ns, db, tb, ix));
  w.byte('!');
  w.byte(static_cast<std::uint8_t>(a));
  w.byte(static_cast<std::uint8_t>(b));
  return w;
}
// None takes one byte and sorts before each number: none gives 00, and 7 gives 01 00 00 00 00 00
// 00 00 07.
void optional_u64(KeyWriter& w, std::optional<std::uint64_t> v) {
  if (!v) {
    w.byte(0);
    return;
  }
  w.byte(1);
  w.u64(*v);
}
}  // namespace

Result<Key> index_prefix(Name ns, Name db, Name tb, Name ix) {
  KeyWriter w;
  TRY(prefix(w, ns, db, tb, ix));
  return w.take();
}

// On failure the writer may already hold part of a key, so the caller must drop it, as entry does.
Result<void> write_entry(KeyWriter& w, Name ns, Name db, Name tb, Name ix, const sql::Array& values,
                         const sql::Id* id) {
  TRY(values_head(w, ns, db, tb, ix, values));
  // The marker is written even without an id, which makes such an entry equal to values_beg of the
  // same list.
  if (!id) {
    w.byte(0);
    return {};
  }
  w.byte(1);
  return encode(w, *id);
}

Result<Key> entry(Name ns, Name db, Name tb, Name ix, const sql::Array& values, const sql::Id* id) {
  KeyWriter w;
  TRY(write_entry(w, ns, db, tb, ix, values, id));
  return w.take();
}

Result<Key> entries_beg(Name ns, Name db, Name tb, Name ix) {
  KeyWriter w;
  TRY(prefix(w, ns, db, tb, ix));
  w.byte('*');
  w.byte(0x00);
  return w.take();
}
Result<Key> entries_end(Name ns, Name db, Name tb, Name ix) {
  KeyWriter w;
  TRY(prefix(w, ns, db, tb, ix));
  w.byte('*');
  w.byte(0xFF);
  return w.take();
}
Result<Key> values_beg(Name ns, Name db, Name tb, Name ix, const sql::Array& values) {
  KeyWriter w;
  TRY(values_head(w, ns, db, tb, ix, values));
  w.byte(0x00);
  return w.take();
}
Result<Key> values_end(Name ns, Name db, Name tb, Name ix, const sql::Array& values) {
  KeyWriter w;
  TRY(values_head(w, ns, db, tb, ix, values));
  w.byte(0xFF);
  return w.take();
}
Result<Key> values_by_record_beg(Name ns, Name db, Name tb, Name ix, const sql::Array& values) {
  KeyWriter w;
  TRY(values_head(w, ns, db, tb, ix, values));
  w.byte(0x01);
  return w.take();
}
Result<Key> values_composite_beg(Name ns, Name db, Name tb, Name ix, const sql::Array& values) {
  KeyWriter w;
  TRY(values_head(w, ns, db, tb, ix, values));
  // The list of x ends in 78 00 01. With its last byte replaced it ends in 78 00 00, which lies
  // below the list x, y, where the next value goes on with 00 00 00 04. An appended byte would
  // keep the 01 and leave longer lists out.
  w.set_last(0x00);
  return w.take();
}
Result<Key> values_composite_end(Name ns, Name db, Name tb, Name ix, const sql::Array& values) {
  KeyWriter w;
  TRY(values_head(w, ns, db, tb, ix, values));
  w.set_last(0xFF);
  return w.take();
}
Result<std::pair<Key, Key>> value_range(Name ns, Name db, Name tb, Name ix, const sql::Value& value) {
  sql::Array one{value};
  auto lo = TRY(values_beg(ns, db, tb, ix, one));
  auto hi = TRY(values_end(ns, db, tb, ix, one));
  return std::pair{std::move(lo), std::move(hi)};
}

Result<Key> bc(const IndexNames& n, std::uint64_t term) {
  auto w = TRY(structure(n, 'b', 'c'));
  w.u64(term);
  return w.take();
}
Result<Key> bd(const IndexNames& n, std::optional<std::uint64_t> node) {
  auto w = TRY(structure(n, 'b', 'd'));
  optional_u64(w, node);
  return w.take();
}
// The term comes first and both numbers have a fixed width, so the keys of one term lie together
// in doc order.
Result<Key> bf(const IndexNames& n, std::uint64_t term, std::uint64_t doc) {
  auto w = TRY(structure(n, 'b', 'f'));
  w.u64(term);
  w.u64(doc);
  return w.take();
}
Result<Key> bi(const IndexNames& n, std::uint64_t doc) {
  auto w = TRY(structure(n, 'b', 'i'));
  w.u64(doc);
  return w.take();
}
Result<Key> bk(const IndexNames& n, std::uint64_t doc) {
  auto w = TRY(structure(n, 'b', 'k'));
  w.u64(doc);
  return w.take();
}
Result<Key> bl(const IndexNames& n, std::optional<std::uint64_t> node) {
  auto w = TRY(structure(n, 'b', 'l'));
  optional_u64(w, node);
  return w.take();
}
// The doc comes first here, the reverse of bf, so the keys of one doc lie together in term order.
Result<Key> bo(const IndexNames& n, std::uint64_t doc, std::uint64_t term) {
  auto w = TRY(structure(n, 'b', 'o'));
  w.u64(doc);
  w.u64(term);
  return w.take();
}
Result<Key> bp(const IndexNames& n, std::optional<std::uint64_t> node) {
  auto w = TRY(structure(n, 'b', 'p'));
  optional_u64(w, node);
  return w.take();
}
Result<Key> bt(const IndexNames& n, std::optional<std::uint64_t> node) {
  auto w = TRY(structure(n, 'b', 't'));
  optional_u64(w, node);
  return w.take();
}
Result<Key> bu(const IndexNames& n, std::uint64_t term) {
  auto w = TRY(structure(n, 'b', 'u'));
  w.u64(term);
  return w.take();
}
Result<Key> hd(const IndexNames& n, std::optional<std::uint64_t> doc) {
  auto w = TRY(structure(n, 'h', 'd'));
  optional_u64(w, doc);
  return w.take();
}
Result<Key> he(const IndexNames& n, std::uint64_t element) {
  auto w = TRY(structure(n, 'h', 'e'));
  w.u64(element);
  return w.take();
}
Result<Key> hi(const IndexNames& n, const sql::Id& id) {
  auto w = TRY(structure(n, 'h', 'i'));
  TRY(encode(w, id));
  return w.take();
}
Result<Key> hl(const IndexNames& n, std::uint16_t layer, std::uint32_t chunk) {
  auto w = TRY(structure(n, 'h', 'l'));
  w.u16(layer);
  w.u32(chunk);
  return w.take();
}
Result<Key> hs(const IndexNames& n) {
  auto w = TRY(structure(n, 'h', 's'));
  return w.take();
}
// The pointer is followed unchecked, so it must not be null.
Result<Key> hv(const IndexNames& n, const std::shared_ptr<const SerializedVector>& vector) {
  auto w = TRY(structure(n, 'h', 'v'));
  w.index(static_cast<std::uint32_t>(vector->v.index()));
  std::visit(
      [&](const auto& elems) {
        // The copy made by auto gives E the bare element type. With const auto& no comparison
        // below would match, and every element would go to s16.
        for (auto e : elems) {
          using E = decltype(e);
          if constexpr (std::is_same_v<E, double>) w.f64(e);
          else if constexpr (std::is_same_v<E, float>) w.f32(e);
          else if constexpr (std::is_same_v<E, std::int64_t>) w.s64(e);
          else if constexpr (std::is_same_v<E, std::int32_t>) w.s32(e);
          else w.s16(e);
        }
      },
      vector->v);
  w.end();
  return w.take();
}
Result<Key> vm(const IndexNames& n, std::optional<std::uint64_t> node) {
  auto w = TRY(structure(n, 'v', 'm'));
  optional_u64(w, node);
  return w.take();
}
Result<Key> ia(Name ns, Name db, Name tb, Name ix, std::uint32_t queue) {
  auto w = TRY(structure(ns, db, tb, ix, 'i', 'a'));
  w.u32(queue);
  return w.take();
}
Result<std::uint32_t> ia_number(const Key& key) {
  // A key shorter than the number fails the read.
  const std::span<const std::uint8_t> all(key);
  // Asking a span for more last bytes than it has is undefined, so a short key is handed whole to
  // the reader. This works only while the number stays the final, fixed-width part of an ia key.
  KeyReader r(all.size() < sizeof(std::uint32_t) ? all : all.last(sizeof(std::uint32_t)));
  return r.u32();
}
Result<Key> ip(Name ns, Name db, Name tb, Name ix, const sql::Id& id) {
  auto w = TRY(structure(ns, db, tb, ix, 'i', 'p'));
  TRY(encode(w, id));
  return w.take();
}
Result<Key> ip_prefix(Name ns, Name db, Name tb, Name ix) {
  auto w = TRY(structure(ns, db, tb, ix, 'i', 'p'));
  return w.take();
}
Result<Key> ib(Name ns, Name db, Name tb, Name ix) {
  auto w = TRY(structure(ns, db, tb, ix, 'i', 'b'));
  return w.take();
}
Result<Key> keeps_nullish(Name ns, Name db, Name tb, Name ix) {
  auto w = TRY(structure(ns, db, tb, ix, 'u', 'n'));
  return w.take();
}
Result<Key> given_kinds(Name ns, Name db, Name tb, Name ix) {
  auto w = TRY(structure(ns, db, tb, ix, 'g', 'k'));
  return w.take();
}

// The Level argument selects another write_entry than the one above.
Result<Key> bs(Name ns, Name db, Name tb, Name ix) {
  KeyWriter w;
  TRY(write_entry(w, Level::in_table(ns, db, tb), "bs", ix));
  return w.take();
}

}  // namespace engine::key::index
