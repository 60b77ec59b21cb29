/*
 * Turns the index bookkeeping records into bytes and back. A write_versioned puts a revision
 * number first and then the fields in a fixed order, and its read_versioned accepts revisions up
 * to the current one and takes the same fields in the same order, so the two must change together.
 * Records that contain other records nest their full stored form, inner revision included. The
 * readers advance one shared Input, and the first field that fails ends the read through TRY_READ.
 * Id sets carry no length, so the bitmap reader itself decides where the next field starts.
 */
#include "engine/rev/index_state.h"

#include <cstring>

namespace engine::rev {

namespace {

// Evaluates expr once, returns its error from the enclosing function, or declares var with the
// value moved out. It expands to several statements, so it needs a braced body, and var must be a
// new name in its scope because the helper variable is named after it.
#define TRY_READ(var, expr)                                \
  auto var##_r_ = (expr);                                  \
  if (!var##_r_) return std::unexpected(var##_r_.error()); \
  auto var = std::move(*var##_r_)

// A marker byte, then the number if there is one: 5 gives 01 05 and an absent value gives the
// single byte 00, which keeps it apart from a stored zero, 01 00.
void write_optional_u64(Out& out, const std::optional<std::uint64_t>& v) {
  write_u8(out, v ? 1 : 0);
  if (v) write_varint(out, *v);
}
Read<std::optional<std::uint64_t>> read_optional_u64(Input& in) {
  // A marker other than 0 or 1 is an error here, not a presence.
  TRY_READ(present, read_presence(in));
  if (!present) return std::optional<std::uint64_t>{};
  TRY_READ(v, read_u64(in));
  return std::optional<std::uint64_t>{v};
}

// The width of 32 makes a larger number fail in read_varint, so the cast below cannot cut off
// bits.
Read<std::uint32_t> read_u32(Input& in) {
  TRY_READ(v, read_varint(in, 32));
  return static_cast<std::uint32_t>(v);
}

// Builds the number byte by byte, so neither the host's byte order nor the alignment of p matters.
// The caller must have checked that four bytes are there. 3A 30 00 00 gives 0x303A, which is
// 12346.
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Why a portable bitmap did not read, in the words of the bitmap reader:
// a cookie of neither form, more containers than a bucket holds, or input
// ending inside the form. Buckets after one with run containers are not
// looked at, since their start is not known without reading the runs.
VersionedError bitmap_fault(std::span<const std::uint8_t> b) {
  constexpr std::uint32_t kNoRuns = 12346, kRuns = 12347;
  // The form opens with an eight-byte little-endian count of buckets.
  if (b.size() < 8) return VersionedError::eof();
  std::uint64_t buckets = 0;
  for (int i = 0; i < 8; ++i) buckets |= std::uint64_t{b[i]} << (8 * i);
  std::size_t at = 8;
  for (std::uint64_t i = 0; i < buckets; ++i) {
    // A bucket starts with four bytes of high half and four of cookie. The subtraction cannot
    // wrap, because at moves forward only over bytes already checked to exist.
    if (b.size() - at < 8) return VersionedError::eof();
    const std::uint32_t cookie = le32(b.data() + at + 4);
    at += 8;
    // The run form keeps its container count in the cookie's upper 16 bits, so only the lower half
    // is compared.
    if ((cookie & 0xFFFF) == kRuns) break;
    if (cookie != kNoRuns) return VersionedError::deserialize("unknown cookie value");
    if (b.size() - at < 4) return VersionedError::eof();
    const std::uint32_t n = le32(b.data() + at);
    at += 4;
    // A bucket covers 32-bit values and a container is keyed by their upper 16 bits, hence at most
    // 65536. This comes before the length check, so a count of 65537 on a short input is reported
    // as a size fault and not as the end of input.
    if (n > 65536) return VersionedError::deserialize("size is greater than supported");
    // Eight bytes per container: two of key, two of cardinality and four of offset.
    if ((b.size() - at) / 8 < n) return VersionedError::eof();
    std::size_t data = 0;
    for (std::uint32_t c = 0; c < n; ++c) {
      // The cardinality is stored less one, so the set {5} has 00 00 here and counts as one
      // member.
      const std::uint32_t card = std::uint32_t{b[at + 4 * c + 2]} | std::uint32_t{b[at + 4 * c + 3]} << 8;
      // Up to 4096 members are an array of two-byte values, above that a fixed bitmap of 8192
      // bytes. A stored 4095 gives 2 * 4096 = 8192 bytes, and a stored 4096 gives 8192 as well.
      data += card + 1 > 4096 ? 8192 : 2 * (card + 1);
    }
    at += 8 * std::size_t{n};
    if (b.size() - at < data) return VersionedError::eof();
    at += data;
  }
  // Reached when a run bucket stopped the walk or when no check above found a fault; the end of
  // input is then the answer.
  return VersionedError::eof();
}

// Reads a set that has no length prefix. The bitmap reader reports how many bytes it used; when it
// gives nothing, bitmap_fault walks the same bytes again to choose the error.
Read<base::roaring::Bitmap64> read_bitmap(Input& in) {
  std::span<const std::uint8_t> rest(in.data(), in.remaining());
  std::size_t used = 0;
  auto b = base::roaring::Bitmap64::read_portable(rest, used);
  if (!b) {
    auto fault = bitmap_fault(rest);
    // An end-of-input fault uses up the rest of the input, while the other faults leave it at the
    // start of the set.
    if (fault.kind == VersionedError::Kind::Io) in.skip(in.remaining());
    return std::unexpected(std::move(fault));
  }
  // The step must be the bytes used, not the size b would have when written. The set {0} in the
  // run form can take 23 bytes where the form without runs takes 30, and the next field starts
  // after the 23.
  in.skip(used);
  return std::move(*b);
}

// The tree fields without their revision. A degree of 100, root 5, next node 300 and generation 0
// give 64 01 05 FB 2C 01 00.
void write_bstate_fields(Out& out, const BState& s, bool with_generation) {
  write_varint(out, s.min_degree);
  write_optional_u64(out, s.root);
  write_varint(out, s.next_node);
  if (with_generation) write_varint(out, s.generation);
}

// Shared by the current layout and the two older ones. Without a generation in the input the field
// keeps its default, and such a tree is written back with generation 0.
Read<BState> read_bstate_fields(Input& in, bool with_generation) {
  BState s;
  TRY_READ(degree, read_u32(in));
  TRY_READ(root, read_optional_u64(in));
  TRY_READ(next, read_u64(in));
  s.min_degree = degree;
  s.root = root;
  s.next_node = next;
  if (with_generation) {
    TRY_READ(generation, read_u64(in));
    s.generation = generation;
  }
  return s;
}

// An allocator record with its tree state read by `tree`, on a copy of the
// input so that another layout can be tried on the same bytes.
template <class F>
Read<IdAllocatorState> read_allocator(Input& in, std::string_view type, F tree) {
  // The type name serves the error text alone; the same revision 1 is expected whichever tree
  // layout is tried.
  TRY_READ(r, read_revision_of(in, 1, type));
  (void)r;
  IdAllocatorState s;
  TRY_READ(t, tree(in));
  s.tree = t;
  TRY_READ(present, read_presence(in));
  if (present) {
    TRY_READ(ids, read_bitmap(in));
    s.free_ids = std::move(ids);
  }
  TRY_READ(next, read_u64(in));
  s.next_id = next;
  return s;
}

// A layer carries its own revision even inside an HnswState, so its smallest form is three bytes:
// revision, version and chunks.
Read<LayerState> read_layer(Input& in) {
  TRY_READ(r, read_revision_of(in, 1, "LayerState"));
  (void)r;
  TRY_READ(version, read_u64(in));
  TRY_READ(chunks, read_u32(in));
  return LayerState{version, chunks};
}
void write_layer(Out& out, const LayerState& l) {
  write_revision(out, 1);
  write_varint(out, l.version);
  write_varint(out, l.chunks);
}

// Reads a count and then that many elements. min_size is the fewest bytes one element can take;
// with it a count that the remaining input cannot hold fails before reserve asks for the memory. A
// min_size set too high would refuse valid records.
template <class E, class F>
Read<std::vector<E>> read_elements(Input& in, std::size_t min_size, F one) {
  TRY_READ(n, read_count(in, min_size));
  std::vector<E> v;
  v.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    TRY_READ(e, one(in));
    v.push_back(e);
  }
  return v;
}

// Like read_elements, but values are moved into the list and the count is read without an element
// size.
Read<std::vector<sql::Value>> read_value_list(Input& in) {
  TRY_READ(n, read_count(in));
  std::vector<sql::Value> v;
  v.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    TRY_READ(e, read_versioned<sql::Value>(in));
    v.push_back(std::move(e));
  }
  return v;
}
// An absent list and an empty one stay distinct: 00 against 01 00.
Read<std::optional<std::vector<sql::Value>>> read_optional_values(Input& in) {
  TRY_READ(present, read_presence(in));
  if (!present) return std::optional<std::vector<sql::Value>>{};
  TRY_READ(v, read_value_list(in));
  return std::optional<std::vector<sql::Value>>{std::move(v)};
}
Written write_optional_values(Out& out, const std::optional<std::vector<sql::Value>>& v) {
  write_u8(out, v ? 1 : 0);
  if (!v) return {};
  write_varint(out, v->size());
  for (const auto& e : *v) REV_WRITE(write_versioned(out, e));
  return {};
}

}  // namespace

// Gives other units the reader that the records here use, with the same errors and the same effect
// on the input.
Read<base::roaring::Bitmap64> read_id_set(Input& in) { return read_bitmap(in); }

// ------------------------------------------------------------ tree states

template <>
Written write_versioned<BState>(Out& out, const BState& v) {
  write_revision(out, 2);
  write_bstate_fields(out, v, true);
  return {};
}
template <>
Read<BState> read_versioned<BState>(Input& in) {
  // Revision 1 lacks the generation, so the revision read decides whether it is expected.
  TRY_READ(r, read_revision_of(in, 2, "BState"));
  return read_bstate_fields(in, r == 2);
}

Read<BState> read_bstate_skip(Input& in) {
  TRY_READ(r, read_revision_of(in, 1, "BState1skip"));
  (void)r;
  TRY_READ(s, read_bstate_fields(in, false));
  // The flag's value is not used, but its byte must be taken, or the fields after the tree would
  // start one byte early.
  TRY_READ(flag, read_bool(in));
  (void)flag;
  return s;
}
Read<BState> read_bstate_first(Input& in) {
  TRY_READ(r, read_revision_of(in, 1, "BState1"));
  (void)r;
  return read_bstate_fields(in, false);
}

template <>
Written write_versioned<MState>(Out& out, const MState& v) {
  write_revision(out, 2);
  write_varint(out, v.node_capacity);
  write_optional_u64(out, v.root);
  write_varint(out, v.next_node);
  write_varint(out, v.generation);
  return {};
}
template <>
Read<MState> read_versioned<MState>(Input& in) {
  TRY_READ(r, read_revision_of(in, 2, "MState"));
  // The limit of 16 bits makes a larger capacity an error, so the cast below is exact.
  TRY_READ(capacity, read_varint(in, 16));
  TRY_READ(root, read_optional_u64(in));
  TRY_READ(next, read_u64(in));
  // The generation starts at 0 and stays so for revision 1: 01 28 01 05 07 is written back as 02
  // 28 01 05 07 00.
  MState s{static_cast<std::uint16_t>(capacity), root, next, 0};
  if (r == 2) {
    TRY_READ(generation, read_u64(in));
    s.generation = generation;
  }
  return s;
}

// ------------------------------------------------------------ full-text

template <>
Written write_versioned<IdAllocatorState>(Out& out, const IdAllocatorState& v) {
  write_revision(out, 1);
  // The tree keeps its own revision inside the record. In 01 02 02 00 00 01 00 07 the first byte
  // is the record's revision, the next five are the tree, then come the marker for no free ids and
  // the next id 7.
  REV_WRITE(write_versioned(out, v.tree));
  write_u8(out, v.free_ids ? 1 : 0);
  if (v.free_ids) v.free_ids->write_portable(out);
  write_varint(out, v.next_id);
  return {};
}
// Three layouts of the tree state have been stored inside this record; they
// are tried in turn on the same bytes, and when none reads the first one's
// failure is the answer.
template <>
Read<IdAllocatorState> read_versioned<IdAllocatorState>(Input& in) {
  // Each attempt runs on its own copy, since a failed one may have used up its input. The caller's
  // input takes the position of the attempt that read.
  Input first = in;
  // The current tree reader takes revisions 1 and 2, so an allocator over a plain first-revision
  // tree, 01 01 02 00 00 00 07, already reads here.
  auto r = read_allocator(first, "State", [](Input& i) { return read_versioned<BState>(i); });
  if (r) {
    in = first;
    return r;
  }
  Input skip = in;
  // For 01 01 02 00 00 01 00 07 the first attempt takes the flag 01 as the marker for free ids and
  // fails in the bitmap. This one drops the flag, finds no free ids and reads 7 as the next id.
  if (auto s = read_allocator(skip, "State1skip", read_bstate_skip)) {
    in = skip;
    return s;
  }
  Input plain = in;
  if (auto s = read_allocator(plain, "State1", read_bstate_first)) {
    in = plain;
    return s;
  }
  in = first;
  // Since r still holds the first failure, a tree of revision 3 is reported under the name BState
  // and not under an older layout's name.
  return r;
}

template <>
Written write_versioned<FullTextState>(Out& out, const FullTextState& v) {
  write_revision(out, 1);
  // This total may need more than 64 bits: 2 to the power 64 is stored as FE and sixteen bytes.
  write_varint(out, v.total_doc_length);
  write_varint(out, v.document_count);
  return {};
}
template <>
Read<FullTextState> read_versioned<FullTextState>(Input& in) {
  // The name State also appears in the errors of the allocator and of HnswDocsState, so the text
  // alone does not tell which record failed.
  TRY_READ(r, read_revision_of(in, 1, "State"));
  (void)r;
  TRY_READ(total, read_varint(in, 128));
  TRY_READ(count, read_u64(in));
  return FullTextState{total, count};
}

// ------------------------------------------------------------ HNSW

template <>
Written write_versioned<HnswDocsState>(Out& out, const HnswDocsState& v) {
  write_revision(out, 1);
  // Unlike the allocator's, this set is not optional and has no marker; an empty one still takes
  // its eight bytes of bucket count.
  v.free_ids.write_portable(out);
  write_varint(out, v.next_id);
  return {};
}
template <>
Read<HnswDocsState> read_versioned<HnswDocsState>(Input& in) {
  TRY_READ(r, read_revision_of(in, 1, "State"));
  (void)r;
  TRY_READ(ids, read_bitmap(in));
  TRY_READ(next, read_u64(in));
  return HnswDocsState{std::move(ids), next};
}

template <>
Written write_versioned<LayerState>(Out& out, const LayerState& v) {
  write_layer(out, v);
  return {};
}
template <>
Read<LayerState> read_versioned<LayerState>(Input& in) {
  return read_layer(in);
}

template <>
Written write_versioned<HnswState>(Out& out, const HnswState& v) {
  write_revision(out, 2);
  write_optional_u64(out, v.entry_point);
  write_varint(out, v.next_element_id);
  // The bottom layer stands alone before the counted upper ones, so a default state is 02 00 00 01
  // 00 00 00 00, with 01 00 00 as layer0 and two zero counts at the end.
  write_layer(out, v.layer0);
  write_varint(out, v.layers.size());
  for (const auto& l : v.layers) write_layer(out, l);
  // A plain list and not a bitmap, because a bitmap would lose the order in which the ids are to
  // be taken again.
  write_varint(out, v.free_ids.size());
  for (std::uint64_t id : v.free_ids) write_varint(out, id);
  return {};
}
template <>
Read<HnswState> read_versioned<HnswState>(Input& in) {
  TRY_READ(r, read_revision_of(in, 2, "HnswState"));
  TRY_READ(entry, read_optional_u64(in));
  TRY_READ(next, read_u64(in));
  TRY_READ(zero, read_layer(in));
  // A stored layer takes at least three bytes.
  TRY_READ(upper, read_elements<LayerState>(in, 3, read_layer));
  HnswState s{entry, next, zero, std::move(upper), {}};
  // Revision 1 ends after the upper layers, and free_ids stays empty.
  if (r == 2) {
    TRY_READ(free, read_elements<std::uint64_t>(in, 1, read_u64));
    s.free_ids = std::move(free);
  }
  return s;
}

template <>
Written write_versioned<Ids64>(Out& out, const Ids64& v) {
  write_revision(out, 1);
  // The inline count doubles as the form number and must stay within 0 to 8, since 9 announces a
  // bitmap. The ids 5 and 300 give 01 02 05 FB 2C 01.
  if (const auto* inl = std::get_if<Ids64::Inline>(&v.set)) {
    write_varint(out, inl->count);
    for (std::uint8_t i = 0; i < inl->count; ++i) write_varint(out, inl->ids[i]);
  } else {
    // Depends on the alternative held, not on the size: a bitmap with one member is stored as form
    // 9 and reads back as a bitmap.
    write_varint(out, 9);
    std::get<base::roaring::Bitmap64>(v.set).write_portable(out);
  }
  return {};
}
template <>
Read<Ids64> read_versioned<Ids64>(Input& in) {
  TRY_READ(r, read_revision_of(in, 1, "Ids64"));
  TRY_READ(form, read_index(in));
  // With forms above 9 refused here and 9 handled below, form is at most 8 afterwards, which keeps
  // the loop inside the eight-element array.
  if (form > 9) return std::unexpected(VersionedError::discriminant(form, "Ids64", r));
  if (form == 9) {
    TRY_READ(b, read_bitmap(in));
    return Ids64{std::move(b)};
  }
  Ids64::Inline inl;
  inl.count = static_cast<std::uint8_t>(form);
  for (std::uint32_t i = 0; i < form; ++i) {
    TRY_READ(id, read_u64(in));
    inl.ids[i] = id;
  }
  return Ids64{inl};
}

template <>
Written write_versioned<ElementDocs>(Out& out, const ElementDocs& v) {
  write_revision(out, 1);
  write_varint(out, v.element);
  // The set follows as a record with its own revision: element 3 with ids 1 and 2 is 01 03 01 02
  // 01 02.
  return write_versioned(out, v.docs);
}
template <>
Read<ElementDocs> read_versioned<ElementDocs>(Input& in) {
  TRY_READ(r, read_revision_of(in, 1, "ElementDocs"));
  (void)r;
  TRY_READ(element, read_u64(in));
  TRY_READ(docs, read_versioned<Ids64>(in));
  return ElementDocs{element, std::move(docs)};
}

template <>
Written write_versioned<SerializedVector>(Out& out, const SerializedVector& v) {
  write_revision(out, 1);
  // The position of the alternative is part of the stored form, so reordering the variant would
  // change what stored vectors mean. The cases of the reader must match it.
  write_varint(out, v.elements.index());
  std::visit(
      [&](const auto& elements) {
        using E = typename std::remove_cvref_t<decltype(elements)>::value_type;
        write_varint(out, elements.size());
        // Floating-point elements have a fixed width, integers are zigzag varints: -1 becomes 1
        // and 1 becomes 2, so the 16-bit vector -1, 1 is stored as 01 04 02 01 02.
        for (E e : elements) {
          if constexpr (std::is_same_v<E, double>) write_f64(out, e);
          else if constexpr (std::is_same_v<E, float>) write_f32(out, e);
          else if constexpr (std::is_same_v<E, std::int64_t>) write_zigzag(out, e);
          else if constexpr (std::is_same_v<E, std::int32_t>) write_zigzag32(out, e);
          else write_zigzag16(out, e);
        }
      },
      v.elements);
  return {};
}
template <>
Read<SerializedVector> read_versioned<SerializedVector>(Input& in) {
  TRY_READ(r, read_revision_of(in, 1, "SerializedVector"));
  TRY_READ(index, read_index(in));
  switch (index) {
    case 0: {
      // Doubles take exactly eight bytes and floats four, so those are the smallest sizes given
      // for the count; the integer cases below pass 1, the shortest varint.
      TRY_READ(v, read_elements<double>(in, 8, read_f64));
      return SerializedVector{std::move(v)};
    }
    case 1: {
      TRY_READ(v, read_elements<float>(in, 4, read_f32));
      return SerializedVector{std::move(v)};
    }
    case 2: {
      TRY_READ(v, read_elements<std::int64_t>(in, 1, read_zigzag));
      return SerializedVector{std::move(v)};
    }
    case 3: {
      TRY_READ(v, read_elements<std::int32_t>(in, 1, read_zigzag32));
      return SerializedVector{std::move(v)};
    }
    case 4: {
      // The element width matters on reading: 40000 reads as a 32-bit element but is refused as a
      // 16-bit one.
      TRY_READ(v, read_elements<std::int16_t>(in, 1, read_zigzag16));
      return SerializedVector{std::move(v)};
    }
    default: return std::unexpected(VersionedError::discriminant(index, "SerializedVector", r));
  }
}

// ------------------------------------------------------------ build queue

template <>
Written write_versioned<Appending>(Out& out, const Appending& v) {
  write_revision(out, 1);
  // The order is before, after, id. With no values before, the value 5 after and the id 1, this
  // gives 01, then 00, then 01 01 and the value, then the id.
  REV_WRITE(write_optional_values(out, v.before));
  REV_WRITE(write_optional_values(out, v.after));
  return write_versioned(out, v.id);
}
template <>
Read<Appending> read_versioned<Appending>(Input& in) {
  TRY_READ(r, read_revision_of(in, 1, "Appending"));
  (void)r;
  TRY_READ(before, read_optional_values(in));
  TRY_READ(after, read_optional_values(in));
  TRY_READ(id, read_versioned<sql::Id>(in));
  return Appending{std::move(before), std::move(after), std::move(id)};
}

template <>
Written write_versioned<PrimaryAppending>(Out& out, const PrimaryAppending& v) {
  write_revision(out, 1);
  write_varint(out, v.appending_id);
  return {};
}
template <>
Read<PrimaryAppending> read_versioned<PrimaryAppending>(Input& in) {
  TRY_READ(r, read_revision_of(in, 1, "PrimaryAppending"));
  (void)r;
  TRY_READ(id, read_u32(in));
  return PrimaryAppending{id};
}

// ------------------------------------------------------------ given kinds

template <>
Written write_versioned<GivenKinds>(Out& out, const GivenKinds& v) {
  write_revision(out, 1);
  write_varint(out, v.entries);
  write_bool(out, v.arrays);
  write_bool(out, v.later_arrays);
  write_bool(out, v.containers);
  write_varint(out, v.tables.size());
  for (const std::string& t : v.tables) write_string(out, t);
  write_bool(out, v.more_tables);
  return {};
}
template <>
Read<GivenKinds> read_versioned<GivenKinds>(Input& in) {
  TRY_READ(r, read_revision_of(in, 1, "GivenKinds"));
  (void)r;
  GivenKinds g;
  TRY_READ(entries, read_u64(in));
  g.entries = entries;
  TRY_READ(arrays, read_bool(in));
  g.arrays = arrays;
  TRY_READ(later, read_bool(in));
  g.later_arrays = later;
  TRY_READ(containers, read_bool(in));
  g.containers = containers;
  // This count is not held against the input size, and nothing is reserved for it. The list grows
  // as names are read, so a count that is too high ends at the first name that is missing.
  TRY_READ(n, read_u64(in));
  for (std::uint64_t i = 0; i < n; ++i) {
    TRY_READ(t, read_string(in));
    g.tables.push_back(std::move(t));
  }
  TRY_READ(more, read_bool(in));
  g.more_tables = more;
  return g;
}

}  // namespace engine::rev
