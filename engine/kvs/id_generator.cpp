/*
 * Decodes, hands out from and re-encodes the stored state of a 32-bit id generator, using CRoaring
 * for the set of freed ids. Loading checks each length before reading, copies the bitmap into an
 * ordered set and leaves the state marked unchanged. Taking an id marks it changed, and only then
 * does the generator offer bytes to write back, so a caller can skip the write when nothing was
 * taken.
 */
#include "engine/kvs/id_generator.h"

#include <roaring/roaring.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace engine::kvs {

namespace {

struct Free {
  void operator()(roaring_bitmap_t* r) const { roaring_bitmap_free(r); }
};
using Bitmap = std::unique_ptr<roaring_bitmap_t, Free>;

// Reads n bytes little-endian from offset at, highest byte first: 3A 30 00 00 gives 0x303A, which
// is 12346. There is no bounds check, so callers compare the size first.
std::uint64_t le(std::span<const std::uint8_t> b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

Error bad(std::string what) { return err::Bincode(err::component_error(std::move(what))); }

// The portable form's first word: without run containers the cookie 12346
// and then the container count; with them 12347 in the low half and the
// count less one in the high half (so never above 65536).
constexpr std::uint32_t kNoRunCookie = 12346;
constexpr std::uint32_t kRunCookie = 12347;
constexpr std::uint64_t kMaxContainers = 65536;

// Looks only at the leading words, so that a wrong cookie or count gets its own message before
// CRoaring parses the rest. The run form needs no count check, as its 16-bit field cannot exceed
// the limit.
Result<void> check_header(std::span<const std::uint8_t> b) {
  if (b.size() < 4) return fail(bad("unexpected end of input"));
  const auto cookie = static_cast<std::uint32_t>(le(b, 0, 4));
  if ((cookie & 0xFFFF) == kRunCookie) return {};
  if (cookie != kNoRunCookie) return fail(bad("unknown cookie value"));
  if (b.size() < 8) return fail(bad("unexpected end of input"));
  if (le(b, 4, 4) > kMaxContainers) return fail(bad("size is greater than supported"));
  return {};
}

}  // namespace

Result<U32IdGenerator> U32IdGenerator::make(Key key, std::optional<std::span<const std::uint8_t>> stored) {
  U32IdGenerator g;
  g.key_ = std::move(key);
  if (!stored) return g;
  const auto b = *stored;
  if (b.empty()) return fail(bad("unexpected end of input"));
  std::size_t at = 1;
  if (b[0] == 1) {
    if (b.size() < 9) return fail(bad("unexpected end of input"));
    const std::uint64_t n = le(b, 1, 8);
    at = 9;
    // Compared by subtraction, since at + n could overflow for a huge stored n.
    if (n > b.size() - at) return fail(bad("unexpected end of input"));
    if (auto header = check_header(b.subspan(at, n)); !header) return fail(std::move(header.error()));
    const char* form = reinterpret_cast<const char*>(b.data() + at);
    // The form must fill the stated length exactly; written again it may be
    // shorter or longer (run containers), so its own extent is what counts.
    if (roaring_bitmap_portable_deserialize_size(form, n) != n) return fail(bad("invalid roaring bitmap"));
    Bitmap r(roaring_bitmap_portable_deserialize_safe(form, n));
    if (!r) return fail(bad("invalid roaring bitmap"));
    // Sized to the cardinality beforehand, because the export writes that many ids with no bound
    // of its own.
    std::vector<std::uint32_t> ids(roaring_bitmap_get_cardinality(r.get()));
    roaring_bitmap_to_uint32_array(r.get(), ids.data());
    g.freed_.emplace(ids.begin(), ids.end());
    at += n;
  } else if (b[0] != 0) {
    return fail(bad("invalid value for option: " + std::to_string(b[0])));
  }
  if (b.size() - at < 4) return fail(bad("unexpected end of input"));
  g.next_ = static_cast<std::uint32_t>(le(b, at, 4));
  return g;
}

Result<std::uint32_t> U32IdGenerator::get_next_id() {
  if (freed_ && !freed_->empty()) {
    updated_ = true;
    const std::uint32_t id = *freed_->begin();
    freed_->erase(freed_->begin());
    // Dropping the emptied set makes the next encoding use tag 0 instead of a bitmap of no ids.
    if (freed_->empty()) freed_.reset();
    return id;
  }
  // Tested before updated_ is set, so a failed call gives no reason to write.
  if (next_ == std::numeric_limits<std::uint32_t>::max())
    return fail(err::unreachable("The 32-bit id generator has no ids left"));
  updated_ = true;
  return next_++;
}

Val U32IdGenerator::encode(std::uint32_t next, const std::optional<std::set<std::uint32_t>>& freed) {
  Val out;
  if (!freed) {
    out.push_back(0);
  } else {
    out.push_back(1);
    Bitmap r(roaring_bitmap_create());
    for (std::uint32_t id : *freed) roaring_bitmap_add(r.get(), id);
    const std::size_t n = roaring_bitmap_portable_size_in_bytes(r.get());
    // The length goes before the bitmap as eight little-endian bytes, low byte first; {5, 9} takes
    // 20 bytes, so 14 and seven zeros.
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(n) >> (8 * i)));
    const std::size_t at = out.size();
    out.resize(at + n);
    roaring_bitmap_portable_serialize(r.get(), reinterpret_cast<char*>(out.data() + at));
  }
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(next >> (8 * i)));
  return out;
}

std::optional<std::pair<Key, Val>> U32IdGenerator::encode_if_updated() const {
  if (!updated_) return std::nullopt;
  return std::pair{key_, encode(next_, freed_)};
}

}  // namespace engine::kvs
