/*
 * Passes a transaction's reads, writes and save points on to its backend, and holds in memory what
 * goes with them: values kept by name, mutations buffered by table, and id generators. A key that
 * arrives as an error ends the call before the backend is reached. Mutations given to
 * record_mutation reach the store only through write_changes, which commit does not call. A
 * rollback has to bring the memory back in step with the store.
 */
#include "engine/kvs/tr.h"

#include <algorithm>

#include "engine/key/change.h"
#include "engine/key/codec.h"
#include "engine/rev/changefeed.h"

namespace engine::kvs {

namespace detail {

// `v` must point to a std::span<const std::uint8_t>, as the cast checks nothing; write_id_key
// likewise needs an sql::Id.
Result<void> write_bytes(Val& out, const void* v) {
  const auto& b = *static_cast<const std::span<const std::uint8_t>*>(v);
  out.assign(b.begin(), b.end());
  return {};
}

Result<void> write_id_key(Val& out, const void* v) {
  key::KeyWriter w;
  auto ok = key::encode(w, *static_cast<const sql::Id*>(v));
  if (!ok) return ok;
  out = w.take();
  return {};
}

}  // namespace detail

Transactor::Transactor(std::unique_ptr<BackendTransaction> backend) : backend_(std::move(backend)) {}
// Atomics cannot be moved, so the counters' values are copied and `o` keeps its own. `o` loses its
// backend and is then fit only to be assigned to or destroyed.
Transactor::Transactor(Transactor&& o) noexcept
    : backend_(std::move(o.backend_)),
      changes_(o.changes_.load()),
      catalogue_writes_(o.catalogue_writes_.load()),
      generators_(std::move(o.generators_)),
      kept_(std::move(o.kept_)),
      kept_keys_(std::move(o.kept_keys_)),
      buffered_(std::move(o.buffered_)),
      touched_(std::move(o.touched_)),
      points_(std::move(o.points_)) {}
Transactor& Transactor::operator=(Transactor&& o) noexcept {
  backend_ = std::move(o.backend_);
  changes_.store(o.changes_.load());
  catalogue_writes_.store(o.catalogue_writes_.load());
  generators_ = std::move(o.generators_);
  kept_ = std::move(o.kept_);
  kept_keys_ = std::move(o.kept_keys_);
  buffered_ = std::move(o.buffered_);
  touched_ = std::move(o.touched_);
  points_ = std::move(o.points_);
  return *this;
}
Transactor::~Transactor() = default;

// ---------------------------------------------------------------- lifecycle

Result<void> Transactor::commit(bool checked) {
  // Comes before the commit and so happens whether or not that succeeds. Buffered mutations are
  // not looked at here: write_changes has to run first.
  clear_kept();
  return changed(checked ? backend_->commit() : backend_->commit_unchecked());
}
Result<void> Transactor::cancel() {
  clear_kept();
  return changed(backend_->cancel());
}

Result<void> Transactor::save_point(base::PointOp op) {
  switch (op) {
    case base::PointOp::Set: {
      // The backend goes first: if it fails, no point is pushed and points_ still matches it.
      TRY(backend_->new_save_point());
      Point point;
      // The length of each table's list is enough, without a copy, as the lists grow only at their
      // end.
      for (const auto& [k, m] : buffered_) point.buffered.emplace(k, m.mutations.size());
      points_.push_back(std::move(point));
      return {};
    }
    case base::PointOp::Rollback: {
      // Cleared first: a failed rollback may have undone some writes.
      clear_kept();
      TRY(changed(backend_->rollback_to_save_point()));
      // Each generator's state was written as it moved on, so the store
      // holds the one of the point.
      generators_.clear();
      if (points_.empty()) return {};
      const auto& mark = points_.back().buffered;
      for (auto it = buffered_.begin(); it != buffered_.end();) {
        auto at = mark.find(it->first);
        // A table with no mark had its first mutation after the point, so its entry goes whole.
        if (at == mark.end()) {
          it = buffered_.erase(it);
          continue;
        }
        auto& list = it->second.mutations;
        // Cuts the list back to its length at the point: marked at 3 and now 5 long, it loses the
        // last two. The min keeps the cut inside a list shorter than its mark.
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(std::min(at->second, list.size())), list.end());
        ++it;
      }
      points_.pop_back();
      return {};
    }
    case base::PointOp::Release: {
      TRY(backend_->release_last_save_point());
      // Just the mark goes. The mutations stay, and a rollback to an earlier point still cuts them
      // by its own lengths.
      if (!points_.empty()) points_.pop_back();
      return {};
    }
  }
  // The cases above all return, so a value outside them changes nothing and succeeds.
  return {};
}

void Transactor::keep(const KeptNames& names, Key key, std::shared_ptr<const void> value) {
  std::array<std::string, 4> owned;
  for (std::size_t i = 0; i < names.size(); ++i) owned[i] = std::string(names[i]);
  kept_keys_.insert(key);
  kept_.insert_or_assign(std::move(owned), Kept{std::move(key), std::move(value)});
}

void Transactor::drop_kept(const Key& key) {
  kept_keys_.erase(key);
  // kept_ is looked up by names and not by key, so every entry is tested; several names may share
  // the key.
  std::erase_if(kept_, [&](const auto& e) { return e.second.key == key; });
}

// ---------------------------------------------------------------- reads

Result<bool> Transactor::exists(Result<Key> key, Version version) {
  if (!key) return fail(std::move(key.error()));
  return backend_->exists(std::move(*key), version);
}

Result<std::optional<Val>> Transactor::get(Result<Key> key, Version version) {
  if (!key) return fail(std::move(key.error()));
  return backend_->get(std::move(*key), version);
}

Result<std::vector<Pair>> Transactor::getr(Range range, Version version) {
  return backend_->getr(std::move(range), version);
}

namespace {
// Bytewise over the shorter length, then the shorter first.
bool inverted(const Range& r) {
  // Equal bounds are not inverted: "b" to "a" is, while "a" to "a" is not and goes on to the
  // backend.
  return std::lexicographical_compare(r.end.begin(), r.end.end(), r.start.begin(), r.start.end());
}
}  // namespace

Result<std::vector<Key>> Transactor::keys(Range range, std::uint32_t limit, Version version) {
  if (inverted(range)) return std::vector<Key>{};
  return backend_->keys(std::move(range), limit, version);
}

Result<std::vector<Pair>> Transactor::scan(Range range, std::uint32_t limit, Version version) {
  if (inverted(range)) return std::vector<Pair>{};
  return backend_->scan(std::move(range), limit, version);
}

Result<bool> Transactor::scan_into(Range range, std::uint32_t limit, std::size_t bytes, Version version,
                                   PairBuffer& out) {
  if (inverted(range)) return false;
  return backend_->scan_into(std::move(range), limit, bytes, version, out);
}

Result<std::vector<Pair>> Transactor::scanr(Range range, std::uint32_t limit, Version version) {
  if (inverted(range)) return std::vector<Pair>{};
  return backend_->scanr(std::move(range), limit, version);
}

Result<Count> Transactor::count(Range range, std::uint32_t limit, Version version) {
  if (inverted(range)) return Count{};
  return backend_->count(std::move(range), limit, version);
}

Result<Batch> Transactor::batch(Range range, std::uint32_t size, bool values, Version version) {
  return backend_->batch(std::move(range), size, values, version);
}

Result<Batch> Transactor::batch_versions(Range range, std::uint32_t size) {
  return backend_->batch_versions(std::move(range), size);
}

// ---------------------------------------------------------------- deletes

Result<void> Transactor::del(Result<Key> key) {
  if (!key) return fail(std::move(key.error()));
  // Noted before the next line moves the key away, and so also when the delete then fails.
  note_write(*key);
  return changed(backend_->del(std::move(*key)));
}

Result<void> Transactor::clr(Result<Key> key) {
  if (!key) return fail(std::move(key.error()));
  note_write(*key);
  return changed(backend_->clr(std::move(*key)));
}

Result<void> Transactor::delr(Range range) {
  // The keys a range covers are not known here, so the write is noted without one; delp and clrp
  // do the same for a prefix.
  note_range_write();
  return changed(backend_->delr(std::move(range)));
}

Result<void> Transactor::delp(Result<Key> prefix) {
  if (!prefix) return fail(std::move(prefix.error()));
  note_range_write();
  return changed(backend_->delp(std::move(*prefix)));
}

Result<void> Transactor::clrp(Result<Key> prefix) {
  if (!prefix) return fail(std::move(prefix.error()));
  note_range_write();
  return changed(backend_->clrp(std::move(*prefix)));
}

// ---------------------------------------------------------------- change feeds

void Transactor::record_mutation(std::string ns, std::string db, std::string tb, rev::TableMutation m) {
  auto [it, fresh] = buffered_.try_emplace(TableKey{std::move(ns), std::move(db), tb});
  if (fresh) it->second.table = std::move(tb);
  // Appended in the order of the calls, on which the cut in save_point relies.
  it->second.mutations.push_back(std::move(m));
}

Result<void> Transactor::write_changes() {
  struct Write {
    Key counter, prefix, suffix;
    Val value;
  };
  // All keys and values are encoded before the first write, so a failed encoding leaves nothing
  // written by this call. Each table gives one write, however many mutations it has.
  std::vector<Write> writes;
  writes.reserve(buffered_.size());
  for (const auto& [k, m] : buffered_) {
    const auto& [ns, db, tb] = k;
    auto counter = key::database::vs::encode(ns, db);
    if (!counter) return fail(std::move(counter.error()));
    auto prefix = key::change::prefix(ns, db);
    if (!prefix) return fail(std::move(prefix.error()));
    auto suffix = key::change::tail(tb);
    if (!suffix) return fail(std::move(suffix.error()));
    Val value;
    if (auto w = m.write_versioned(value); !w) return w;
    writes.push_back({std::move(*counter), std::move(*prefix), std::move(*suffix), std::move(value)});
  }
  for (auto& w : writes) {
    // A failure here leaves the writes before it in the transaction. buffered_ stays filled either
    // way, so a second call would write the same mutations again.
    auto ok = changed(backend_->set_versionstamped(std::move(w.counter), std::move(w.prefix), std::move(w.suffix),
                                                   ValIn(std::move(w.value))));
    if (!ok) return ok;
  }
  return {};
}

Result<std::optional<Versionstamp>> Transactor::scan_timestamps(std::string_view ns, std::string_view db,
                                                                std::uint64_t ts) {
  auto start = key::database::ts::prefix(ns, db);
  if (!start) return fail(std::move(start.error()));
  auto end = key::database::ts::scan_end(ns, db, ts);
  if (!end) return fail(std::move(end.error()));
  // Only the latest entry at or before ts matters: read backwards for one.
  Range range{std::move(*start), std::move(*end)};
  // With entries at 5, 8 and 12 and a ts of 10, the limit of 1 gives the one at 8.
  auto last = backend_->scanr(std::move(range), 1, std::nullopt);
  if (!last) return fail(std::move(last.error()));
  if (last->empty()) return std::optional<Versionstamp>{};
  const Val& v = last->front().second;
  // The copy below takes its length from the value and not from vs, so the length has to be
  // settled first.
  if (v.size() != 10) return fail(err::Internal(std::string("versionstamp is not 10 bytes")));
  Versionstamp vs;
  std::copy(v.begin(), v.end(), vs.begin());
  return std::optional<Versionstamp>(vs);
}

// ---------------------------------------------------------------- sequence ids

Result<U32IdGenerator> Transactor::id_generator(const Key& key) {
  // Hands out a copy: next_id has to put it back into generators_ for its progress to be kept.
  if (auto it = generators_.find(key); it != generators_.end()) return it->second;
  auto stored = backend_->get(key, std::nullopt);
  if (!stored) return fail(std::move(stored.error()));
  std::optional<std::span<const std::uint8_t>> bytes;
  // A view of the bytes in `stored`, which lives until make has returned. With nothing stored,
  // make gets nullopt.
  if (*stored) bytes = std::span<const std::uint8_t>(**stored);
  return U32IdGenerator::make(key, bytes);
}

Result<std::uint32_t> Transactor::next_id(Key key) {
  auto g = id_generator(key);
  if (!g) return fail(std::move(g.error()));
  auto id = g->get_next_id();
  if (!id) return fail(std::move(id.error()));
  // Taken before the generator is moved into generators_. Writing the state in this same
  // transaction lets a rollback undo it with whatever used the id; save_point then drops the
  // generators, and the next call reads the store again.
  auto state = g->encode_if_updated();
  generators_.insert_or_assign(std::move(key), std::move(*g));
  if (state) {
    auto ok = replace(std::move(state->first), std::move(state->second));
    if (!ok) return fail(std::move(ok.error()));
  }
  return *id;
}

// One counter serves all namespaces, one each namespace's databases and one each database's
// tables, so tables of two databases can have the same id.
Result<std::uint32_t> Transactor::next_namespace_id() { return next_id(key::root::ni::encode()); }
Result<std::uint32_t> Transactor::next_database_id(std::uint32_t ns) { return next_id(key::namespace_::di::encode(ns)); }
Result<std::uint32_t> Transactor::next_table_id(std::uint32_t ns, std::uint32_t db) {
  return next_id(key::database::ti::encode(ns, db));
}

}  // namespace engine::kvs
