#pragma once
// The stored bookkeeping of the index structures: tree states, id
// allocators, full-text totals, the HNSW graph state, its vectors and the
// documents sharing one vector, and the queue of a background index build.
// Each record writes its revision first and reads back every revision it
// has had; they go through the entry points of stored.h.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/roaring/bitmap64.h"
#include "engine/rev/bstate.h"
#include "engine/rev/stored.h"
#include "engine/sql/ids.h"
#include "engine/sql/value.h"

namespace engine::rev {

// An M-tree, as BState with a node capacity in place of the degree.
struct MState {
  std::uint16_t node_capacity = 0;
  std::optional<std::uint64_t> root;
  std::uint64_t next_node = 0;
  std::uint64_t generation = 0;
  friend bool operator==(const MState&, const MState&) = default;
};

// The document-id and term-id allocators of a full-text index.
struct IdAllocatorState {
  BState tree;
  std::optional<base::roaring::Bitmap64> free_ids;
  std::uint64_t next_id = 0;
  friend bool operator==(const IdAllocatorState&, const IdAllocatorState&) = default;
};

// The totals full-text scoring needs.
struct FullTextState {
  unsigned __int128 total_doc_length = 0;
  std::uint64_t document_count = 0;
  friend bool operator==(const FullTextState&, const FullTextState&) = default;
};

// The document ids of an HNSW index.
struct HnswDocsState {
  base::roaring::Bitmap64 free_ids;
  std::uint64_t next_id = 0;
  friend bool operator==(const HnswDocsState&, const HnswDocsState&) = default;
};

struct LayerState {
  std::uint64_t version = 0;
  std::uint32_t chunks = 0;
  friend bool operator==(const LayerState&, const LayerState&) = default;
};

// Revision 2 adds free_ids: the ids of removed elements, which the next
// new vectors take again, the last one first, so that the links still held
// to an id lead to its new vector. Revision 1 reads with none.
struct HnswState {
  std::optional<std::uint64_t> entry_point;
  std::uint64_t next_element_id = 0;
  LayerState layer0;
  std::vector<LayerState> layers;
  std::vector<std::uint64_t> free_ids;
  friend bool operator==(const HnswState&, const HnswState&) = default;
};

// A set of document ids: up to eight held inline in their order, more in a
// bitmap. The stored form number is the inline count, or 9 for the bitmap.
struct Ids64 {
  struct Inline {
    std::array<std::uint64_t, 8> ids{};
    std::uint8_t count = 0;
    friend bool operator==(const Inline& a, const Inline& b) {
      return a.count == b.count && std::equal(a.ids.begin(), a.ids.begin() + a.count, b.ids.begin());
    }
  };
  std::variant<Inline, base::roaring::Bitmap64> set;
  friend bool operator==(const Ids64&, const Ids64&) = default;
};

struct ElementDocs {
  std::uint64_t element = 0;
  Ids64 docs;
  friend bool operator==(const ElementDocs&, const ElementDocs&) = default;
};

// The vector of an HNSW element; the alternatives follow the element types
// F64, F32, I64, I32, I16, and their position is the stored index.
struct SerializedVector {
  std::variant<std::vector<double>, std::vector<float>, std::vector<std::int64_t>, std::vector<std::int32_t>,
               std::vector<std::int16_t>>
      elements;
  friend bool operator==(const SerializedVector&, const SerializedVector&) = default;
};

// One queued change of a background index build: the record's indexed values
// before and after, and the id part of the record.
struct Appending {
  std::optional<std::vector<sql::Value>> before;
  std::optional<std::vector<sql::Value>> after;
  sql::Id id;
};

// The queue number of the change a record is waiting with.
struct PrimaryAppending {
  std::uint32_t appending_id = 0;
  friend bool operator==(const PrimaryAppending&, const PrimaryAppending&) = default;
};

// What a plain or unique index has been given since its entries began:
// the kinds of its first column's entry values (a bit per value kind, the
// numbers' integers under the kind's own bit, floats and decimals after
// the last kind), whether the first column's value, or a later column's,
// was an array, indexed element by element, whether the first column's own
// value was a text, a uuid, an object, a geometry or a range, which hold
// values other than themselves, and the tables of its first column's
// record ids, up to a few of them.
struct GivenKinds {
  std::uint64_t entries = 0;
  bool arrays = false;
  bool later_arrays = false;
  bool containers = false;
  std::vector<std::string> tables;
  // More tables than are kept.
  bool more_tables = false;
  friend bool operator==(const GivenKinds&, const GivenKinds&) = default;
};

#define REV_INDEX_STATES_(X)                                                                               \
  X(BState) X(MState) X(IdAllocatorState) X(FullTextState) X(HnswDocsState) X(LayerState) X(HnswState) \
  X(Ids64) X(ElementDocs) X(SerializedVector) X(Appending) X(PrimaryAppending) X(GivenKinds)
#define REV_DECLARE_STATE_(T)                          \
  template <>                                          \
  Written write_versioned<T>(Out & out, const T& v);   \
  template <>                                          \
  Read<T> read_versioned<T>(Input & in);
REV_INDEX_STATES_(REV_DECLARE_STATE_)
#undef REV_DECLARE_STATE_

// The older tree-state layouts still found inside allocator records: the
// first revision followed by one flag byte that is dropped ("BState1skip"),
// and the first revision alone ("BState1"). Both give generation 0.
Read<BState> read_bstate_skip(Input& in);
Read<BState> read_bstate_first(Input& in);

// An id set in its portable form, without a length prefix; the failure
// carries the bitmap reader's words ("unknown cookie value", "size is
// greater than supported", or the end-of-input text).
Read<base::roaring::Bitmap64> read_id_set(Input& in);

}  // namespace engine::rev
