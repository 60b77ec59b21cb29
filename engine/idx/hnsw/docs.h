#pragma once
// The two document mappings of an HNSW index. HnswDocs numbers the indexed
// records: "!hi" maps a record's id part to its document id, "!hd" the id
// back, and the allocator state (released ids, the next new one) sits under
// "!hd" with no id. HnswVectorDocs maps each distinct vector ("!hv", the
// vector in key form) to its graph element and the documents holding it.
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/roaring/bitmap64.h"
#include "engine/err/error.h"
#include "engine/idx/hnsw/ids64.h"
#include "engine/idx/hnsw/sets.h"
#include "engine/key/index.h"
#include "engine/rev/index_state.h"

namespace engine::kvs {
class Transaction;
}
namespace engine::sql {
struct Id;
struct Thing;
}  // namespace engine::sql
namespace engine::idx::vector {
class Vector;
}

namespace engine::idx::hnsw {

class HnswFlavor;

class HnswDocs {
 public:
  // Reads the allocator state once, to refuse an undecodable one with its
  // Revision error; each change reads it again (allocator).
  static Result<HnswDocs> make(kvs::Transaction& tx, std::string table, std::shared_ptr<const key::IndexNames> names);

  // The allocator state as one transaction sees it, for one change: the
  // index object is shared by every transaction, and each changes it from
  // what its own snapshot holds.
  struct Allocator {
    rev::HnswDocsState state;
    bool changed = false;
  };
  Result<Allocator> allocator(kvs::Transaction& tx) const;
  // The record's document id; a record without one gets the smallest
  // released id, else the next new one, and both mappings.
  Result<DocId> resolve(kvs::Transaction& tx, Allocator& a, const sql::Id& id) const;
  // Unmaps the record and releases its id; for a record without one, only
  // the delete of its absent mapping, so that a commit that gave it one
  // since this snapshot fails this one.
  Result<std::optional<DocId>> remove(kvs::Transaction& tx, Allocator& a, const sql::Id& id) const;
  // The record of a document id; nothing when unmapped. A stored id part
  // that does not decode is CorruptedIndex.
  Result<std::optional<sql::Thing>> record_id_of(kvs::Transaction& tx, DocId doc) const;
  Result<std::optional<sql::Thing>> get_thing(kvs::Transaction& tx, DocId doc) const { return record_id_of(tx, doc); }
  // Writes the allocator state when it changed since its last write.
  Result<void> finish(kvs::Transaction& tx, Allocator& a) const;

  const std::string& table() const { return table_; }

 private:
  HnswDocs(std::string table, std::shared_ptr<const key::IndexNames> names, key::Key state_key)
      : table_(std::move(table)), names_(std::move(names)), state_key_(std::move(state_key)) {}
  // The document id of a "!hi" value: 8 bytes, big-endian.
  static Result<DocId> doc_id_of(const std::vector<std::uint8_t>& value);

  std::string table_;
  std::shared_ptr<const key::IndexNames> names_;
  key::Key state_key_;
};

class HnswVectorDocs {
 public:
  explicit HnswVectorDocs(std::shared_ptr<const key::IndexNames> names) : names_(std::move(names)) {}

  // The vector's element and documents; nothing when no document holds it.
  Result<std::optional<rev::ElementDocs>> get_entry(kvs::Transaction& tx, const vector::Vector& v) const;
  // The documents holding the vector; nothing when none does.
  Result<std::optional<rev::Ids64>> get_docs(kvs::Transaction& tx, const vector::Vector& v) const;
  // The document joins the vector's entry; a vector no document holds yet is
  // first inserted into the graph.
  Result<void> insert(kvs::Transaction& tx, vector::Vector v, DocId doc, HnswFlavor& graph) const;
  // The document leaves the vector's entry; the last one takes the element
  // out of the graph with it.
  Result<void> remove(kvs::Transaction& tx, const vector::Vector& v, DocId doc, HnswFlavor& graph) const;

 private:
  Result<key::Key> key_of(const vector::Vector& v) const;
  std::shared_ptr<const key::IndexNames> names_;
};

// The documents of each element's vector as the committed store holds them,
// shared by the searches of every transaction, so that a search reads no
// "!hv" entry for the elements it returns. One serves every object of an
// index's names (HnswRegistry), so that it knows of every change to them.
// It is current for a read-only snapshot at or past the last commit that
// changed the index's keys, while no transaction that may change them is
// open (open); each such commit starts a new generation, and a search only
// ever sees and fills the generation it began in. A cancelled change never
// reaches it.
class ElementDocsCache : public std::enable_shared_from_this<ElementDocsCache> {
 public:
  // What one search may use.
  struct View {
    bool usable = false;
    std::uint64_t generation = 0;
  };
  // `position`: the snapshot position of the transaction that read the
  // state the index was made from (none: the cache is never used).
  explicit ElementDocsCache(std::optional<std::uint64_t> position = std::nullopt) : changed_at_(position) {}

  View open(kvs::Transaction& tx) const;
  // Whether the view's generation holds the element; `out` is then its
  // documents (none: no document holds its vector).
  bool find(const View& v, ElementId e, std::optional<rev::Ids64>& out) const;
  // What the view's transaction read for the element.
  void put(const View& v, ElementId e, const std::optional<rev::Ids64>& docs);

  // `tx` may change the index's keys: the cache is of no use until it
  // ends, and a new generation begins when it commits. Once for each
  // transaction, however often it is told.
  void watch(kvs::Transaction& tx);

 private:
  void writer_ended(const kvs::Transaction* tx, bool committed, std::optional<std::uint64_t> position);

  mutable std::shared_mutex mu_;
  std::vector<const kvs::Transaction*> writers_;
  std::uint64_t generation_ = 0;
  std::optional<std::uint64_t> changed_at_;
  std::unordered_map<ElementId, std::optional<rev::Ids64>, IdHash> map_;
};

}  // namespace engine::idx::hnsw
