#pragma once
// The namespace, database and table definitions that every record write
// reads, kept across the transactions of one datastore so that each need not
// read and decode them again.
//
// A transaction may only see what its snapshot holds. Entries therefore
// belong to one epoch: a commit that writes or deletes such a definition
// moves the epoch on (and drops the entries) before it reaches the store and
// again after, and no transaction takes an epoch while such a commit is under
// way. A transaction takes the epoch before its snapshot and keeps it only
// when it is unchanged after; it reads and fills the entries of that epoch
// alone, so whatever it finds was read at a snapshot holding the same
// definitions as its own.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/memory_account.h"
#include "engine/kvs/cache/tx.h"
#include "engine/sql/kept.h"

namespace engine::kvs::cache {

class SharedDefinitions {
 public:
  static constexpr std::uint64_t kNoEpoch = UINT64_MAX;

  // Whether entries of the kind are kept here.
  static constexpr bool kept(KeyKind k) { return k == KeyKind::Ns || k == KeyKind::Db || k == KeyKind::Tb; }

  // Before the snapshot: the epoch, or kNoEpoch while a commit of
  // definitions is under way.
  std::uint64_t epoch_before_snapshot() const;
  // After the snapshot: `epoch` when it still holds, else kNoEpoch.
  std::uint64_t confirm(std::uint64_t epoch) const;

  std::optional<Entry> get(std::uint64_t epoch, const CacheKeyRef& ref) const;
  // Dropped unless `epoch` is still the current one. `bytes`: what the
  // entry holds, made under account() (base/memory_shared.h).
  void insert(std::uint64_t epoch, const CacheKeyRef& ref, const Entry& entry, std::uint64_t bytes);

  // The entries are copies made under it, so that what they hold is
  // measured.
  const base::memory::AccountRef& account() const { return account_; }
  // What the entries hold, as measured when they were made.
  std::uint64_t bytes() const;

  // Around the commit of a transaction that changed definitions.
  void commit_begins();
  void commit_ends();

 private:
  // Enough for the tables a process writes to; past either, all are
  // dropped.
  static constexpr std::size_t kCapacity = 256;
  static std::string key_of(const CacheKeyRef& ref);

  // Looked up by a view, so that a hit makes no key string.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  // Before the entries, whose copies tell it of their end.
  const base::memory::AccountRef account_ = sql::kept::account(sql::kept::Measured::SharedDefinitions);
  mutable std::mutex mu_;
  std::uint64_t bytes_ = 0;
  std::atomic<std::uint64_t> epoch_{0};
  std::atomic<std::uint32_t> committing_{0};
  std::unordered_map<std::string, std::pair<Entry, std::uint64_t>, TextHash, std::equal_to<>> entries_;
};

}  // namespace engine::kvs::cache
