/*
 * Keeps a tree node's keys sorted in one entry vector, answers lookups by bisection, and moves the
 * block to and from bytes. Decoding leaves the keys where they lie in the decompressed list, later
 * keys go to a private buffer, and encoding copies unchanged stretches of the old list back whole.
 * FSTKeys wraps a TrieKeys and may hold a compiled map beside it, so a change must drop the map
 * before it touches the trie. The lookups need strictly ascending entries, which decode checks and
 * insert maintains.
 */
#include "engine/idx/trees/bkeys.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "base/snappy/frame.h"
#include "base/utf8.h"
#include "engine/idx/trees/fst.h"

namespace engine::idx::trees {

namespace {

constexpr const char* kSplitEmpty = "engine/idx/trees/bkeys:380: BKeys/TrieKeys::split_keys";
// The smallest entry has an empty key, which leaves two 8-byte words. decode divides by this to
// bound an announced entry count.
constexpr std::uint64_t kEntryMin = 16;  // a key length and a payload

Error short_input() { return err::Bincode(err::component_error("unexpected end of input")); }

// Text already in `out` marks a later entry: even an empty key leaves "=>" and digits behind.
void append_entry_text(std::string& out, std::string_view key, Payload payload) {
  if (!out.empty()) out += ", ";
  out += base::lossy_utf8(key);
  out += "=>";
  out += std::to_string(payload);
}

}  // namespace

void put_u64(Bytes& out, std::uint64_t v) {
  std::uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
  out.insert(out.end(), b, b + 8);
}

Result<std::uint64_t> take_u64(std::string_view& in) {
  // Checked before anything is taken, so `in` is unchanged on failure.
  if (in.size() < 8) return fail(short_input());
  // One load where the machine is little-endian: every node read runs
  // this for each key twice.
  std::uint64_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, in.data(), 8);
  } else {
    // Runs from the last byte down, because a little-endian word stores its highest byte last.
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[static_cast<std::size_t>(i)]);
  }
  in.remove_prefix(8);
  return v;
}

Result<std::string_view> take_bytes(std::string_view& in, std::uint64_t n) {
  // Compared before `n` is narrowed to size_t, so a huge length is refused and not cut to a small
  // one.
  if (in.size() < n) return fail(short_input());
  std::string_view out = in.substr(0, static_cast<std::size_t>(n));
  in.remove_prefix(static_cast<std::size_t>(n));
  return out;
}

// ---- TrieKeys

namespace {

// The list's little-endian words, read and written in one step where the
// machine is little-endian.
std::uint64_t load_u64(const char* p) {
  // The caller has checked that 8 bytes are there. Words follow keys of any length, so `p` may be
  // unaligned, which memcpy allows.
  std::uint64_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, 8);
  } else {
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  }
  return v;
}

void put_u64_at(char* p, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, 8);
  } else {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<char>(v >> (8 * i));
  }
}

}  // namespace

TrieKeys TrieKeys::with_entry(std::string key, Payload payload) {
  TrieKeys k;
  k.push_back(key, payload);
  return k;
}

// Adds at the end without a search, so the caller must hand the keys over in ascending order, as
// split_keys does.
void TrieKeys::push_back(std::string_view key, Payload payload) {
  // The offset is taken before the append and so marks the key's start: with 10 bytes held, a
  // 3-byte key gets offset 10.
  entries_.push_back(Entry{kOwn | bytes_.size(), key.size(), payload});
  bytes_.append(key);
}

std::vector<TrieKeys::Entry>::const_iterator TrieKeys::lower_bound(std::string_view key) const {
  return std::partition_point(entries_.begin(), entries_.end(), [&](const Entry& e) { return key_of(e) < key; });
}

std::vector<TrieKeys::Entry>::iterator TrieKeys::lower_bound(std::string_view key) {
  return std::partition_point(entries_.begin(), entries_.end(), [&](const Entry& e) { return key_of(e) < key; });
}

std::optional<Payload> TrieKeys::get(std::string_view key) const {
  auto it = lower_bound(key);
  if (it == entries_.end() || key_of(*it) != key) return std::nullopt;
  return it->payload;
}

std::optional<Payload> TrieKeys::insert(std::string_view key, Payload payload) {
  auto it = lower_bound(key);
  // Only the payload is swapped. For a decoded entry the list still holds the old one, which
  // as_listed finds by comparing.
  if (it != entries_.end() && key_of(*it) == key) return std::exchange(it->payload, payload);
  const std::size_t at = bytes_.size();
  // The buffer may move here. Entries hold offsets rather than pointers, and `it` points into the
  // entry vector, so both stay good.
  bytes_.append(key);
  entries_.insert(it, Entry{kOwn | at, key.size(), payload});
  return std::nullopt;
}

std::optional<Payload> TrieKeys::remove(std::string_view key) {
  auto it = lower_bound(key);
  if (it == entries_.end() || key_of(*it) != key) return std::nullopt;
  Payload p = it->payload;
  entries_.erase(it);
  // With no entry left, nothing refers to either buffer, so both can go.
  if (entries_.empty()) {
    bytes_.clear();
    list_.reset();
    list_data_ = nullptr;
  }
  return p;
}

void TrieKeys::append(TrieKeys other) {
  for (const Entry& e : other.entries_) insert(other.key_of(e), e.payload);
}

Result<KeySplit<TrieKeys>> TrieKeys::split_keys() && {
  // Moving into a local empties this block whatever the outcome, and keeps the key bytes alive
  // while the halves copy them.
  TrieKeys all = std::move(*this);
  *this = TrieKeys();
  if (all.entries_.empty()) return fail(err::Unreachable(kSplitEmpty));
  KeySplit<TrieKeys> s;
  // With an even count the right side is the shorter: 4 keys give index 2, with two keys left and
  // one right. One key gives two empty halves.
  s.median_index = all.entries_.size() / 2;
  for (std::size_t i = 0; i < all.entries_.size(); ++i) {
    const Entry& e = all.entries_[i];
    if (i < s.median_index) s.left.push_back(all.key_of(e), e.payload);
    else if (i > s.median_index) s.right.push_back(all.key_of(e), e.payload);
  }
  const Entry& m = all.entries_[s.median_index];
  s.median_key = std::string(all.key_of(m));
  s.median_payload = m.payload;
  return s;
}

std::optional<std::string> TrieKeys::key_at(std::size_t index) const {
  if (index >= entries_.size()) return std::nullopt;
  return std::string(key_of(entries_[index]));
}

std::size_t TrieKeys::child_index(std::string_view key) const {
  // A key that is present is not below itself, so it yields its own index.
  return static_cast<std::size_t>(lower_bound(key) - entries_.begin());
}

std::optional<KeyEntry> TrieKeys::first_entry() const {
  if (entries_.empty()) return std::nullopt;
  return KeyEntry{std::string(key_of(entries_.front())), entries_.front().payload};
}

std::optional<KeyEntry> TrieKeys::last_entry() const {
  if (entries_.empty()) return std::nullopt;
  return KeyEntry{std::string(key_of(entries_.back())), entries_.back().payload};
}

std::string TrieKeys::text() const {
  std::string out;
  for (const Entry& e : entries_) append_entry_text(out, key_of(e), e.payload);
  return out;
}

bool TrieKeys::as_listed(const Entry& e) const {
  // The kOwn test must come first, since such an offset does not point into the list. Key bytes in
  // the list never change, so the payload is all that needs comparing.
  return (e.at & kOwn) == 0 && load_u64(list_data_ + e.at + e.size) == e.payload;
}

Result<void> TrieKeys::encode(Bytes& out) const {
  // Must be exact, as the writes below are not bounds-checked. Keys "ab" and "b" need 8 + 18 + 17
  // = 43 bytes.
  std::size_t size = 8;
  for (const Entry& e : entries_) size += 16 + e.size;
  // The list is made in a buffer the thread keeps, and only compressed
  // bytes are written out. Entries that follow each other in the decoded
  // list unchanged are copied from it as one run: a changed node differs
  // from what it was read as by a key or two.
  thread_local std::string list;
  list.resize_and_overwrite(size, [&](char* p, std::size_t) {
    put_u64_at(p, entries_.size());
    p += 8;
    for (std::size_t i = 0; i < entries_.size();) {
      const Entry& e = entries_[i];
      if (as_listed(e)) {
        // `at` marks the key, so the run starts at the length word before it and ends behind the
        // payload. A first entry "ab" has `at` 16 and covers bytes 8 to 26.
        const std::size_t from = e.at - 8;
        std::size_t to = e.at + e.size + 8;
        // The next entry joins when its key lies just past its own length word, at to + 8. A
        // removed key, an added key or a changed payload ends the run.
        for (++i; i < entries_.size() && entries_[i].at == to + 8 && as_listed(entries_[i]); ++i)
          to = entries_[i].at + entries_[i].size + 8;
        std::memcpy(p, list_data_ + from, to - from);
        p += to - from;
        continue;
      }
      put_u64_at(p, e.size);
      p += 8;
      std::memcpy(p, key_of(e).data(), e.size);
      p += e.size;
      put_u64_at(p, e.payload);
      p += 8;
      ++i;
    }
    // Every byte was written above. The size is returned as counted here:
    // GCC 12's library hands the operation the capacity, not the size asked
    // for.
    return size;
  });
  thread_local std::string stream;
  stream.resize_and_overwrite(base::snappy::max_compressed_size(size),
                              [&](char* p, std::size_t) { return base::snappy::compress_to(list, p); });
  // Counts the compressed bytes, not the list's.
  put_u64(out, stream.size());
  // As bytes, so that the copy is one move.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
  out.insert(out.end(), bytes, bytes + stream.size());
  // A rare huge node does not keep its buffers for the thread's life.
  if (list.capacity() > (std::size_t{1} << 20)) {
    // Swapped with an empty string because clear() would keep the capacity.
    std::string().swap(list);
    std::string().swap(stream);
  }
  return {};
}

Result<TrieKeys> TrieKeys::decode(std::string_view& in) {
  const std::uint64_t len = TRY(take_u64(in));
  const std::string_view stream = TRY(take_bytes(in, len));
  auto content = base::snappy::decompress(stream);
  if (!content) return fail(err::Io(err::component_error(std::move(content.error()))));
  // The keys are read where they lie in the decompressed list, which the
  // block keeps.
  const char* const start = content->data();
  const char* p = start;
  const char* const end = start + content->size();
  if (end - p < 8) return fail(short_input());
  const std::uint64_t count = load_u64(p);
  p += 8;
  // Division cannot overflow as count * 16 could. It comes before reserve, so a false count costs
  // no large allocation.
  if (count > static_cast<std::uint64_t>(end - p) / kEntryMin) return fail(short_input());
  TrieKeys k;
  k.entries_.reserve(static_cast<std::size_t>(count));
  bool ordered = true;
  std::string_view previous;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (end - p < 8) return fail(short_input());
    // The length is input too. The check below subtracts it only once it is known to fit, since
    // adding 8 to a length near 2^64 would wrap.
    const std::uint64_t klen = load_u64(p);
    p += 8;
    // The key and its payload.
    if (static_cast<std::uint64_t>(end - p) < klen || static_cast<std::uint64_t>(end - p) - klen < 8)
      return fail(short_input());
    const std::string_view key(p, static_cast<std::size_t>(klen));
    p += klen;
    k.entries_.push_back(Entry{static_cast<std::size_t>(key.data() - start), key.size(), load_u64(p)});
    p += 8;
    // Strictly below, so a repeated key counts as unordered. The first key is exempt, as an empty
    // one is not below the empty `previous`.
    if (ordered && i > 0 && !(previous < key)) ordered = false;
    previous = key;
  }
  k.list_ = std::make_shared<const std::string>(std::move(*content));
  // Taken after the move, because a short string keeps its characters inside the object and their
  // address changes. The entries' offsets still hold.
  k.list_data_ = k.list_->data();
  if (ordered) return k;
  // Keys out of order or repeated: as if inserted one by one.
  TrieKeys sorted;
  // c=1, a=2, c=3, b=4 becomes a=2, b=4, c=3: the later payload wins.
  for (const Entry& e : k.entries_) sorted.insert(k.key_of(e), e.payload);
  return sorted;
}

// ---- FSTKeys

namespace {

std::shared_ptr<const fst::Map> compile_map(const TrieKeys& trie) {
  fst::Builder b;
  // Ascending and unique, so the builder never refuses.
  trie.for_each([&](std::string_view k, Payload p) { (void)b.insert(k, p); });
  auto map = fst::Map::open(std::move(b).finish());
  return std::make_shared<const fst::Map>(std::move(*map));
}

}  // namespace

FSTKeys FSTKeys::with_entry(std::string key, Payload payload) {
  return FSTKeys(TrieKeys::with_entry(std::move(key), payload));
}

void FSTKeys::to_map() {
  // The trie stays beside the map, so to_trie only has to drop the pointer.
  if (!map_) map_ = compile_map(trie_);
}

std::optional<Payload> FSTKeys::insert(std::string_view key, Payload payload) {
  to_trie();
  return trie_.insert(key, payload);
}

std::optional<Payload> FSTKeys::remove(std::string_view key) {
  // The map goes even when the key turns out to be absent.
  to_trie();
  return trie_.remove(key);
}

void FSTKeys::append(FSTKeys other) {
  // Returns before to_trie, so a block that gains nothing keeps its map.
  if (other.len() == 0) return;
  to_trie();
  trie_.append(std::move(other.trie_));
}

Result<KeySplit<FSTKeys>> FSTKeys::split_keys() && {
  to_trie();
  auto s = TRY(std::move(trie_).split_keys());
  return KeySplit<FSTKeys>{FSTKeys(std::move(s.left)), FSTKeys(std::move(s.right)), s.median_index,
                           std::move(s.median_key), s.median_payload};
}

Result<void> FSTKeys::encode(Bytes& out) const {
  // `m` keeps the map alive until its bytes are copied, whether it is shared or compiled just now.
  std::shared_ptr<const fst::Map> m = map_ ? map_ : compile_map(trie_);
  put_u64(out, m->bytes().size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(m->bytes().data());
  out.insert(out.end(), bytes, bytes + m->bytes().size());
  return {};
}

Result<FSTKeys> FSTKeys::decode(std::string_view& in) {
  const std::uint64_t len = TRY(take_u64(in));
  const std::string_view bytes = TRY(take_bytes(in, len));
  auto map = fst::Map::open(std::string(bytes));
  if (!map) return fail(err::FstError(err::component_error(std::move(map.error()))));
  FSTKeys k;
  k.map_ = std::make_shared<const fst::Map>(std::move(*map));
  // Filled at once, because reads are answered from the trie and not from the map.
  for (auto s = k.map_->stream(); s.next();) k.trie_.insert(s.key(), s.output());
  return k;
}

// The view lasts only while some block still holds the map.
std::string_view FSTKeys::map_bytes() const { return map_ ? std::string_view(map_->bytes()) : std::string_view(); }

}  // namespace engine::idx::trees
