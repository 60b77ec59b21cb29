/*
 * Builds the wider transaction operations out of get, set, del, keys, scan and scan_versions.
 * Range work runs through batch(), which hands back one page and the range still to be read; getr,
 * count and the range deletes loop on that until no range is left. Prefix deletes turn into range
 * deletes. Versionstamped writes keep their counter under an ordinary key, read and stored through
 * the same transaction.
 */
#include "engine/kvs/api.h"

#include <algorithm>

#include "engine/cnf/settings.h"

namespace engine::kvs {

// A plain set without a version; it does not look at what the key held before.
Result<void> BackendTransaction::replace(Key key, ValIn val) { return set(std::move(key), std::move(val), std::nullopt); }

Result<void> BackendTransaction::clr(Key key) { return del(std::move(key)); }

Result<Batch> BackendTransaction::batch(Range range, std::uint32_t size, bool values, Version version) {
  if (closed()) return fail(err::TxFinished());
  // The end is copied, not moved, because the range for the next page needs it again.
  Range query{std::move(range.start), range.end};
  Batch out;
  if (values) {
    auto got = scan(std::move(query), size, version);
    if (!got) return fail(std::move(got.error()));
    out.values = std::move(*got);
  } else {
    auto got = keys(std::move(query), size, version);
    if (!got) return fail(std::move(got.error()));
    out.values.reserve(got->size());
    // Pages of keys alone carry empty values, so both modes share one result type.
    for (auto& k : *got) out.values.emplace_back(std::move(k), Val{});
  }
  // Only a full page has a successor. It starts at the last key plus 0x00, the smallest key after
  // it, so nothing is repeated or skipped: with size 2 and keys a, b, c, the first page ends at b,
  // and the second starts at b 00 and holds c.
  if (!out.values.empty() && out.values.size() >= size)
    out.next = Range{append(out.values.back().first, 0x00), std::move(range.end)};
  return out;
}

Result<std::vector<Pair>> BackendTransaction::getr(Range range, Version version) {
  if (closed()) return fail(err::TxFinished());
  std::vector<Pair> out;
  std::optional<Range> pending = std::move(range);
  const std::uint32_t size = cnf::NORMAL_FETCH_SIZE;
  while (pending) {
    auto got = batch(std::move(*pending), size, true, version);
    if (!got) return fail(std::move(got.error()));
    if (out.empty()) {
      out = std::move(got->values);
    } else {
      for (auto& p : got->values) out.push_back(std::move(p));
    }
    // pending was moved from above, so it must be set anew on each round; an empty next ends the
    // loop.
    pending = std::move(got->next);
  }
  return out;
}

Result<Count> BackendTransaction::count(Range range, std::uint32_t limit, Version version) {
  if (closed()) return fail(err::TxFinished());
  Count out;
  // Whatever is left when the limit is reached stays in next for the caller to resume from; a
  // limit of 0 returns the whole range there.
  out.next = std::move(range);
  while (out.next && out.n < limit) {
    // The last page shrinks to what is still wanted: with limit 10 and 8 counted, it asks for at
    // most 2.
    const auto size = std::min<std::uint32_t>(cnf::NORMAL_FETCH_SIZE, limit - static_cast<std::uint32_t>(out.n));
    auto got = batch(std::move(*out.next), size, false, version);
    if (!got) return fail(std::move(got.error()));
    out.n += got->values.size();
    out.next = std::move(got->next);
  }
  return out;
}

namespace {

// Deletes the range a batch of keys at a time; each key goes through erase.
template <class Erase>
Result<void> delete_range(BackendTransaction& tx, Range range, Erase erase) {
  std::optional<Range> pending = std::move(range);
  const std::uint32_t size = cnf::NORMAL_FETCH_SIZE;
  while (pending) {
    auto got = tx.batch(std::move(*pending), size, false, std::nullopt);
    if (!got) return fail(std::move(got.error()));
    // The next range was already built from its own copy of the last key, so keys can be moved out
    // and erased here. The first failure stops the loop, with earlier erasures already made in the
    // transaction.
    for (auto& [k, v] : got->values) {
      auto done = erase(std::move(k));
      if (!done) return done;
    }
    pending = std::move(got->next);
  }
  return {};
}

}  // namespace

Result<void> BackendTransaction::delr(Range range) {
  // Tested before writeable(), so a finished read-only transaction reports that it is finished.
  if (closed()) return fail(err::TxFinished());
  if (!writeable()) return fail(err::TxReadonly());
  return delete_range(*this, std::move(range), [this](Key k) { return del(std::move(k)); });
}

Result<void> BackendTransaction::clrr(Range range) {
  if (closed()) return fail(err::TxFinished());
  if (!writeable()) return fail(err::TxReadonly());
  // Goes through clr() for each key where delr() uses del().
  return delete_range(*this, std::move(range), [this](Key k) { return clr(std::move(k)); });
}

Result<void> BackendTransaction::delp(Key prefix) {
  if (closed()) return fail(err::TxFinished());
  if (!writeable()) return fail(err::TxReadonly());
  // Built before prefix is moved into the range. For prefix 2f 2a the end is 2f 2a ff, so 2f 2a 61
  // lies between them.
  Key end = append(prefix, 0xFF);
  return delr(Range{std::move(prefix), std::move(end)});
}

Result<void> BackendTransaction::clrp(Key prefix) {
  if (closed()) return fail(err::TxFinished());
  if (!writeable()) return fail(err::TxReadonly());
  Key end = append(prefix, 0xFF);
  return clrr(Range{std::move(prefix), std::move(end)});
}

Result<Batch> BackendTransaction::batch_versions(Range range, std::uint32_t size) {
  if (closed()) return fail(err::TxFinished());
  // Kept aside because the scan takes the range over.
  Key end = range.end;
  auto got = scan_versions(std::move(range), size);
  if (!got) return fail(std::move(got.error()));
  Batch out;
  out.values.reserve(got->size());
  for (auto& e : *got) out.values.emplace_back(std::move(e.key), std::move(e.val));
  if (!out.values.empty() && out.values.size() >= size)
    out.next = Range{append(out.values.back().first, 0x00), std::move(end)};
  return out;
}

// Returns true when there may be more to read: the byte budget was reached or the scan came back
// full. The budget is tested after each append, so even an oversized first pair is delivered; with
// 100 bytes and pairs of 60, two are appended.
Result<bool> BackendTransaction::scan_into(Range range, std::uint32_t limit, std::size_t bytes, Version version,
                                           PairBuffer& out) {
  auto got = scan(std::move(range), limit, version);
  if (!got) return fail(std::move(got.error()));
  std::size_t taken = 0;
  for (const Pair& p : *got) {
    out.append(p.first, p.second);
    taken += p.first.size() + p.second.size();
    if (taken >= bytes) return true;
  }
  return got->size() == limit;
}

Result<std::vector<Pair>> BackendTransaction::scanr(Range range, std::uint32_t limit, Version version) {
  if (closed()) return fail(err::TxFinished());
  std::vector<Pair> all;
  if (limit == 0) return all;
  // Reads the whole range forward, so the limit caps the result and not the work. Reversing must
  // come before the cut: a, b, c with limit 2 gives c, b.
  auto got = getr(std::move(range), version);
  if (!got) return fail(std::move(got.error()));
  all = std::move(*got);
  std::reverse(all.begin(), all.end());
  if (all.size() > limit) all.resize(limit);
  return all;
}

// A stamp is an eight-byte big-endian counter and two zero bytes. With nothing stored the first is
// 1; a stored counter ending in 00 ff (255) gives one ending in 01 00 (256).
Result<Versionstamp> stamp_after(const std::optional<Val>& stored) {
  std::uint64_t n = 1;
  if (stored) {
    const Val& v = *stored;
    if (v.size() != 10) return fail(err::Tx(std::string("could not convert slice to array")));
    if (v[8] != 0 || v[9] != 0) return fail(err::CorruptedVersionstampInKey(err::invalid_versionstamp()));
    std::uint64_t c = 0;
    for (int i = 0; i < 8; ++i) c = (c << 8) | v[i];
    n = c + 1;
  }
  // The loop fills only eight bytes; the last two stay zero, as the check above demands when this
  // stamp is read back.
  Versionstamp vs{};
  for (int i = 0; i < 8; ++i) vs[i] = static_cast<std::uint8_t>(n >> (8 * (7 - i)));
  return vs;
}

Result<Versionstamp> BackendTransaction::next_versionstamp(Key counter) {
  if (closed()) return fail(err::TxFinished());
  auto got = get(counter, std::nullopt);
  if (!got) return fail(std::move(got.error()));
  auto vs = stamp_after(*got);
  if (!vs) return vs;
  // Stored at once, so the next call in this transaction continues from this stamp.
  auto put = set(std::move(counter), Val(vs->begin(), vs->end()), std::nullopt);
  if (!put) return fail(std::move(put.error()));
  return vs;
}

Result<void> BackendTransaction::set_versionstamped(Key counter, Key prefix, Key suffix, ValIn val) {
  if (closed()) return fail(err::TxFinished());
  if (!writeable()) return fail(err::TxReadonly());
  // Advances the counter before the value is written, so a failure in the final set comes after
  // the counter was changed.
  auto vs = next_versionstamp(std::move(counter));
  if (!vs) return fail(std::move(vs.error()));
  Key k = std::move(prefix);
  k.reserve(k.size() + vs->size() + suffix.size());
  // Placed between prefix and suffix, the big-endian stamp makes keys under one prefix sort by the
  // order of their stamps.
  k.insert(k.end(), vs->begin(), vs->end());
  k.insert(k.end(), suffix.begin(), suffix.end());
  return set(std::move(k), std::move(val), std::nullopt);
}

}  // namespace engine::kvs
