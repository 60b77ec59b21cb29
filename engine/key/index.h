#pragma once
// Index keys. All data of an index lies under its prefix
// / * NS * DB * TB + IX: the entries of unique and plain indexes after *,
// the stored structures of full-text, M-tree and HNSW indexes and the queue
// of the index builder after ! and a tag. One key lies outside: the
// full-text state key `bs` at table level, which REMOVE INDEX and REBUILD
// INDEX delete together with the prefix.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/describe.h"
#include "engine/key/catalogue.h"

namespace engine::key {

// An opened index's four names, shared read-only by its structures.
struct IndexNames {
  std::string ns, db, tb, ix;
};

// A stored vector: its element type and elements. In a key: the variant
// index, the elements in their number forms, then 0x01.
struct SerializedVector {
  std::variant<std::vector<double>, std::vector<float>, std::vector<std::int64_t>, std::vector<std::int32_t>,
               std::vector<std::int16_t>>
      v;
};

namespace index {

Result<Key> index_prefix(Name ns, Name db, Name tb, Name ix);

// An entry: the prefix, *, the value list (a sequence of values), and the
// record's id part in a plain index or nothing in a unique one (an optional).
[[nodiscard]] Result<void> write_entry(KeyWriter& w, Name ns, Name db, Name tb, Name ix, const sql::Array& values,
                                       const sql::Id* id);
Result<Key> entry(Name ns, Name db, Name tb, Name ix, const sql::Array& values, const sql::Id* id);

// Every entry of the index: prefix * 0x00 .. prefix * 0xFF.
Result<Key> entries_beg(Name ns, Name db, Name tb, Name ix);
Result<Key> entries_end(Name ns, Name db, Name tb, Name ix);
// The entries whose list is exactly `values`: the values head and 0x00 / 0xFF.
Result<Key> values_beg(Name ns, Name db, Name tb, Name ix, const sql::Array& values);
Result<Key> values_end(Name ns, Name db, Name tb, Name ix, const sql::Array& values);
// The first of those entries that carry a record's id (entry's 0x01 and the
// id), up to values_end.
Result<Key> values_by_record_beg(Name ns, Name db, Name tb, Name ix, const sql::Array& values);
// The entries whose list begins with `values`: the values head with its end
// byte replaced by 0x00 / 0xFF.
Result<Key> values_composite_beg(Name ns, Name db, Name tb, Name ix, const sql::Array& values);
Result<Key> values_composite_end(Name ns, Name db, Name tb, Name ix, const sql::Array& values);
// values_beg and values_end of the one-element list.
Result<std::pair<Key, Key>> value_range(Name ns, Name db, Name tb, Name ix, const sql::Value& value);

// The structure keys: prefix ! tag payload. Each builder is named for the
// two-letter tag its key stores; what each key holds:
//   full-text
//     bd node|none  the doc-id tree: a node, or (none) its state
//     bi doc        a doc id's record key
//     bt node|none  the term tree (term text to term id): a node, or its state
//     bu term       a term id's text
//     bp node|none  the postings tree: a node, or its state
//     bf term doc   a postings entry: the term's frequency in the doc
//     bc term       the doc ids that hold the term
//     bk doc        the term ids the doc holds
//     bo doc term   the term's offsets in the doc, for highlights
//     bl node|none  the doc-length tree: a node, or its state
//   HNSW
//     hs            the index state
//     hi record id  the record's doc id
//     hd doc|none   a doc id's record id, or (none) the doc-id state
//     he element    an element's vector
//     hv vector     the docs that share a vector
//     hl layer chunk a chunk of one layer's graph
//   M-tree
//     vm node|none  a node, or its state
Result<Key> bc(const IndexNames& n, std::uint64_t term);
Result<Key> bd(const IndexNames& n, std::optional<std::uint64_t> node);
Result<Key> bf(const IndexNames& n, std::uint64_t term, std::uint64_t doc);
Result<Key> bi(const IndexNames& n, std::uint64_t doc);
Result<Key> bk(const IndexNames& n, std::uint64_t doc);
Result<Key> bl(const IndexNames& n, std::optional<std::uint64_t> node);
Result<Key> bo(const IndexNames& n, std::uint64_t doc, std::uint64_t term);
Result<Key> bp(const IndexNames& n, std::optional<std::uint64_t> node);
Result<Key> bt(const IndexNames& n, std::optional<std::uint64_t> node);
Result<Key> bu(const IndexNames& n, std::uint64_t term);
Result<Key> hd(const IndexNames& n, std::optional<std::uint64_t> doc);
Result<Key> he(const IndexNames& n, std::uint64_t element);
Result<Key> hi(const IndexNames& n, const sql::Id& id);
Result<Key> hl(const IndexNames& n, std::uint16_t layer, std::uint32_t chunk);
Result<Key> hs(const IndexNames& n);
Result<Key> hv(const IndexNames& n, const std::shared_ptr<const SerializedVector>& vector);
Result<Key> vm(const IndexNames& n, std::optional<std::uint64_t> node);
// The index builder's queue: a queued change, and the queued state of one record.
Result<Key> ia(Name ns, Name db, Name tb, Name ix, std::uint32_t queue);
// The queue number an ia key ends with.
Result<std::uint32_t> ia_number(const Key& key);
Result<Key> ip(Name ns, Name db, Name tb, Name ix, const sql::Id& id);
// Every record's queued state: the prefix of ip's keys.
Result<Key> ip_prefix(Name ns, Name db, Name tb, Name ix);
// Present while a background build of the index has not finished, so that
// one cut short by a crash is started over.
Result<Key> ib(Name ns, Name db, Name tb, Name ix);
// Present when a unique index was defined by a version that gives NONE and
// NULL alone entries keyed by their records; one defined earlier lacks them
// until it is rebuilt.
Result<Key> keeps_nullish(Name ns, Name db, Name tb, Name ix);
// What a plain or unique index has been given since its entries began
// (rev::GivenKinds); absent in one whose entries began under a version
// that kept none.
Result<Key> given_kinds(Name ns, Name db, Name tb, Name ix);

// / * NS * DB * TB ! bs IX: the full-text state of index IX, outside the
// index prefix.
Result<Key> bs(Name ns, Name db, Name tb, Name ix);

}  // namespace index

}  // namespace engine::key
