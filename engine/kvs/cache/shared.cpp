/*
 * Holds definitions in one map under a mutex, each filed under a flat byte string built from its
 * kind and names. Lookups and inserts carry the epoch their transaction took and do nothing once
 * the map has moved to another. Each commit of definitions calls commit_begins() and then
 * commit_ends(), and both empty the map and advance the epoch.
 */
#include "engine/kvs/cache/shared.h"

#include <cstring>

#include "engine/sql/kept.h"

namespace engine::kvs::cache {

std::uint64_t SharedDefinitions::epoch_before_snapshot() const {
  // The epoch is read before the count, the reverse of the order in which commit_begins() raises
  // them. Say a commit moves the epoch from 4 to 5 and its end to 6: a reader that loads 5 either
  // sees the count raised, or finds it back at 0 because the epoch is already 6, and then
  // confirm() refuses the 5.
  const std::uint64_t e = epoch_.load(std::memory_order_seq_cst);
  if (committing_.load(std::memory_order_seq_cst) != 0) return kNoEpoch;
  return e;
}

std::uint64_t SharedDefinitions::confirm(std::uint64_t epoch) const {
  if (epoch == kNoEpoch || epoch_.load(std::memory_order_seq_cst) != epoch) return kNoEpoch;
  return epoch;
}

namespace {

// A key's text: the kind, then each name as its length and bytes.
std::size_t key_size(const CacheKeyRef& ref) {
  std::size_t len = 1;
  // Tb with "n", "d" and "t" takes 1 + 3 * (4 + 1) = 16 bytes. The lengths keep "ab", "c" apart
  // from "a", "bc".
  for (std::size_t i = 0; i < name_count(ref.kind); ++i) len += sizeof(std::uint32_t) + ref.names[i].size();
  return len;
}

// Writes the key's key_size() bytes at `at`.
void write_key(const CacheKeyRef& ref, char* at) {
  *at++ = static_cast<char>(ref.kind);
  for (std::size_t i = 0; i < name_count(ref.kind); ++i) {
    const std::uint32_t n = static_cast<std::uint32_t>(ref.names[i].size());
    std::memcpy(at, &n, sizeof n);
    at += sizeof n;
    // An empty view may have a null data(), which memcpy must not be given even for 0 bytes.
    if (n != 0) std::memcpy(at, ref.names[i].data(), n);
    at += n;
  }
}

}  // namespace

std::string SharedDefinitions::key_of(const CacheKeyRef& ref) {
  std::string k(key_size(ref), '\0');
  write_key(ref, k.data());
  return k;
}

std::optional<Entry> SharedDefinitions::get(std::uint64_t epoch, const CacheKeyRef& ref) const {
  if (epoch == kNoEpoch || !kept(ref.kind)) return std::nullopt;
  // Written in place when the names are short (they nearly always are), so
  // that a lookup makes no key string.
  char buf[192];
  const std::size_t len = key_size(ref);
  // Declared outside the branch because k may view it until the search is done.
  std::string heap;
  std::string_view k;
  if (len <= sizeof buf) {
    write_key(ref, buf);
    k = std::string_view(buf, len);
  } else {
    heap = key_of(ref);
    k = heap;
  }
  std::lock_guard lock(mu_);
  // Relaxed is enough here: the epoch changes only with mu_ held.
  if (epoch_.load(std::memory_order_relaxed) != epoch) return std::nullopt;
  auto it = entries_.find(k);
  if (it == entries_.end()) return std::nullopt;
  return it->second.first;
}

void SharedDefinitions::insert(std::uint64_t epoch, const CacheKeyRef& ref, const Entry& entry,
                               std::uint64_t bytes) {
  // An entry larger than the whole limit is refused first, or it would empty the map and still not
  // fit.
  if (epoch == kNoEpoch || !kept(ref.kind) || bytes > sql::kept::kSharedDefinitionsBytes) return;
  std::string k = key_of(ref);
  std::lock_guard lock(mu_);
  if (epoch_.load(std::memory_order_relaxed) != epoch) return;
  // The old entry goes before the limits are tested, so replacing one of 256 leaves 255 and does
  // not clear the map.
  if (auto it = entries_.find(k); it != entries_.end()) {
    bytes_ -= it->second.second;
    entries_.erase(it);
  }
  if (entries_.size() >= kCapacity || bytes_ + bytes > sql::kept::kSharedDefinitionsBytes) {
    entries_.clear();
    bytes_ = 0;
  }
  entries_.emplace(std::move(k), std::pair{entry, bytes});
  bytes_ += bytes;
}

std::uint64_t SharedDefinitions::bytes() const {
  std::lock_guard lock(mu_);
  return bytes_;
}

void SharedDefinitions::commit_begins() {
  std::lock_guard lock(mu_);
  // Raised before the epoch moves, so that a reader who sees the new epoch also sees the commit.
  // It is a count because commits may overlap.
  committing_.fetch_add(1, std::memory_order_seq_cst);
  epoch_.fetch_add(1, std::memory_order_seq_cst);
  entries_.clear();
  bytes_ = 0;
}

void SharedDefinitions::commit_ends() {
  std::lock_guard lock(mu_);
  // The epoch moves before the count drops, so a reader who finds the count at 0 can't confirm an
  // epoch taken during the commit.
  epoch_.fetch_add(1, std::memory_order_seq_cst);
  entries_.clear();
  bytes_ = 0;
  committing_.fetch_sub(1, std::memory_order_seq_cst);
}

}  // namespace engine::kvs::cache
