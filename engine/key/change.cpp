/*
 * Builds the bookkeeping keys and reads change-feed and timestamp keys back field by field. Keys
 * inside a database start from db_level, which reuses Level, and may fail on a name; node,
 * generator and version keys hold no names and return a plain Key. Each decoder repeats the field
 * order of its encode, so the two have to change together.
 */
#include "engine/key/change.h"

#include <algorithm>

namespace engine::key {

namespace {
void tag(KeyWriter& w, char a, char b) {
  w.byte('!');
  w.byte(static_cast<std::uint8_t>(a));
  w.byte(static_cast<std::uint8_t>(b));
}
// Hands back an open writer that already holds / * NS * DB, for the caller to append its own
// fields.
Result<KeyWriter> db_level(Name ns, Name db) {
  KeyWriter w;
  TRY(Level::in_database(ns, db).write(w));
  return w;
}
// Completes the upper bound of a kind that ends in a 16-byte id: an id of all 0xFF is a proper
// prefix of it and so still sorts below.
void ones_then_zero(Key& k) {
  k.insert(k.end(), 16, 0xFF);
  k.push_back(0x00);
}
}  // namespace

namespace change {
Result<Key> prefix(Name ns, Name db) {
  auto w = TRY(db_level(ns, db));
  w.byte('#');
  return w.take();
}
// Being the start of every key of commit vs, this sorts before them, so a scan from here includes
// that commit.
Result<Key> prefix_from(Name ns, Name db, const Versionstamp& vs) {
  auto w = TRY(db_level(ns, db));
  w.byte('#');
  w.raw(vs);
  return w.take();
}
Result<Key> suffix(Name ns, Name db) {
  auto w = TRY(db_level(ns, db));
  w.byte('#');
  w.byte(0xFF);
  return w.take();
}
// prefix_from followed by these bytes must equal encode for the same stamp and table.
Result<Key> tail(Name tb) {
  KeyWriter w;
  w.byte('*');
  TRY(w.name(tb));
  return w.take();
}
Result<Key> encode(Name ns, Name db, const Versionstamp& vs, Name tb) {
  auto w = TRY(db_level(ns, db));
  w.byte('#');
  w.raw(vs);
  w.byte('*');
  TRY(w.name(tb));
  return w.take();
}
}  // namespace change

Result<Cf> decode_cf(std::span<const std::uint8_t> key) {
  KeyReader r(key);
  Cf k{};
  k.level = TRY(r.byte());
  k.ns_sep = TRY(r.byte());
  k.ns = TRY(r.string());
  k.db_sep = TRY(r.byte());
  k.db = TRY(r.string());
  k.cf_sep = TRY(r.byte());
  // The stamp is read by its length, since its bytes may be 0x00 and so can't mark an end.
  auto vs = TRY(r.raw(k.vs.size()));
  std::copy(vs.begin(), vs.end(), k.vs.begin());
  k.tb_sep = TRY(r.byte());
  k.tb = TRY(r.string());
  return k;
}

namespace database::vs {
Result<Key> encode(Name ns, Name db) {
  auto w = TRY(db_level(ns, db));
  tag(w, 'v', 's');
  return w.take();
}
}  // namespace database::vs

namespace database::ts {
Result<Key> encode(Name ns, Name db, std::uint64_t ts) {
  auto w = TRY(db_level(ns, db));
  tag(w, 't', 's');
  // Big-endian bytes make key order follow time: 255 ends in 00 FF and 256 in 01 00. scan_end
  // depends on this.
  w.u64(ts);
  return w.take();
}
Result<Key> prefix(Name ns, Name db) {
  auto w = TRY(db_level(ns, db));
  tag(w, 't', 's');
  w.byte(0x00);
  return w.take();
}
Result<Key> suffix(Name ns, Name db) {
  auto w = TRY(db_level(ns, db));
  tag(w, 't', 's');
  w.byte(0xFF);
  return w.take();
}
Result<Key> scan_end(Name ns, Name db, std::uint64_t ts) {
  // For ts = 9 the end is the key of 10, which is excluded, so the entry at 9 is still read.
  if (ts < UINT64_MAX) return encode(ns, db, ts + 1);
  // The last second's key followed by 0x00: the least key above it.
  auto k = TRY(encode(ns, db, ts));
  k.push_back(0x00);
  return k;
}
}  // namespace database::ts

Result<Ts> decode_ts(std::span<const std::uint8_t> key) {
  KeyReader r(key);
  Ts k{};
  k.level = TRY(r.byte());
  k.ns_sep = TRY(r.byte());
  k.ns = TRY(r.string());
  k.db_sep = TRY(r.byte());
  k.db = TRY(r.string());
  // These three bytes are returned unchecked; a caller that needs "!", "t" and "s" has to compare
  // them.
  k.entry = TRY(r.byte());
  k.t = TRY(r.byte());
  k.s = TRY(r.byte());
  k.ts = TRY(r.u64());
  return k;
}

namespace root::nd {
Key encode(const Uuid& node) {
  KeyWriter w;
  w.byte('/');
  tag(w, 'n', 'd');
  w.raw(node.bytes());
  return w.take();
}
// Spelled out by hand, so it must keep the same head as encode.
Key prefix() { return Key{'/', '!', 'n', 'd', 0x00}; }
Key suffix() {
  Key k{'/', '!', 'n', 'd'};
  ones_then_zero(k);
  return k;
}
}  // namespace root::nd

namespace node::lq {
namespace {
// Shared by the key and both bounds. The "$" keeps these keys apart from the "*" levels, and
// place_of reports nothing for them.
KeyWriter head(const Uuid& node) {
  KeyWriter w;
  w.byte('/');
  w.byte('$');
  w.raw(node.bytes());
  tag(w, 'l', 'q');
  return w;
}
}  // namespace
Key encode(const Uuid& node, const Uuid& lq) {
  auto w = head(node);
  w.raw(lq.bytes());
  return w.take();
}
Key prefix(const Uuid& node) {
  auto w = head(node);
  w.byte(0x00);
  return w.take();
}
Key suffix(const Uuid& node) {
  auto k = head(node).take();
  ones_then_zero(k);
  return k;
}
}  // namespace node::lq

namespace root::ni {
// Sorts after the nd keys and before the ns entries, so it stays outside the bounds of both.
Key encode() { return Key{'/', '!', 'n', 'i'}; }
}  // namespace root::ni

namespace namespace_::di {
Key encode(std::uint32_t ns) {
  KeyWriter w;
  w.byte('/');
  // With "+" in place of "*", deleting a namespace by its prefix leaves its generator alone.
  w.byte('+');
  w.u32(ns);
  tag(w, 'd', 'i');
  return w.take();
}
}  // namespace namespace_::di

namespace database::ti {
Key encode(std::uint32_t ns, std::uint32_t db) {
  KeyWriter w;
  w.byte('/');
  w.byte('+');
  w.u32(ns);
  w.byte('*');
  w.u32(db);
  tag(w, 't', 'i');
  return w.take();
}
}  // namespace database::ti

namespace version {
// "!" is 0x21 and "/" is 0x2F, which puts this key ahead of those that start with "/".
Key encode() { return Key{'!', 'v'}; }
}  // namespace version

}  // namespace engine::key
