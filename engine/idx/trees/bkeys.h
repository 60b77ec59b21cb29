#pragma once
// The key block of a B-tree node: an ordered map from byte-string keys to
// 64-bit payloads, in unsigned bytewise order (a prefix before its
// extensions). Two kinds: TrieKeys, an ordered map stored as a compressed
// entry list; FSTKeys, stored as an FST map whose bytes are kept until the
// first change.
//
// len, get, key_at, entry_at, child_index, first_entry, last_entry, text and
// encode never change a block of either kind, so blocks of shared cached nodes are
// only ever given to them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/err/error.h"

namespace engine::idx::trees {

namespace fst {
class Map;
}

using Payload = std::uint64_t;
using NodeId = std::uint64_t;
using Bytes = std::vector<std::uint8_t>;
using KeyEntry = std::pair<std::string, Payload>;

// The stored forms' fixed-width little-endian integers.
void put_u64(Bytes& out, std::uint64_t v);
// Takes 8 bytes off the front of `in`; Bincode when fewer remain.
Result<std::uint64_t> take_u64(std::string_view& in);
// Takes `n` bytes off the front of `in`; Bincode when fewer remain.
Result<std::string_view> take_bytes(std::string_view& in, std::uint64_t n);

template <class BK>
struct KeySplit {
  BK left;
  BK right;
  std::size_t median_index = 0;
  std::string median_key;
  Payload median_payload = 0;
};

// Held flat: the key bytes in buffers, and a sorted entry list pointing
// into them, so that a node decodes, copies and encodes without an
// allocation per key. A decoded block reads its keys in place from the
// decompressed list, which it shares with its copies and never changes;
// keys added later go to a buffer of its own. A removed or replaced key's
// bytes stay in the buffers until the block is rebuilt.
class TrieKeys {
 public:
  TrieKeys() = default;
  static TrieKeys with_entry(std::string key, Payload payload);

  // The key count, cut to 32 bits.
  std::uint32_t len() const { return static_cast<std::uint32_t>(entries_.size()); }
  std::optional<Payload> get(std::string_view key) const;
  // The previous payload of an equal key, which keeps its place.
  std::optional<Payload> insert(std::string_view key, Payload payload);
  std::optional<Payload> remove(std::string_view key);
  // Every entry of `other`; an equal key takes other's payload.
  void append(TrieKeys other);
  // The keys before the median, the median, the keys after it. Fails with
  // Unreachable on an empty block, which is consumed either way.
  Result<KeySplit<TrieKeys>> split_keys() &&;
  std::optional<std::string> key_at(std::size_t index) const;
  // The key and payload at `index`, below len(); the key lives as long as
  // the block is unchanged.
  std::pair<std::string_view, Payload> entry_at(std::size_t index) const {
    const Entry& e = entries_[index];
    return {key_of(e), e.payload};
  }
  // The number of keys below `key`: the child to descend into.
  std::size_t child_index(std::string_view key) const;
  std::optional<KeyEntry> first_entry() const;
  std::optional<KeyEntry> last_entry() const;
  // "key=>payload, ..." with the keys read as lossy UTF-8.
  std::string text() const;

  // u64 length, then the framed compressed entry list.
  Result<void> encode(Bytes& out) const;
  // Reads one block off the front of `in`: Bincode for a short or malformed
  // list, Io when the framing decoder refuses the stream.
  static Result<TrieKeys> decode(std::string_view& in);

  // The entries in key order.
  template <class F>
  void for_each(F&& f) const {
    for (const Entry& e : entries_) f(key_of(e), e.payload);
  }

 private:
  // `at` is an offset into the shared list, or with kOwn set into bytes_.
  struct Entry {
    std::size_t at = 0;
    std::size_t size = 0;
    Payload payload = 0;
  };
  static constexpr std::size_t kOwn = std::size_t{1} << 63;
  std::string_view key_of(const Entry& e) const {
    const char* from = (e.at & kOwn) != 0 ? bytes_.data() : list_data_;
    return std::string_view(from + (e.at & ~kOwn), e.size);
  }
  // The first entry whose key is not below `key`.
  std::vector<Entry>::const_iterator lower_bound(std::string_view key) const;
  std::vector<Entry>::iterator lower_bound(std::string_view key);
  void push_back(std::string_view key, Payload payload);
  // The list's bytes from the entry's length to its payload, when they
  // still say what the entry says.
  bool as_listed(const Entry& e) const;

  // The decoded list, or none.
  std::shared_ptr<const std::string> list_;
  const char* list_data_ = nullptr;
  std::string bytes_;
  std::vector<Entry> entries_;
};

// Stored as an FST map; held as a trie as well, from which every read is
// answered. The map is kept, and written as it is, until the first change.
class FSTKeys {
 public:
  // An empty block in the trie form.
  FSTKeys() = default;
  static FSTKeys with_entry(std::string key, Payload payload);

  bool is_map() const { return map_ != nullptr; }
  // Compiles the trie form; a map-form block stays as it is.
  void to_map();
  // Drops the map; a trie-form block stays as it is.
  void to_trie() { map_.reset(); }

  std::uint32_t len() const { return trie_.len(); }
  std::optional<Payload> get(std::string_view key) const { return trie_.get(key); }
  std::optional<Payload> insert(std::string_view key, Payload payload);
  std::optional<Payload> remove(std::string_view key);
  // Nothing when `other` has no keys; else converts and inserts its entries.
  void append(FSTKeys other);
  Result<KeySplit<FSTKeys>> split_keys() &&;
  std::optional<std::string> key_at(std::size_t index) const { return trie_.key_at(index); }
  std::pair<std::string_view, Payload> entry_at(std::size_t index) const { return trie_.entry_at(index); }
  std::size_t child_index(std::string_view key) const { return trie_.child_index(key); }
  std::optional<KeyEntry> first_entry() const { return trie_.first_entry(); }
  std::optional<KeyEntry> last_entry() const { return trie_.last_entry(); }
  std::string text() const { return trie_.text(); }

  // u64 length, then the FST bytes. A trie-form block is compiled into a
  // temporary map for it, without changing the block.
  Result<void> encode(Bytes& out) const;
  // Reads one block off the front of `in`, in the map form: Bincode for a
  // short block, FstError for bytes that are no valid FST map.
  static Result<FSTKeys> decode(std::string_view& in);

  // The FST bytes of a map-form block; empty in the trie form.
  std::string_view map_bytes() const;

 private:
  explicit FSTKeys(TrieKeys trie) : trie_(std::move(trie)) {}

  TrieKeys trie_;
  // Never changed once built, so copies of a block share it.
  std::shared_ptr<const fst::Map> map_;
};

}  // namespace engine::idx::trees
