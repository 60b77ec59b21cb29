/*
 * Keeps a set of 64-bit integers by splitting each value: the high 32 bits pick an entry of an
 * ordered map, the low 32 bits go into that entry's CRoaring bitmap. Since the map and the bitmaps
 * are both ordered, walking them in turn yields ascending values, which listing, seeking and
 * serializing rely on. Removal and intersection drop emptied entries, and reading skips empty
 * ones, because equality compares the maps entry by entry.
 */
#include "base/roaring/bitmap64.h"

#include <roaring/roaring.h>

#include <cstring>

namespace base::roaring {

// Sole owner of one CRoaring bitmap; copying it makes a deep copy. The pointer is null while
// read_portable fills a new bucket, which is why the destructor tests it.
struct Bitmap64::Bucket {
  roaring_bitmap_t* r;
  Bucket() : r(roaring_bitmap_create()) {}
  explicit Bucket(roaring_bitmap_t* owned) : r(owned) {}
  Bucket(const Bucket& o) : r(roaring_bitmap_copy(o.r)) {}
  ~Bucket() {
    if (r) roaring_bitmap_free(r);
  }
};

Bitmap64::Bitmap64() = default;
Bitmap64::Bitmap64(const Bitmap64& o) {
  for (const auto& [k, b] : o.buckets_) buckets_.emplace(k, std::make_unique<Bucket>(*b));
}
Bitmap64::Bitmap64(Bitmap64&& o) noexcept = default;
Bitmap64& Bitmap64::operator=(const Bitmap64& o) {
  // The copy is complete before the move replaces anything, so an allocation that throws leaves
  // this set as it was.
  if (this != &o) *this = Bitmap64(o);
  return *this;
}
Bitmap64& Bitmap64::operator=(Bitmap64&& o) noexcept = default;
Bitmap64::~Bitmap64() = default;

void Bitmap64::add(std::uint64_t v) {
  const auto key = static_cast<std::uint32_t>(v >> 32);
  auto it = buckets_.find(key);
  // Made before it joins the map: a refused allocation leaves no empty slot.
  if (it == buckets_.end()) it = buckets_.emplace(key, std::make_unique<Bucket>()).first;
  // The cast keeps the low half: 2^32 + 9 is stored as 9 under key 1.
  roaring_bitmap_add(it->second->r, static_cast<std::uint32_t>(v));
}

bool Bitmap64::remove(std::uint64_t v) {
  auto it = buckets_.find(static_cast<std::uint32_t>(v >> 32));
  if (it == buckets_.end()) return false;
  const bool had = roaring_bitmap_remove_checked(it->second->r, static_cast<std::uint32_t>(v));
  if (roaring_bitmap_is_empty(it->second->r)) buckets_.erase(it);
  return had;
}

bool Bitmap64::contains(std::uint64_t v) const {
  auto it = buckets_.find(static_cast<std::uint32_t>(v >> 32));
  return it != buckets_.end() && roaring_bitmap_contains(it->second->r, static_cast<std::uint32_t>(v));
}

std::uint64_t Bitmap64::cardinality() const {
  std::uint64_t n = 0;
  for (const auto& [k, b] : buckets_) n += roaring_bitmap_get_cardinality(b->r);
  return n;
}

std::vector<std::uint64_t> Bitmap64::values() const {
  std::vector<std::uint64_t> out;
  out.reserve(cardinality());
  for (const auto& [k, b] : buckets_) {
    // CRoaring writes as many entries as the bitmap holds and checks no capacity, so the buffer is
    // sized first.
    std::vector<std::uint32_t> low(roaring_bitmap_get_cardinality(b->r));
    roaring_bitmap_to_uint32_array(b->r, low.data());
    for (auto l : low) out.push_back((std::uint64_t{k} << 32) | l);
  }
  return out;
}

std::optional<std::uint64_t> Bitmap64::next_from(std::uint64_t v) const {
  const auto high = static_cast<std::uint32_t>(v >> 32);
  // With 1 and 2^32 + 9 held, a search from 2 finds nothing left in bucket 0 and goes on to bucket
  // 1, giving 2^32 + 9.
  for (auto it = buckets_.lower_bound(high); it != buckets_.end(); ++it) {
    roaring_uint32_iterator_t i;
    roaring_init_iterator(it->second->r, &i);
    // A later bucket starts from its smallest member.
    if (it->first == high) roaring_move_uint32_iterator_equalorlarger(&i, static_cast<std::uint32_t>(v));
    if (i.has_value) return (std::uint64_t{it->first} << 32) | i.current_value;
  }
  return std::nullopt;
}

Bitmap64& Bitmap64::operator&=(const Bitmap64& o) {
  for (auto it = buckets_.begin(); it != buckets_.end();) {
    auto other = o.buckets_.find(it->first);
    if (other != o.buckets_.end()) roaring_bitmap_and_inplace(it->second->r, other->second->r);
    // Empty buckets are dropped, as remove() does, so equality stays structural.
    if (other == o.buckets_.end() || roaring_bitmap_is_empty(it->second->r)) it = buckets_.erase(it);
    else ++it;
  }
  return *this;
}

bool operator==(const Bitmap64& a, const Bitmap64& b) {
  if (a.buckets_.size() != b.buckets_.size()) return false;
  // Equal sizes let j advance with i without an end check of its own.
  for (auto i = a.buckets_.begin(), j = b.buckets_.begin(); i != a.buckets_.end(); ++i, ++j)
    if (i->first != j->first || !roaring_bitmap_equals(i->second->r, j->second->r)) return false;
  return true;
}

namespace {
void put_le(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint64_t get_le(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  // Widened before the shift, since a promoted byte is an int and could not be shifted by 32 or
  // more.
  for (int i = 0; i < bytes; ++i) v |= std::uint64_t{p[i]} << (8 * i);
  return v;
}
}  // namespace

void Bitmap64::write_portable(std::vector<std::uint8_t>& out) const {
  std::uint64_t n = 0;
  // Must count by the same test that skips buckets below, or a reader would expect a different
  // number of entries.
  for (const auto& [k, b] : buckets_) n += !roaring_bitmap_is_empty(b->r);
  put_le(out, n, 8);
  for (const auto& [k, b] : buckets_) {
    if (roaring_bitmap_is_empty(b->r)) continue;
    put_le(out, k, 4);
    const std::size_t size = roaring_bitmap_portable_size_in_bytes(b->r);
    // An offset, not a pointer, because resize may move the buffer.
    const std::size_t at = out.size();
    out.resize(at + size);
    roaring_bitmap_portable_serialize(b->r, reinterpret_cast<char*>(out.data() + at));
  }
}

std::optional<Bitmap64> Bitmap64::read_portable(std::span<const std::uint8_t> in, std::size_t& used) {
  used = 0;
  if (in.size() < 8) return std::nullopt;
  std::uint64_t n = get_le(in.data(), 8);
  std::size_t at = 8;
  Bitmap64 out;
  std::optional<std::uint32_t> last;
  // Every bucket takes at least 12 bytes, so a corrupt count ends on the input.
  for (std::uint64_t i = 0; i < n; ++i) {
    // The position never passes the end of the input, so this subtraction cannot wrap.
    if (in.size() - at < 4) return std::nullopt;
    const auto key = static_cast<std::uint32_t>(get_le(in.data() + at, 4));
    at += 4;
    // Keys must rise strictly, which also refuses duplicates; last starts unset so that a first
    // key of 0 passes.
    if (last && key <= *last) return std::nullopt;
    last = key;
    // The bytes the stored form takes, which may differ from what the set
    // read back would take when written again (run containers, for one).
    const char* from = reinterpret_cast<const char*>(in.data() + at);
    const std::size_t size = roaring_bitmap_portable_deserialize_size(from, in.size() - at);
    if (size == 0) return std::nullopt;
    // Its owner first, so that a refused allocation after the read frees it.
    auto b = std::make_unique<Bucket>(nullptr);
    b->r = roaring_bitmap_portable_deserialize_safe(from, size);
    if (!b->r) return std::nullopt;
    at += size;
    if (!roaring_bitmap_is_empty(b->r)) out.buckets_.emplace(key, std::move(b));
  }
  // Set only on success; after a refusal used stays 0.
  used = at;
  return out;
}

}  // namespace base::roaring
