#pragma once
// The transaction cache: catalogue objects and lists decoded during one
// transaction, keyed by their kind and names. Payloads are shared and
// immutable: a hit hands out a new reference, never a copy. Absence is never
// cached; an empty list is.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "base/hash/hash.h"
#include "base/uuid/uuid.h"
#include "engine/err/error.h"
#include "engine/kvs/cache/bounded.h"

namespace engine::sql {
struct DefineUserStatement;
struct DefineAccessStatement;
struct DefineNamespaceStatement;
struct DefineDatabaseStatement;
struct DefineAnalyzerStatement;
struct DefineFunctionStatement;
struct DefineTableStatement;
struct DefineModelStatement;
struct DefineConfigStatement;
struct DefineParamStatement;
struct DefineEventStatement;
struct DefineFieldStatement;
struct DefineIndexStatement;
struct LiveStatement;
struct AccessGrant;
}  // namespace engine::sql
namespace engine::kvs {
struct Node;
}

namespace engine::kvs::cache {

using Uuid = base::uuid::Uuid;

// A decoded list, shared read-only by the cache and every caller.
template <class T>
using List = std::shared_ptr<const std::vector<T>>;

// The list kinds: name, element type. Declaration order is the order of the
// entry's variants after Any.
#define PINEBOX_CACHE_LISTS(X)             \
  X(Nds, nds, ::engine::kvs::Node)         \
  X(Rus, rus, sql::DefineUserStatement)    \
  X(Ras, ras, sql::DefineAccessStatement)  \
  X(Rag, rag, sql::AccessGrant)            \
  X(Nss, nss, sql::DefineNamespaceStatement) \
  X(Nus, nus, sql::DefineUserStatement)    \
  X(Nas, nas, sql::DefineAccessStatement)  \
  X(Nag, nag, sql::AccessGrant)            \
  X(Dbs, dbs, sql::DefineDatabaseStatement) \
  X(Azs, azs, sql::DefineAnalyzerStatement) \
  X(Das, das, sql::DefineAccessStatement)  \
  X(Dag, dag, sql::AccessGrant)            \
  X(Dus, dus, sql::DefineUserStatement)    \
  X(Fcs, fcs, sql::DefineFunctionStatement) \
  X(Tbs, tbs, sql::DefineTableStatement)   \
  X(Mls, mls, sql::DefineModelStatement)   \
  X(Cgs, cgs, sql::DefineConfigStatement)  \
  X(Pas, pas, sql::DefineParamStatement)   \
  X(Evs, evs, sql::DefineEventStatement)   \
  X(Fds, fds, sql::DefineFieldStatement)   \
  X(Fts, fts, sql::DefineTableStatement)   \
  X(Ixs, ixs, sql::DefineIndexStatement)   \
  X(Lvs, lvs, sql::LiveStatement)

// The key kinds in declaration order, with the number of names each holds
// (Nd holds the node id instead).
#define PINEBOX_CACHE_KEYS(X) \
  X(Nds, 0) X(Rus, 0) X(Ras, 0) X(Rag, 1) X(Nss, 0) X(Nus, 1) X(Nas, 1) X(Nag, 2) X(Dbs, 1) X(Dus, 2) X(Das, 2) \
  X(Dag, 3) X(Azs, 2) X(Fcs, 2) X(Mls, 2) X(Cgs, 2) X(Pas, 2) X(Tbs, 2) X(Evs, 3) X(Fds, 3) X(Fts, 3) X(Ixs, 3)  \
  X(Lvs, 3) X(Nd, 0) X(Ru, 1) X(Ra, 1) X(Rg, 2) X(Ns, 1) X(Nu, 2) X(Na, 2) X(Ng, 3) X(Db, 2) X(Du, 3) X(Da, 3)  \
  X(Dg, 4) X(Az, 3) X(Fc, 3) X(Ml, 4) X(Cg, 3) X(Pa, 3) X(Tb, 3) X(Ev, 4) X(Fd, 4) X(Ix, 4)

enum class KeyKind : std::uint8_t {
#define PINEBOX_X_(name, n) name,
  PINEBOX_CACHE_KEYS(PINEBOX_X_)
#undef PINEBOX_X_
};

// How many names a key of the kind holds, in the order of its fields.
constexpr std::size_t name_count(KeyKind k) {
  constexpr std::uint8_t counts[] = {
#define PINEBOX_X_(name, n) n,
      PINEBOX_CACHE_KEYS(PINEBOX_X_)
#undef PINEBOX_X_
  };
  return counts[static_cast<std::size_t>(k)];
}

class CacheKey;

// The borrowed key of a lookup: views of the caller's strings, which must
// outlive it. Names past the kind's count are ignored.
struct CacheKeyRef {
  KeyKind kind = KeyKind::Nds;
  std::array<std::string_view, 4> names{};
  Uuid id{};  // Nd only

  static CacheKeyRef node(const Uuid& id) { return CacheKeyRef{KeyKind::Nd, {}, id}; }

  // The variant's position, then each name as its bytes and 0xFF, or the
  // node id as the count 16 and its bytes.
  void hash(base::hash::Sink& s) const;
  friend bool operator==(const CacheKeyRef& a, const CacheKeyRef& b);
};

// The owned key, made from a borrowed one only to insert after a miss.
class CacheKey {
 public:
  static CacheKey from_ref(const CacheKeyRef& r);

  KeyKind kind() const { return kind_; }
  CacheKeyRef as_ref() const;
  void hash(base::hash::Sink& s) const { as_ref().hash(s); }
  friend bool operator==(const CacheKey& a, const CacheKey& b) { return a.as_ref() == b.as_ref(); }
  friend bool operator==(const CacheKey& a, const CacheKeyRef& b) { return a.as_ref() == b; }

 private:
  KeyKind kind_ = KeyKind::Nds;
  std::array<std::string, 4> names_{};
  Uuid id_{};
};

namespace detail {
// One address per type stands for its run-time identity; it needs no
// complete type, unlike typeid.
template <class T>
inline constexpr char type_tag = 0;
}  // namespace detail

// A cached object or list. Cloning takes a new reference to the payload.
class Entry {
 public:
  enum class Kind : std::uint8_t {
    Any,
#define PINEBOX_X_(name, fn, T) name,
    PINEBOX_CACHE_LISTS(PINEBOX_X_)
#undef PINEBOX_X_
  };

  template <class T>
  static Entry any(std::shared_ptr<const T> v) {
    return Entry(Kind::Any, &detail::type_tag<T>, std::move(v));
  }
#define PINEBOX_X_(name, fn, T) \
  static Entry fn(List<T> v) { return Entry(Kind::name, nullptr, std::move(v)); }
  PINEBOX_CACHE_LISTS(PINEBOX_X_)
#undef PINEBOX_X_

  Kind kind() const { return kind_; }

  // The payload of an Any holding a T; Unreachable otherwise, naming one
  // place for another variant and another for another type.
  template <class T>
  Result<std::shared_ptr<const T>> try_into_any() && {
    if (kind_ != Kind::Any) return fail(err::unreachable("Unable to convert type into Entry::Any"));
    if (type_ != &detail::type_tag<T>) return fail(err::unreachable("Unable to convert type into Entry::Any"));
    return std::static_pointer_cast<const T>(std::move(payload_));
  }

  // One conversion per list variant: its list, else Unreachable naming the
  // variant asked for.
#define PINEBOX_X_(name, fn, T)                                                               \
  Result<List<T>> try_into_##fn() && {                                                          \
    if (kind_ != Kind::name) return fail(err::unreachable("Unable to convert type into Entry::" #name)); \
    return std::static_pointer_cast<const std::vector<T>>(std::move(payload_));                 \
  }
  PINEBOX_CACHE_LISTS(PINEBOX_X_)
#undef PINEBOX_X_

 private:
  Entry(Kind k, const void* type, std::shared_ptr<const void> p) : kind_(k), type_(type), payload_(std::move(p)) {}

  Kind kind_;
  const void* type_;
  std::shared_ptr<const void> payload_;
};

class TransactionCache {
 public:
  // Hash keys are drawn at random for each cache. Its shards are made at the
  // first insert: most transactions (a point read) never keep anything.
  explicit TransactionCache(std::uint64_t capacity) : capacity_(capacity) {}
  TransactionCache(const TransactionCache&) = delete;
  TransactionCache& operator=(const TransactionCache&) = delete;
  ~TransactionCache() { delete cache_.load(std::memory_order_acquire); }

  // A new reference to the entry under an equal key, or nothing.
  std::optional<Entry> get(const CacheKeyRef& key) const {
    const Cache* c = cache_.load(std::memory_order_acquire);
    if (c == nullptr) return std::nullopt;
    return c->get(key);
  }
  // Replaces an entry under an equal key. May evict others, or this one at
  // once, so a caller never counts on finding it.
  void insert(CacheKey key, Entry entry) { made().insert(std::move(key), std::move(entry)); }
  void clear() {
    generation_.fetch_add(1, std::memory_order_acq_rel);
    if (Cache* c = cache_.load(std::memory_order_acquire)) c->clear();
  }
  // Moves on at every clear, so that an answer kept outside the cache can
  // tell whether it may still be used.
  std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }
  std::size_t size() const {
    const Cache* c = cache_.load(std::memory_order_acquire);
    return c == nullptr ? 0 : c->size();
  }

 private:
  using Cache = BoundedCache<CacheKey, CacheKeyRef, Entry>;

  // The shards, made by the first caller that needs them; a thread that
  // loses the race drops its own.
  Cache& made() {
    Cache* c = cache_.load(std::memory_order_acquire);
    if (c != nullptr) return *c;
    auto fresh = std::make_unique<Cache>(capacity_);
    if (cache_.compare_exchange_strong(c, fresh.get(), std::memory_order_acq_rel, std::memory_order_acquire))
      return *fresh.release();
    return *c;
  }

  std::uint64_t capacity_;
  std::atomic<Cache*> cache_{nullptr};
  std::atomic<std::uint64_t> generation_{0};
};

}  // namespace engine::kvs::cache
