#pragma once
// The HNSW index objects of one datastore, by the "!vm" key bytes of their
// names and the settings of their definitions: an object serves every
// definition of its names with its settings, and a reader of an older
// definition gets an object of its own beside the current one, never in
// its place. Lookups share the map's lock; making a missing object holds it
// exclusively, so two first uses of one index make one object.
//
// The registry holds the object of the current definition; the others it
// only knows while someone uses them. Current is the definition a
// transaction sees when its snapshot holds the last change of the
// definition committed (a removal, a definition again) and it changes the
// definition itself in no way: an object a changing transaction's build
// made or was given is held once that transaction commits, and the
// others, made for older snapshots, are let go then.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/err/error.h"
#include "engine/sql/statement/index.h"

namespace engine::kvs {
class Transaction;
}

namespace engine::idx::hnsw {

class HnswIndex;
class ElementDocsCache;

class HnswRegistry {
 public:
  // Makes the object, given the documents cache of its names.
  using Make = std::function<Result<std::shared_ptr<HnswIndex>>(std::shared_ptr<ElementDocsCache>)>;
  // The object of the names with the settings `p`, the one `make` gives
  // when none is known (a failed make registers nothing), asked for in
  // `tx`.
  Result<std::shared_ptr<HnswIndex>> get_or_create(const std::string& key, const sql::HnswParams& p,
                                                   kvs::Transaction& tx, const Make& make);
  // The object the registry holds for the names, or null.
  std::shared_ptr<HnswIndex> find(const std::string& key);
  // Holders keep their objects; the next lookup makes a new one.
  void remove(const std::string& key);
  // `tx` changes the names' definition (removes it, defines it again),
  // building into `built` when given: it changes every key of the index,
  // and its commit is the definition's last change.
  void changing(const std::string& key, kvs::Transaction& tx, const std::shared_ptr<HnswIndex>& built = nullptr);

 private:
  struct Entry {
    sql::HnswParams params;
    // Held: the current definition's; else known while someone uses it.
    std::shared_ptr<HnswIndex> held;
    std::weak_ptr<HnswIndex> known;
    // The snapshot position of the transaction it was made in.
    std::optional<std::uint64_t> made_at;
  };
  // A transaction that changes the definition, and what its builds made.
  struct Change {
    const kvs::Transaction* tx;
    std::vector<std::weak_ptr<HnswIndex>> built;
  };
  // Everything of one index's names, kept for as long as the registry: its
  // documents cache must know of every change to the keys, across the
  // lives of the objects.
  struct Names {
    std::vector<Entry> entries;
    // Every object's, so that it knows of every change to the keys.
    std::shared_ptr<ElementDocsCache> docs;
    // The position of the last change of the definition committed, once
    // one was; the changes open now.
    bool defined = false;
    std::optional<std::uint64_t> defined_at;
    std::vector<Change> changes;
    // Entries no one holds or knows any more go.
    void prune();
  };
  // Outlives the registry for the transactions that end after it.
  struct Core {
    std::shared_mutex mu;
    std::unordered_map<std::string, Names> map;
    // Under mu, unique: the names' record, made on first use.
    Names& names(const std::string& key, kvs::Transaction& tx);
    // Under mu: whether `tx` sees the current definition.
    static bool current(const Names& n, kvs::Transaction& tx);
    // Under mu, unique: the change of `tx` ended.
    void changed(const std::string& key, const kvs::Transaction* tx, bool committed, std::optional<std::uint64_t> at);
  };
  // The entry's object, when known.
  static std::shared_ptr<HnswIndex> object(const Entry& e) { return e.held ? e.held : e.known.lock(); }

  std::shared_ptr<Core> core_ = std::make_shared<Core>();
};

}  // namespace engine::idx::hnsw
