#pragma once
// One engine transaction on the RocksDB store: an optimistic RocksDB
// transaction whose snapshot is taken when it begins. Reads see that
// snapshot plus the transaction's own writes; a write conflict with a
// transaction committed since the snapshot fails the commit with Tx.
//
// Checks come first in every operation, in this order: a given version
// (UnsupportedVersionedQueries; no versions are kept), a finished
// transaction (TxFinished), then, for writes and commit, a read-only one
// (TxReadonly). Every RocksDB failure is Tx with RocksDB's message. Callers
// serialise the operations of one transaction, except that a read-only
// one's reads may run at once: they read the snapshot, which nothing
// changes, and the kept cursor, which each read takes for itself.
//
// Writes are held in the transaction, one value a key, until they are due:
// RocksDB's batch keeps every record it is given, so a key written again
// and again (an index's layer image on every insert, a record updated in a
// loop) would be kept once per write. A later write of a key replaces what
// is held of it. Held writes reach RocksDB before a range read that meets
// them and at the commit; point reads and the conditional writes read them
// first. Handing them over late is sound because the commit's conflict
// check runs from the snapshot, whenever RocksDB was given a key.
//
// Save points keep what is held: each keeps, for every key changed after
// it, what the transaction held of the key before (a flush that hands the
// key to RocksDB counting as a change), so a rollback restores the held
// writes as they were at the point. RocksDB is given a save point of its
// own only once something reaches it inside one, and a rollback with
// nothing given since its point calls nothing of RocksDB: a loop of
// records each inside a point costs what the records' writes cost.
//
// RocksDB is not safe for an allocation refused midway: every operation
// is called under the engine transaction's hold (kvs::Transaction), which
// keeps the thread's allocations from being refused while it lasts.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/save_points.h"
#include "engine/kvs/api.h"

namespace rocksdb {
class Iterator;
class Transaction;
class WriteBatch;
struct ReadOptions;
}  // namespace rocksdb

namespace engine::kvs::rocksdb {

class Handle;

class RocksdbTransaction final : public BackendTransaction {
 public:
  // Begun by RocksdbDatastore::transaction.
  RocksdbTransaction(std::shared_ptr<Handle> db, bool write);
  // Uncommitted writes are discarded without a word.
  ~RocksdbTransaction() override;

  bool closed() const override { return done_; }
  bool writeable() const override { return write_; }
  bool concurrent_reads() const override { return !write_; }
  // A failed commit still finishes the transaction; committing a read-only
  // one fails with TxReadonly and leaves it open.
  Result<void> cancel() override;
  Result<void> commit() override;
  // Writes the transaction's batch as it is, without RocksDB's check.
  Result<void> commit_unchecked() override;
  void stop_commit_when(const CommitStop* stop) override { commit_stop_ = stop; }

  Result<bool> exists(Key key, Version version) override;
  Result<std::optional<Val>> get(Key key, Version version) override;
  Result<void> set(Key key, ValIn val, Version version) override;
  Result<void> put(Key key, ValIn val, Version version) override;
  Result<void> putc(Key key, ValIn val, std::optional<ValIn> chk) override;
  Result<void> del(Key key) override;
  Result<void> delc(Key key, std::optional<ValIn> chk) override;
  // An iterator error is Tx, never an early end of the range.
  Result<std::vector<Key>> keys(Range range, std::uint32_t limit, Version version) override;
  Result<std::vector<Pair>> scan(Range range, std::uint32_t limit, Version version) override;
  // Counts without copying a key.
  Result<Count> count(Range range, std::uint32_t limit, Version version) override;
  // TxFinished on a finished transaction, else UnsupportedVersionedQueries.
  Result<std::vector<VersionedEntry>> scan_versions(Range range, std::uint32_t limit) override;
  Result<std::vector<Pair>> scanr(Range range, std::uint32_t limit, Version version) override;
  Result<bool> scan_into(Range range, std::uint32_t limit, std::size_t bytes, Version version,
                         PairBuffer& out) override;

  // Save points stack. Rolling back or releasing without one set is Tx with
  // RocksDB's message; after commit all three are TxFinished.
  Result<void> new_save_point() override;
  Result<void> rollback_to_save_point() override;
  Result<void> release_last_save_point() override;

  // The held writes' keys and those RocksDB was given; after a commit that
  // failed, those of its batch and the keys read for a condition, which
  // RocksDB's check compared.
  Result<void> keys_to_commit(std::vector<std::uint64_t>& out) override;
  void keys_read_for_condition(std::vector<std::uint64_t>& out) const override;
  void keys_checked(std::vector<std::uint64_t>& out) const override;

  // RocksDB sequence numbers.
  std::optional<std::uint64_t> snapshot_position() const override { return snapshot_seq_; }
  std::optional<std::uint64_t> commit_position() const override { return commit_seq_; }

 private:
  Result<void> check_write() const;
  Result<void> commit_as(bool checked);
  // The batch RocksDB was given, with the held writes after it.
  Result<void> plain_batch(std::optional<::rocksdb::WriteBatch>& out) const;
  // What the transaction holds of a key: its value, absent for a delete.
  using Held = std::optional<Val>;
  const Held* held(const Key& key) const;
  void hold(Key key, Held val);
  // Gives RocksDB the held writes of the range (all of them: none given),
  // each let go once written; on a failure the rest stay held. Inside a
  // save point RocksDB is given its own points first, and what each key
  // held stays in the point's journal. `stop`, when given, is asked every
  // few thousand writes: its error ends it there.
  Result<void> write_held(const Range* range, const CommitStop* stop = nullptr);
  // The key as the transaction sees it: held, else as RocksDB reads it.
  Result<std::optional<Val>> current(const Key& key, bool for_condition);
  Result<std::optional<Val>> read(const Key& key);
  Result<std::optional<Val>> read_for_condition(const Key& key);
  // `last`, when given, is set to the last key read when the limit cut the
  // read off before the range's end.
  template <class Emit>
  // Whether it stopped at the limit or the bytes with entries left.
  Result<bool> iterate(const Range& range, std::uint32_t limit, Emit&& emit, std::optional<std::string>* last = nullptr,
                       std::size_t bytes = SIZE_MAX);
  // A range read cut off at its limit keeps its iterator here; the read
  // that asks for the rest goes on from it instead of seeking again. Any
  // write drops it, so a read still sees every write made before it. A
  // read takes it out for its own use under cursor_mu_ and puts back what
  // it leaves; reads at once make iterators of their own.
  struct Cursor;
  std::mutex cursor_mu_;
  std::unique_ptr<Cursor> cursor_;
  void drop_cursor();

  // Released in reverse: the RocksDB transaction, its read options, then
  // the database reference.
  std::shared_ptr<Handle> db_;
  std::unique_ptr<::rocksdb::ReadOptions> read_options_;
  std::unique_ptr<::rocksdb::Transaction> inner_;
  // A commit's RocksDB transaction that failed for another's write, kept
  // for keys_checked.
  std::unique_ptr<::rocksdb::Transaction> failed_;
  // The keys read for a condition (read_for_condition), as key_hash.
  std::vector<std::uint64_t> read_for_condition_;
  base::SavePointed<std::map<Key, Held>> held_;
  // How many of the open save points, from the outermost, have one of
  // RocksDB's own: those set before something last reached RocksDB.
  std::size_t given_points_ = 0;
  bool done_ = false;
  bool write_;
  std::uint64_t snapshot_seq_ = 0;
  std::optional<std::uint64_t> commit_seq_;
  const CommitStop* commit_stop_ = nullptr;
};

}  // namespace engine::kvs::rocksdb
