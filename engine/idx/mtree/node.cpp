/*
 * Turns M-tree nodes into their stored bytes and back, and gives leaf and internal nodes their
 * list operations. Reading goes through a cursor that checks the bytes left before each take, so a
 * count or length too large for the input ends in an error, not in an overrun or a huge
 * reservation. Writing mirrors reading field by field, so a change to one needs the same change in
 * the other. Lookups scan the entry lists, and the pointers they return hold only until the list
 * next changes.
 */
#include "engine/idx/mtree/node.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <unordered_map>

namespace engine::idx::mtree {

namespace {

constexpr std::uint8_t kLeaf = 1;
constexpr std::uint8_t kInternal = 2;

// The smallest entries: an empty key vector with an empty document set
// (a count of 0 buckets), or with a routing value.
constexpr std::size_t kKeyHead = 4 + 8;
// Key head, parent distance, length of the document set and its bucket count: 12 + 8 + 8 + 8 = 36
// bytes. An internal entry also comes to at least 36, with child, parent distance and radius after
// the key head.
constexpr std::size_t kMinLeafEntry = kKeyHead + 8 + 8 + 8;
constexpr std::size_t kMinInternalEntry = kKeyHead + 24;

Error short_input() { return err::Bincode(err::component_error("unexpected end of input")); }

// Cursor over bytes it does not own, which must outlive it. `p` and `left` move together, and a
// failed take moves neither.
struct Reader {
  const std::uint8_t* p;
  std::size_t left;

  Result<void> need(std::size_t n) const {
    if (n > left) return fail(short_input());
    return {};
  }
  template <class T>
  Result<T> take() {
    TRY(need(sizeof(T)));
    // Fields follow one another without padding, so `p` may be unaligned for T; copying bytes
    // avoids reading through a misaligned pointer.
    std::uint8_t b[sizeof(T)];
    std::memcpy(b, p, sizeof(T));
    if constexpr (std::endian::native == std::endian::big) std::reverse(b, b + sizeof(T));
    p += sizeof(T);
    left -= sizeof(T);
    T v;
    std::memcpy(&v, b, sizeof(T));
    return v;
  }
};

template <class T>
void put(Bytes& out, T v) {
  std::uint8_t b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) std::reverse(b, b + sizeof(T));
  out.insert(out.end(), b, b + sizeof(T));
}

template <class T>
Result<vector::Vector::Elements> take_elements(Reader& r, std::uint64_t count) {
  // Dividing the bytes left cannot overflow, as count * sizeof(T) could: for 2^61 doubles the
  // product wraps to 0 in 64 bits and would pass. The check also bounds the reserve below.
  if (count > r.left / sizeof(T)) return fail(short_input());
  std::vector<T> e;
  e.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) e.push_back(TRY(r.take<T>()));
  return vector::Vector::Elements(std::move(e));
}

Result<SharedVector> take_vector(Reader& r) {
  const auto type = TRY(r.take<std::uint32_t>());
  const auto count = TRY(r.take<std::uint64_t>());
  vector::Vector::Elements e;
  // The tag is the variant index that put_vector writes, so these cases must follow the order of
  // the alternatives in Elements; reordering those would change what stored nodes mean.
  switch (type) {
    case 0: e = TRY(take_elements<double>(r, count)); break;
    case 1: e = TRY(take_elements<float>(r, count)); break;
    case 2: e = TRY(take_elements<std::int64_t>(r, count)); break;
    case 3: e = TRY(take_elements<std::int32_t>(r, count)); break;
    case 4: e = TRY(take_elements<std::int16_t>(r, count)); break;
    default:
      return fail(err::Bincode(err::component_error("invalid value: integer `" + std::to_string(type) +
                                                    "`, expected variant index 0 <= i < 5")));
  }
  return vector::Vector(std::move(e)).hash();
}

void put_vector(Bytes& out, const SharedVector& v) {
  const auto& e = v.vector().elements();
  put<std::uint32_t>(out, static_cast<std::uint32_t>(e.index()));
  std::visit(
      [&](const auto& xs) {
        put<std::uint64_t>(out, xs.size());
        for (auto x : xs) put(out, x);
      },
      e);
}

void add_all(base::roaring::Bitmap64& into, const base::roaring::Bitmap64& from) {
  for (std::uint64_t d : from.values()) into.add(d);
}

}  // namespace

LeafEntry* LeafNode::find(const SharedVector& v) {
  for (auto& [k, e] : entries)
    if (k == v) return &e;
  return nullptr;
}

std::optional<LeafEntry> LeafNode::insert(SharedVector v, LeafEntry e) {
  // The held entry is replaced whole and handed back. Its documents are not joined with the new
  // ones, unlike in merge.
  if (LeafEntry* held = find(v)) return std::exchange(*held, std::move(e));
  entries.emplace_back(std::move(v), std::move(e));
  return std::nullopt;
}

std::optional<LeafEntry> LeafNode::remove(const SharedVector& v) {
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->first == v) {
      LeafEntry e = std::move(it->second);
      entries.erase(it);
      return e;
    }
  }
  return std::nullopt;
}

RoutingEntry* InternalNode::by_child(NodeId child) {
  for (auto& [k, e] : entries)
    if (e.child == child) return &e;
  return nullptr;
}

bool InternalNode::remove_child(NodeId child) {
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->second.child == child) {
      entries.erase(it);
      return true;
    }
  }
  return false;
}

std::size_t MTreeNode::size() const {
  return std::visit([](const auto& n) { return n.size(); }, v);
}

Result<MTreeNode> MTreeNode::try_from_val(Bytes val) {
  Reader r{val.data(), val.size()};
  const auto type = TRY(r.take<std::uint8_t>());
  if (type != kLeaf && type != kInternal) return fail(err::CorruptedIndex("MTreeNode::try_from_val"));
  const auto count = TRY(r.take<std::uint64_t>());
  // Limits the reserve to what the input could hold at best: with 80 bytes left, 80 / 36 = 2, so a
  // count of 3 is refused before entries are allocated.
  if (count > r.left / (type == kLeaf ? kMinLeafEntry : kMinInternalEntry)) return fail(short_input());
  if (type == kInternal) {
    InternalNode n;
    n.entries.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
      SharedVector k = TRY(take_vector(r));
      RoutingEntry e;
      e.child = TRY(r.take<std::uint64_t>());
      e.parent_distance = TRY(r.take<double>());
      e.covering_radius = TRY(r.take<double>());
      n.entries.emplace_back(std::move(k), e);
    }
    return MTreeNode{std::move(n)};
  }
  LeafNode n;
  n.entries.reserve(static_cast<std::size_t>(count));
  // Positions by hash, so a large leaf decodes without comparing every pair.
  std::unordered_multimap<std::uint64_t, std::size_t> at;
  for (std::uint64_t i = 0; i < count; ++i) {
    SharedVector k = TRY(take_vector(r));
    LeafEntry e;
    e.parent_distance = TRY(r.take<double>());
    const auto len = TRY(r.take<std::uint64_t>());
    TRY(r.need(len));
    std::size_t used = 0;
    auto docs = base::roaring::Bitmap64::read_portable({r.p, static_cast<std::size_t>(len)}, used);
    // The bitmap must fill its declared length exactly, or the next entry would be read from the
    // wrong byte.
    if (!docs || used != len) return fail(err::Bincode(err::component_error("invalid document set")));
    r.p += len;
    r.left -= len;
    e.docs = std::move(*docs);
    bool again = false;
    // An equal hash only narrows the search; the vectors themselves decide. A repeat overwrites
    // the earlier entry in place, so the positions kept in `at` stay right.
    for (auto [it, end] = at.equal_range(k.hash()); it != end; ++it) {
      if (n.entries[it->second].first == k) {
        n.entries[it->second].second = std::move(e);
        again = true;
        break;
      }
    }
    if (again) continue;
    at.emplace(k.hash(), n.entries.size());
    n.entries.emplace_back(std::move(k), std::move(e));
  }
  return MTreeNode{std::move(n)};
}

Result<Bytes> MTreeNode::try_into_val() const {
  Bytes out;
  if (const auto* leaf = std::get_if<LeafNode>(&v)) {
    out.push_back(kLeaf);
    put<std::uint64_t>(out, leaf->entries.size());
    // The length stands before the set, so the set is first written to this side buffer, which is
    // reused from entry to entry.
    Bytes docs;
    for (const auto& [k, e] : leaf->entries) {
      put_vector(out, k);
      put(out, e.parent_distance);
      docs.clear();
      e.docs.write_portable(docs);
      put<std::uint64_t>(out, docs.size());
      out.insert(out.end(), docs.begin(), docs.end());
    }
    return out;
  }
  const auto& in = std::get<InternalNode>(v);
  out.push_back(kInternal);
  put<std::uint64_t>(out, in.entries.size());
  for (const auto& [k, e] : in.entries) {
    put_vector(out, k);
    put(out, e.child);
    put(out, e.parent_distance);
    put(out, e.covering_radius);
  }
  return out;
}

// Measures nothing: entries moved over still carry the distance to their former parent, so the
// caller has to set those anew, as a split does for each entry it places.
Result<void> MTreeNode::merge(MTreeNode& into, MTreeNode&& from) {
  if (into.is_leaf() != from.is_leaf()) return fail(err::Unreachable(std::string("MTreeNode::merge")));
  if (auto* leaf = std::get_if<LeafNode>(&into.v)) {
    for (auto& [k, e] : std::get<LeafNode>(from.v).entries) {
      if (LeafEntry* held = leaf->find(k)) add_all(held->docs, e.docs);
      else leaf->entries.emplace_back(std::move(k), std::move(e));
    }
    return {};
  }
  auto& in = std::get<InternalNode>(into.v);
  for (auto& entry : std::get<InternalNode>(from.v).entries) in.entries.push_back(std::move(entry));
  return {};
}

}  // namespace engine::idx::mtree
