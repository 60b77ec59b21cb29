#pragma once
// The interface between the back-end-neutral transactor and the transaction
// of one key-value store. A back end implements the basic operations; the
// composite ones (range reads in batches, range and prefix deletes,
// versionstamps) are built here from those alone, so every back end behaves
// the same at that level. No store's own types appear here.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/err/error.h"
#include "engine/kvs/kv.h"

namespace engine::kvs {

// A value on its way into the store. Bytes pass as they are; a typed value
// is written into bytes only when the back end asks, after its checks, so a
// refused write never pays for the encoding. A typed value is borrowed: it
// must outlive the call it is handed to.
class ValIn {
 public:
  // Fails only for a value whose form cannot be written (a key form holding
  // a name with 0x00); the write is then refused with that error.
  using Writer = Result<void> (*)(Val& out, const void* value);

  ValIn(Val bytes) : bytes_(std::move(bytes)) {}  // NOLINT: bytes convert implicitly
  ValIn(const void* value, Writer write) : value_(value), write_(write) {}

  // The value's bytes; a typed value is written now.
  Result<Val> take() && {
    if (write_ != nullptr) {
      // Stored values are seldom smaller: growing from empty copies them over
      // and over.
      Val out;
      out.reserve(256);
      auto ok = write_(out, value_);
      if (!ok) return fail(std::move(ok.error()));
      return out;
    }
    return std::move(bytes_);
  }

 private:
  Val bytes_;
  const void* value_ = nullptr;
  Writer write_ = nullptr;
};

// One batched range read: the pairs read, ascending, and the range that
// continues the read when the batch was full. A key-only batch carries an
// empty value with each key.
struct Batch {
  std::optional<Range> next;
  std::vector<Pair> values;
};

// One counting read: the keys counted, and where the count goes on when
// it stopped at its limit.
struct Count {
  std::uint64_t n = 0;
  std::optional<Range> next;
};

// One entry of a versioned range read.
struct VersionedEntry {
  Key key;
  Val val;
  std::uint64_t version = 0;
  bool deleted = false;
};

// The verbs, by their suffix: r a range, p a prefix (the range [prefix,
// prefix followed by 0xFF)), c a check against the current value.
//   get, getr          read a key; read a whole range, ascending
//   keys, scan, scanr  up to a limit of keys or pairs, ascending; pairs descending
//   set, replace       write a key, at a version or without one
//   put, putc          write only an absent key; only when the key holds chk
//   del, delc          delete a key; only when the key holds chk
//   delr, delp         delete a range, a prefix
//   clr, clrr, clrp    the second delete, for catalogue and node entries
//                      (what kvs::Transaction calls erase and erasep); the
//                      same as del on a back end that keeps no versions
class BackendTransaction {
 public:
  virtual ~BackendTransaction() = default;

  // ---- basic operations, implemented by every back end

  // True once committed or cancelled.
  virtual bool closed() const = 0;
  // True when begun for writing.
  virtual bool writeable() const = 0;
  // True when the reads (get, exists and the range reads with their
  // composites) may run at once with each other, on any threads; every
  // other operation still runs alone. False: callers serialise them all.
  virtual bool concurrent_reads() const { return false; }
  virtual Result<void> cancel() = 0;
  virtual Result<void> commit() = 0;
  // As commit, without the check against the writes others committed
  // since the snapshot: only for a commit that the store's turn found no
  // other could have met (commit_turn.h). A back end without one checks.
  virtual Result<void> commit_unchecked() { return commit(); }
  // Asked now and then while the next commit gathers what it writes, before
  // the store is given any of it (for a million keys that takes seconds):
  // an error ends the commit there, unmade, failing with it. Null: nothing
  // ends it. A back end that gathers nothing never asks.
  using CommitStop = std::function<std::optional<Error>()>;
  virtual void stop_commit_when(const CommitStop* stop) { (void)stop; }

  virtual Result<bool> exists(Key key, Version version) = 0;
  virtual Result<std::optional<Val>> get(Key key, Version version) = 0;
  // Writes the key unconditionally.
  virtual Result<void> set(Key key, ValIn val, Version version) = 0;
  // Writes only an absent key (TxKeyAlreadyExists otherwise).
  virtual Result<void> put(Key key, ValIn val, Version version) = 0;
  // Writes only when the current value equals chk, or the key is absent and
  // chk is none (TxConditionNotMet otherwise).
  virtual Result<void> putc(Key key, ValIn val, std::optional<ValIn> chk) = 0;
  virtual Result<void> del(Key key) = 0;
  // Deletes only when the current value matches as for putc.
  virtual Result<void> delc(Key key, std::optional<ValIn> chk) = 0;
  // Up to limit keys or pairs of the range, ascending.
  virtual Result<std::vector<Key>> keys(Range range, std::uint32_t limit, Version version) = 0;
  virtual Result<std::vector<Pair>> scan(Range range, std::uint32_t limit, Version version) = 0;
  // Every version the range's entries hold.
  virtual Result<std::vector<VersionedEntry>> scan_versions(Range range, std::uint32_t limit) = 0;

  virtual Result<void> new_save_point() = 0;
  // Rolls back to the most recent save point and removes it.
  virtual Result<void> rollback_to_save_point() = 0;
  // Removes the most recent save point, keeping the writes made since.
  virtual Result<void> release_last_save_point() = 0;

  // Positions in the store's order of commits, for caches shared between
  // transactions; none where a back end keeps no such order. The reads of a
  // transaction see every commit at or before its snapshot position.
  virtual std::optional<std::uint64_t> snapshot_position() const { return std::nullopt; }
  // After a successful commit: a position at or past that commit.
  virtual std::optional<std::uint64_t> commit_position() const { return std::nullopt; }

  // For the store's turn at committing (commit_turn.h), each key as its
  // key_hash, appended to `out`: the keys a commit now would write; those
  // read for a condition, which its check compares beside them; and, after
  // a commit that failed, the keys its check compared (both). A back end
  // that finds no conflicts at commit gives none.
  virtual Result<void> keys_to_commit(std::vector<std::uint64_t>& /*out*/) { return {}; }
  virtual void keys_read_for_condition(std::vector<std::uint64_t>& /*out*/) const {}
  virtual void keys_checked(std::vector<std::uint64_t>& /*out*/) const {}

  // ---- composite operations, built from the basic ones only

  // set with no version.
  virtual Result<void> replace(Key key, ValIn val);
  // del.
  virtual Result<void> clr(Key key);
  // One read of at most size entries; values false reads keys only.
  virtual Result<Batch> batch(Range range, std::uint32_t size, bool values, Version version);
  // The whole range, read in batches of the normal fetch size.
  virtual Result<std::vector<Pair>> getr(Range range, Version version);
  // The keys of the range, at most `limit` of them, counted; the default
  // reads them a batch at a time.
  virtual Result<Count> count(Range range, std::uint32_t limit, Version version);
  // Deletes every key of the range, a batch of keys at a time, ascending.
  virtual Result<void> delr(Range range);
  // delr over [prefix, prefix followed by 0xFF).
  virtual Result<void> delp(Key prefix);
  virtual Result<void> clrr(Range range);
  virtual Result<void> clrp(Key prefix);
  virtual Result<Batch> batch_versions(Range range, std::uint32_t size);
  // Up to limit pairs of the range from its end downwards, descending. The
  // default pages forwards through the whole range; a back end that can seek
  // backwards overrides it.
  virtual Result<std::vector<Pair>> scanr(Range range, std::uint32_t limit, Version version);
  // scan, the pairs appended to `out`, ending also after the pair that
  // brings the bytes appended (keys and values) to `bytes` or more; true
  // when it ended at either bound, so that the range may go on after its
  // last pair. A back end that can copy the pairs straight from its reads,
  // and read no further than the bytes, overrides it.
  virtual Result<bool> scan_into(Range range, std::uint32_t limit, std::size_t bytes, Version version,
                                 PairBuffer& out);
  // Increments the counter under the key and gives the new stamp.
  virtual Result<Versionstamp> next_versionstamp(Key counter);
  // Writes the value under prefix, a fresh stamp of the counter, suffix.
  virtual Result<void> set_versionstamped(Key counter, Key prefix, Key suffix, ValIn val);
};

// The stamp after the one a counter key holds (`stored`; none: the first).
// A counter is its count in eight big-endian bytes and two zero bytes.
Result<Versionstamp> stamp_after(const std::optional<Val>& stored);

}  // namespace engine::kvs
