#pragma once
// The back-end-neutral transaction under one engine transaction. Every key
// arrives encoded (a key builder's result: its encoding failure is refused
// before the back end is asked); every value arrives typed and is written
// into bytes by the back end only after its checks. The transactor adds no
// check and no error of its own: results are the back end's, unchanged.
// Besides the back-end transaction it keeps the change-feed mutations
// buffered until commit and the sequence-id generators used so far.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/save_points.h"
#include "engine/key/catalogue.h"
#include "engine/kvs/api.h"
#include "engine/kvs/id_generator.h"
#include "engine/kvs/table_commits.h"
#include "engine/rev/stored.h"

namespace engine::sql {
struct Id;
struct Thing;
class Value;
}
namespace engine::rev {
struct TableMutation;
struct TableMutations;
}  // namespace engine::rev

namespace engine::kvs {

namespace detail {

Result<void> write_bytes(Val& out, const void* v);  // a std::span<const std::uint8_t>
Result<void> write_id_key(Val& out, const void* v);  // a sql::Id in its key form

template <class T>
Result<void> write_stored(Val& out, const void* v) {
  if (auto w = rev::write_versioned(out, *static_cast<const T*>(v)); !w) return fail(rev::to_write_error(w.error()));
  return {};
}

template <class T>
struct ByteArray : std::false_type {};
template <std::size_t N>
struct ByteArray<std::array<std::uint8_t, N>> : std::true_type {};

}  // namespace detail

// A value as the back end takes it: owned bytes move in, borrowed bytes are
// copied, a record id part is written in its key form and every other type
// in its stored form, each only when the back end asks. The holder of a
// borrowed value keeps it alive for the one call.
template <class V>
ValIn val_in(V&& v) {
  using T = std::remove_cvref_t<V>;
  if constexpr (std::is_same_v<T, Val> && std::is_rvalue_reference_v<V&&>) {
    return ValIn(std::move(v));
  } else if constexpr (std::is_same_v<T, ValIn>) {
    return std::move(v);
  } else if constexpr (std::is_same_v<T, Val> || detail::ByteArray<T>::value ||
                       std::is_same_v<T, std::span<const std::uint8_t>>) {
    // The span lives in this frame only, so the bytes are copied now.
    return ValIn(Val(v.begin(), v.end()));
  } else if constexpr (std::is_same_v<T, sql::Id>) {
    return ValIn(static_cast<const void*>(&v), &detail::write_id_key);
  } else {
    return ValIn(static_cast<const void*>(&v), &detail::write_stored<T>);
  }
}

class Transactor {
 public:
  explicit Transactor(std::unique_ptr<BackendTransaction> backend);
  Transactor(Transactor&&) noexcept;
  Transactor& operator=(Transactor&&) noexcept;
  ~Transactor();

  BackendTransaction& backend() { return *backend_; }
  bool closed() const { return backend_->closed(); }
  // Counts every change of what this transaction reads: writes, deletes,
  // roll backs to a save point and the end. Whoever keeps something read
  // through it keeps it only while the count stays the same.
  std::uint64_t changes() const { return changes_.load(std::memory_order_acquire); }
  bool writeable() const { return backend_->writeable(); }

  // ---- lifecycle

  // Does not write the buffered change-feed mutations: write_changes does,
  // before commit. Unchecked: BackendTransaction::commit_unchecked.
  Result<void> commit(bool checked = true);
  Result<void> cancel();
  // A save point set, rolled back to or released, for the store's writes
  // and what this keeps beside them: a rollback also drops the change-feed
  // mutations buffered since the point and the sequence-id generators (the
  // store holds each one's state as of the point). The engine sets them
  // through kvs::Transaction, which keeps what the layers above hold with
  // them. A rollback or release with no point open fails as the back end
  // says.
  Result<void> save_point(base::PointOp op);
  // How many save points are open.
  std::size_t point_depth() const { return points_.size(); }
  // Counts the writes of catalogue entries (and of ranges, which may hold
  // some): a cache of definitions read through this transaction compares
  // it with the count at a point to know whether a rollback to the point
  // takes away what it read. Read without the transaction's lock.
  std::uint64_t catalogue_writes() const { return catalogue_writes_.load(std::memory_order_acquire); }

  // ---- reads

  Result<bool> exists(Result<Key> key, Version version = std::nullopt);
  Result<std::optional<Val>> get(Result<Key> key, Version version = std::nullopt);
  // The whole range, ascending, however many pairs it holds.
  Result<std::vector<Pair>> getr(Range range, Version version = std::nullopt);
  // Up to limit keys or pairs; an inverted range gives nothing, unchecked.
  Result<std::vector<Key>> keys(Range range, std::uint32_t limit, Version version = std::nullopt);
  Result<std::vector<Pair>> scan(Range range, std::uint32_t limit, Version version = std::nullopt);
  // scan, the pairs appended to `out`, ending also past `bytes` of them;
  // whether it ended at either bound (BackendTransaction::scan_into).
  Result<bool> scan_into(Range range, std::uint32_t limit, std::size_t bytes, Version version, PairBuffer& out);
  // At most `limit` pairs from the range's end down, the last first.
  Result<std::vector<Pair>> scanr(Range range, std::uint32_t limit, Version version);
  // The keys of the range, at most `limit`, counted.
  Result<Count> count(Range range, std::uint32_t limit, Version version = std::nullopt);
  Result<Batch> batch(Range range, std::uint32_t size, bool values, Version version = std::nullopt);
  Result<Batch> batch_versions(Range range, std::uint32_t size);

  // ---- a state each write consults (what an index was given): the value
  // decoded from the key's stored form, or its absence, is kept under the
  // caller's names for it (an index's namespace, database, table and name,
  // which make_key turns into the key only on a miss) for the next read in
  // this transaction, until the key is written or deleted other than by
  // set_kept, a range is deleted, a rollback to a save point or the end.
  // The transaction reads at its snapshot, so no other's write is missed by
  // keeping it. Under the transaction's whole hold (a writer's).
  using KeptNames = std::array<std::string_view, 4>;
  template <class T, class MakeKey>
  Result<std::shared_ptr<const T>> get_kept(const KeptNames& names, MakeKey&& make_key) {
    if (auto it = kept_.find(names); it != kept_.end()) return std::static_pointer_cast<const T>(it->second.value);
    Key key = TRY(make_key());
    auto stored = TRY(backend_->get(Key(key), std::nullopt));
    std::shared_ptr<const T> v;
    if (stored) v = std::make_shared<const T>(TRY(rev::from_stored_value<T>(*stored)));
    keep(names, std::move(key), v);
    return v;
  }
  // Writes the value and keeps it for get_kept.
  template <class T, class MakeKey>
  Result<void> set_kept(const KeptNames& names, MakeKey&& make_key, T value) {
    Key key = TRY(make_key());
    auto v = std::make_shared<const T>(std::move(value));
    TRY(set(Key(key), *v));
    keep(names, std::move(key), std::move(v));
    return {};
  }

  // ---- writes

  template <class V>
  Result<void> set(Result<Key> key, V&& val, Version version = std::nullopt) {
    if (!key) return fail(std::move(key.error()));
    note_write(*key);
    return changed(backend_->set(std::move(*key), val_in(std::forward<V>(val)), version));
  }
  template <class V>
  Result<void> replace(Result<Key> key, V&& val) {
    if (!key) return fail(std::move(key.error()));
    note_write(*key);
    return changed(backend_->replace(std::move(*key), val_in(std::forward<V>(val))));
  }
  template <class V>
  Result<void> put(Result<Key> key, V&& val, Version version = std::nullopt) {
    if (!key) return fail(std::move(key.error()));
    note_write(*key);
    return changed(backend_->put(std::move(*key), val_in(std::forward<V>(val)), version));
  }
  // Writes only when the key holds chk now; no chk: only when it is absent.
  template <class V>
  Result<void> putc(Result<Key> key, V&& val, const std::remove_cvref_t<V>* chk) {
    if (!key) return fail(std::move(key.error()));
    std::optional<ValIn> c;
    if (chk != nullptr) c.emplace(val_in(*chk));
    note_write(*key);
    return changed(backend_->putc(std::move(*key), val_in(std::forward<V>(val)), std::move(c)));
  }

  // ---- the tables the commit touches, for the conflicts no key of its own
  // meets (table_commits.h). A write of a record or of a table's
  // definition notes its table as it is made; a write rolled back to a
  // save point still counts, which can only fail a commit that need not
  // have.

  // Before building from the table's stored records, or dropping what
  // their writes made.
  void reading_whole(std::string_view ns, std::string_view db, std::string_view tb) {
    touched_.read_whole.add(table_ref(ns, db, tb));
  }
  const TablesTouched& tables_touched() const { return touched_; }

  // ---- deletes

  Result<void> del(Result<Key> key);
  Result<void> clr(Result<Key> key);
  // Deletes only when the key holds chk now; no chk: only when it is absent.
  template <class V>
  Result<void> delc(Result<Key> key, const V* chk) {
    if (!key) return fail(std::move(key.error()));
    std::optional<ValIn> c;
    if (chk != nullptr) c.emplace(val_in(*chk));
    note_write(*key);
    return changed(backend_->delc(std::move(*key), std::move(c)));
  }
  Result<void> delr(Range range);
  Result<void> delp(Result<Key> prefix);
  Result<void> clrp(Result<Key> prefix);

  // ---- change feeds

  // Buffers one change of a table until write_changes.
  void record_mutation(std::string ns, std::string db, std::string tb, rev::TableMutation m);
  // Buffers the change of one record from `previous` to `current` (NONE or
  // NULL: deleted). With store_diff an existing record keeps the patch back
  // to its previous value and a deleted one that value.
  void record_change(std::string ns, std::string db, std::string tb, const sql::Thing& id, sql::Value previous,
                     sql::Value current, bool store_diff);
  // Maps second ts (or, when an entry at or after it exists, one past the
  // latest) to the stamp the database's next change will take. The counter
  // is only read, so that committing changes never conflicts with this.
  Result<Versionstamp> record_timestamp(std::uint64_t ts, std::string_view ns, std::string_view db);
  // Writes each table's buffered changes under a fresh versionstamp of its
  // database; the first failure ends it.
  Result<void> write_changes();
  // The versionstamp in force at the latest timestamp entry at or before ts.
  Result<std::optional<Versionstamp>> scan_timestamps(std::string_view ns, std::string_view db, std::uint64_t ts);

  // ---- sequence ids

  // The generator under key: the one used earlier in this transaction, else
  // the stored one.
  Result<U32IdGenerator> id_generator(const Key& key);
  Result<std::uint32_t> next_namespace_id();
  Result<std::uint32_t> next_database_id(std::uint32_t ns);
  Result<std::uint32_t> next_table_id(std::uint32_t ns, std::uint32_t db);

  using TableKey = std::tuple<std::string, std::string, std::string>;
  const std::map<TableKey, rev::TableMutations>& buffered_mutations() const { return buffered_; }
  const std::map<Key, U32IdGenerator>& generator_cache() const { return generators_; }

 private:
  Result<std::uint32_t> next_id(Key key);
  void note_write(const Key& key) {
    if (!kept_keys_.empty() && kept_keys_.contains(key)) drop_kept(key);
    const key::KeyPlace at = key::place_of(key);
    if (at.entry) note_range_write();
    if (const auto& t = at.table) {
      const TableRef r = table_ref((*t)[0], (*t)[1], (*t)[2]);
      if (at.entry)
        touched_.defined.add(r);
      // Mostly the table it wrote last.
      else if (touched_.written.empty() || touched_.written.back() != r)
        touched_.written.add(r);
    }
  }
  void note_range_write() {
    clear_kept();
    catalogue_writes_.fetch_add(1, std::memory_order_acq_rel);
  }
  void keep(const KeptNames& names, Key key, std::shared_ptr<const void> value);
  void drop_kept(const Key& key);
  void clear_kept() {
    kept_.clear();
    kept_keys_.clear();
  }
  // Counts a change once it is made, so a reader that saw the old count
  // cannot keep what it read after the change.
  template <class R>
  R changed(R r) {
    changes_.fetch_add(1, std::memory_order_release);
    return r;
  }

  std::unique_ptr<BackendTransaction> backend_;
  // Raised after each change is made; read without the transaction's lock.
  std::atomic<std::uint64_t> changes_{0};
  // Raised before a catalogue entry is written, so that a reader that saw
  // the old count at a point cannot miss the write.
  std::atomic<std::uint64_t> catalogue_writes_{0};
  std::map<Key, U32IdGenerator> generators_;
  // What get_kept read or set_kept wrote, by the caller's names, with the
  // key they stand for; absent values as null. The keys again, for the
  // writes to look up.
  struct Kept {
    Key key;
    std::shared_ptr<const void> value;
  };
  struct NamesLess {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      for (std::size_t i = 0; i < 4; ++i)
        if (const int c = std::string_view(a[i]).compare(std::string_view(b[i])); c != 0) return c < 0;
      return false;
    }
  };
  std::map<std::array<std::string, 4>, Kept, NamesLess> kept_;
  std::set<Key> kept_keys_;
  std::map<TableKey, rev::TableMutations> buffered_;
  TablesTouched touched_;
  // Per open save point: the number of mutations each table had buffered.
  struct Point {
    std::map<TableKey, std::size_t> buffered;
  };
  std::vector<Point> points_;
};

}  // namespace engine::kvs
