#pragma once
// The datastore cache: per table, the lists the document pipeline consults
// for every record (events, fields, views, indexes, live queries), shared by
// all transactions of a datastore. Each list is filed under the table's
// stamp for it, so a change that stores a new stamp moves lookups to a new
// key; nothing is ever removed but by eviction.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/kvs/cache/tx.h"

namespace engine::kvs::cache::ds {

#define PINEBOX_DS_LISTS(X)              \
  X(Evs, evs, sql::DefineEventStatement) \
  X(Fds, fds, sql::DefineFieldStatement) \
  X(Fts, fts, sql::DefineTableStatement) \
  X(Ixs, ixs, sql::DefineIndexStatement) \
  X(Lvs, lvs, sql::LiveStatement)

enum class KeyKind : std::uint8_t { Evs, Fds, Fts, Ixs, Lvs };

// The borrowed key: views of the caller's names, which must outlive it.
struct DatastoreCacheKeyRef {
  KeyKind kind = KeyKind::Evs;
  std::string_view ns, db, tb;
  Uuid stamp{};

  // The variant's position, the three names each with 0xFF, then the stamp
  // as the count 16 and its bytes.
  void hash(base::hash::Sink& s) const;
  friend bool operator==(const DatastoreCacheKeyRef&, const DatastoreCacheKeyRef&) = default;
};

class DatastoreCacheKey {
 public:
  static DatastoreCacheKey from_ref(const DatastoreCacheKeyRef& r) {
    DatastoreCacheKey k;
    k.kind_ = r.kind;
    k.ns_ = std::string(r.ns);
    k.db_ = std::string(r.db);
    k.tb_ = std::string(r.tb);
    k.stamp_ = r.stamp;
    return k;
  }
  DatastoreCacheKeyRef as_ref() const { return {kind_, ns_, db_, tb_, stamp_}; }
  void hash(base::hash::Sink& s) const { as_ref().hash(s); }
  friend bool operator==(const DatastoreCacheKey& a, const DatastoreCacheKey& b) { return a.as_ref() == b.as_ref(); }
  friend bool operator==(const DatastoreCacheKey& a, const DatastoreCacheKeyRef& b) { return a.as_ref() == b; }

 private:
  KeyKind kind_ = KeyKind::Evs;
  std::string ns_, db_, tb_;
  Uuid stamp_{};
};

// A cached list; cloning takes a new reference.
class Entry {
 public:
  enum class Kind : std::uint8_t { Evs, Fds, Fts, Ixs, Lvs };

#define PINEBOX_X_(name, fn, T) \
  static Entry fn(List<T> v) { return Entry(Kind::name, std::move(v)); }
  PINEBOX_DS_LISTS(PINEBOX_X_)
#undef PINEBOX_X_

  Kind kind() const { return kind_; }

#define PINEBOX_X_(name, fn, T)                                                               \
  Result<List<T>> try_into_##fn() && {                                                          \
    if (kind_ != Kind::name) return fail(err::unreachable("Unable to convert type into Entry::" #name)); \
    return std::static_pointer_cast<const std::vector<T>>(std::move(payload_));                 \
  }
  PINEBOX_DS_LISTS(PINEBOX_X_)
#undef PINEBOX_X_

 private:
  Entry(Kind k, std::shared_ptr<const void> p) : kind_(k), payload_(std::move(p)) {}
  Kind kind_;
  std::shared_ptr<const void> payload_;
};

class DatastoreCache {
 public:
  explicit DatastoreCache(std::uint64_t capacity);
  // With the capacity of MARQUEE_DATASTORE_CACHE_SIZE.
  static std::shared_ptr<DatastoreCache> with_default_capacity();

  // An entry is never changed under its key, so each thread remembers the
  // last one it found of each kind, and a record's next lookup of the same
  // list (the next CREATE on the table) takes no hash, lock or search.
  std::optional<Entry> get(const DatastoreCacheKeyRef& key) const;
  void insert(DatastoreCacheKey key, Entry entry) { cache_.insert(std::move(key), std::move(entry)); }
  std::size_t size() const { return cache_.size(); }

 private:
  BoundedCache<DatastoreCacheKey, DatastoreCacheKeyRef, Entry> cache_;
  // Tells this cache's remembered entries from another's, at any address.
  std::uint64_t serial_;
};

}  // namespace engine::kvs::cache::ds
