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

#include "base/memory_account.h"
#include "engine/kvs/cache/tx.h"
#include "engine/sql/kept.h"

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
  // A copy of the list made under an account of its own, a child of
  // `parent`, which it is given back under; `bytes` is set to what it holds.
  Entry copy_under(const base::memory::AccountRef& parent, std::uint64_t& bytes) const;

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

// An entry is a copy of the list it was given, made under the cache's
// account, so that what it holds is measured; entries leave at random past
// its bytes (sql::kept::kCatalogueBytes) as past the count.

class DatastoreCache {
 public:
  explicit DatastoreCache(std::uint64_t capacity, std::uint64_t byte_limit = sql::kept::kCatalogueBytes);
  // With the capacity of MARQUEE_DATASTORE_CACHE_SIZE.
  static std::shared_ptr<DatastoreCache> with_default_capacity();

  // An entry is never changed under its key, so each thread remembers the
  // last one it found of each kind, and a record's next lookup of the same
  // list (the next CREATE on the table) takes no hash, lock or search.
  std::optional<Entry> get(const DatastoreCacheKeyRef& key) const;
  // Keeps a copy of the entry's list and returns it, so that every caller
  // from then on shares the one the cache holds.
  Entry insert(DatastoreCacheKey key, const Entry& entry);
  std::size_t size() const { return cache_.size(); }
  // What the entries hold, as measured when they were copied in.
  std::uint64_t bytes() const { return cache_.bytes(); }
  // What the copies made for the cache hold now, those still in use after
  // they left it included.
  std::uint64_t held() const;
  // The account the copies are made under.
  const base::memory::Account& account() const { return *account_.get(); }

 private:
  // Before the entries, whose copies tell it of their end.
  base::memory::AccountRef account_;
  BoundedCache<DatastoreCacheKey, DatastoreCacheKeyRef, Entry> cache_;
  // Tells this cache's remembered entries from another's, at any address.
  std::uint64_t serial_;
};

}  // namespace engine::kvs::cache::ds
