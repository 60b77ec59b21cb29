#pragma once
// Index kinds of DEFINE INDEX and their parameters.
#include <compare>
#include <cstdint>
#include <string>
#include <variant>

#include "base/outline.h"
#include "base/describe.h"
#include "engine/sql/value.h"

namespace base {
class DebugOut;
}
namespace base::hash {
class Sink;
}

namespace engine::sql {

// Element type of indexed vectors.
enum class VectorType : std::uint8_t { F64, F32, I64, I32, I16 };
DESCRIBE_ENUM(VectorType, ENUMERATOR(F64, 0), ENUMERATOR(F32, 1), ENUMERATOR(I64, 2), ENUMERATOR(I32, 3),
              ENUMERATOR(I16, 4))
static_assert(base::describe::enumerators_of<VectorType>.size() == 5);

// The IEEE total order of the bit patterns: −0 < +0, and a NaN is equal
// only to the NaN with the same bits. Equal exactly when the bits are.
std::strong_ordering float_bits_cmp(float a, float b);

struct Scoring {
  // BM25 with its two constants; compared, ordered and hashed by their bits,
  // so equality, order and hash agree.
  struct Bm {
    float k1 = 0;
    float b = 0;
    DESCRIBE(Bm, FIELD(k1), FIELD(b))
    bool eq(const Bm& o) const { return partial_cmp(o) == 0; }
    std::partial_ordering partial_cmp(const Bm& o) const;
  };
  struct Vs : base::describe::Unit {};
  std::variant<Bm, Vs> v;
  DESCRIBE_VARIANTS(Scoring, v, ALTERNATIVE(Bm, 0), ALTERNATIVE(Vs, 1))
  // Writes k1 and b by their shortest 32-bit text.
  void debug(::base::DebugOut& o) const;
  // Feeds no variant index: Bm the bits of k1 and b, Vs one 4-byte zero.
  void hash(::base::hash::Sink& s) const;
};
static_assert(std::variant_size_v<decltype(Scoring::v)> == 2);

// Full-text index: analyzer, highlighting, scoring, then the order and node
// cache capacity of each of its four B-trees.
struct SearchParams {
  Ident az;
  bool hl = false;
  Scoring sc;
  std::uint32_t doc_ids_order = 0;
  std::uint32_t doc_lengths_order = 0;
  std::uint32_t postings_order = 0;
  std::uint32_t terms_order = 0;
  std::uint32_t doc_ids_cache = 0;
  std::uint32_t doc_lengths_cache = 0;
  std::uint32_t postings_cache = 0;
  std::uint32_t terms_cache = 0;
  DESCRIBE_REVISION(2)
  DESCRIBE(SearchParams, FIELD(az).ident().identifier(), FIELD(hl), FIELD(sc), FIELD(doc_ids_order), FIELD(doc_lengths_order),
           FIELD(postings_order), FIELD(terms_order), FIELD(doc_ids_cache).since(2), FIELD(doc_lengths_cache).since(2),
           FIELD(postings_cache).since(2), FIELD(terms_cache).since(2))
};

// The metric as the first revision of M-tree parameters stored it: five
// metrics in an order of their own.
struct Distance1 {
  struct Euclidean : base::describe::Unit {};
  struct Manhattan : base::describe::Unit {};
  struct Cosine : base::describe::Unit {};
  struct Hamming : base::describe::Unit {};
  struct Minkowski {
    sql::Number order;
    DESCRIBE_TUPLE(Minkowski, FIELD(order))
  };
  std::variant<Euclidean, Manhattan, Cosine, Hamming, Minkowski> v;
  DESCRIBE_VARIANTS(Distance1, v, ALTERNATIVE(Euclidean, 0), ALTERNATIVE(Manhattan, 1), ALTERNATIVE(Cosine, 2),
                    ALTERNATIVE(Hamming, 3), ALTERNATIVE(Minkowski, 4))

  Distance to_distance() && {
    switch (v.index()) {
      case 0: return Distance{Distance::Euclidean{}};
      case 1: return Distance{Distance::Manhattan{}};
      case 2: return Distance{Distance::Cosine{}};
      case 3: return Distance{Distance::Hamming{}};
      default: return Distance{Distance::Minkowski{std::move(std::get<Minkowski>(v).order)}};
    }
  }
};
static_assert(std::variant_size_v<decltype(Distance1::v)> == 5);

struct MTreeParams {
  std::uint16_t dimension = 0;
  Distance distance;
  VectorType vector_type = VectorType::F64;
  std::uint16_t capacity = 0;
  std::uint32_t doc_ids_order = 0;
  std::uint32_t doc_ids_cache = 0;
  std::uint32_t mtree_cache = 0;
  DESCRIBE_REVISION(2)
  DESCRIBE(MTreeParams, FIELD(dimension),
           FIELD_GONE("distance", Distance1)
               .until(2)
               .convert(+[](MTreeParams& p, Distance1&& d) { p.distance = std::move(d).to_distance(); }),
           FIELD(distance).since(2), FIELD(vector_type), FIELD(capacity), FIELD(doc_ids_order),
           FIELD(doc_ids_cache).since(2), FIELD(mtree_cache).since(2))
};

struct HnswParams {
  std::uint16_t dimension = 0;
  Distance distance;
  VectorType vector_type = VectorType::F64;
  std::uint8_t m = 0;
  std::uint8_t m0 = 0;
  std::uint16_t ef_construction = 0;
  bool extend_candidates = false;
  bool keep_pruned_connections = false;
  Number ml;
  DESCRIBE(HnswParams, FIELD(dimension), FIELD(distance), FIELD(vector_type), FIELD(m), FIELD(m0),
           FIELD(ef_construction), FIELD(extend_candidates), FIELD(keep_pruned_connections), FIELD(ml))
  friend bool operator==(const HnswParams&, const HnswParams&) = default;
};

struct Index {
  struct Idx : base::describe::Unit {};
  struct Uniq : base::describe::Unit {};
  struct Search {
    SearchParams v;
    DESCRIBE_TUPLE(Search, FIELD(v))
  };
  struct MTree {
    MTreeParams v;
    DESCRIBE_TUPLE(MTree, FIELD(v))
  };
  struct Hnsw {
    HnswParams v;
    DESCRIBE_TUPLE(Hnsw, FIELD(v))
  };
  std::variant<Idx, Uniq, Search, MTree, Hnsw> v;
  PINEBOX_OUTLINE_VARIANT(Index, v)
  DESCRIBE_REVISION(2)
  DESCRIBE_VARIANTS(Index, v, ALTERNATIVE(Idx, 0), ALTERNATIVE(Uniq, 1), ALTERNATIVE(Search, 2), ALTERNATIVE(MTree, 3),
                    ALTERNATIVE(Hnsw, 4).since(2))
};
static_assert(std::variant_size_v<decltype(Index::v)> == 5);

}  // namespace engine::sql
