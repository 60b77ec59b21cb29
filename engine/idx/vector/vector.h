#pragma once
// The vectors of the vector indexes and of the nearest-neighbour operators:
// one contiguous array of one element type, never changed once built, and
// the shared, hashed form in which the indexes keep it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "engine/err/error.h"
#include "engine/sql/number.h"
#include "engine/sql/statement/index.h"

namespace base {
class DebugOut;
}
namespace base::hash {
class Sink;
}
namespace engine::key {
struct SerializedVector;
}
namespace engine::rev {
struct SerializedVector;
}
namespace engine::sql {
class Value;
}

namespace engine::idx::vector {

class SharedVector;

class Vector {
 public:
  // The alternatives follow sql::VectorType: F64, F32, I64, I32, I16.
  using Elements = std::variant<std::vector<double>, std::vector<float>, std::vector<std::int64_t>,
                                std::vector<std::int32_t>, std::vector<std::int16_t>>;

  explicit Vector(Elements e) : e_(std::move(e)) {}

  // The numbers of `v` as elements of type `t`, nested arrays flattened
  // depth-first; `dimension` is only the room reserved. Fails with
  // InvalidVectorValue naming the innermost element that is neither a number
  // nor an array, or ConvertTo for an I32 or I16 element out of range.
  static Result<Vector> make(sql::VectorType t, std::size_t dimension, const sql::Value& v);
  // A vector index's vector of `v`: make(), and InvalidVectorDimension
  // unless it has exactly `dimension` elements.
  static Result<Vector> of_index(sql::VectorType t, std::size_t dimension, const sql::Value& v);
  // The query vector: each number converted as make() does.
  static Result<Vector> try_from_value(sql::VectorType t, std::span<const sql::Number> numbers);

  // One number as an element. I64 truncates toward zero and saturates at
  // its limits (NaN gives 0); I32 and I16 then fail with ConvertTo outside
  // their range. F32 rounds the nearest double once more.
  static double to_f64(const sql::Number& n);
  static float to_f32(const sql::Number& n);
  static std::int64_t to_i64(const sql::Number& n);
  static Result<std::int32_t> to_i32(const sql::Number& n);
  static Result<std::int16_t> to_i16(const sql::Number& n);

  // Consumes the vector: its shared form with the hash computed once.
  SharedVector hash() &&;
  static bool eq(const SharedVector& a, const SharedVector& b);

  sql::VectorType type() const { return static_cast<sql::VectorType>(e_.index()); }
  std::size_t len() const;
  const Elements& elements() const { return e_; }
  template <class T>
  std::span<const T> as() const {
    return std::get<std::vector<T>>(e_);
  }

  // The stored forms: the HNSW element value and the !hv key part.
  rev::SerializedVector to_stored() const;
  static Vector from_stored(const rev::SerializedVector& s);
  key::SerializedVector to_key() const;
  static Vector from_key(const key::SerializedVector& s);

  // F64([1.0, 2.0], shape=[2], ...): the variant and the array leaf.
  void debug(base::DebugOut& o) const;

 private:
  Elements e_;
};

// The form the indexes hold: copies share one vector. Equal vectors have
// equal hashes within a process; the hash key differs between processes, so
// a hash is never stored.
class SharedVector {
 public:
  const Vector& vector() const { return *v_; }
  const std::shared_ptr<const Vector>& shared() const { return v_; }
  std::uint64_t hash() const { return hash_; }

  friend bool operator==(const SharedVector& a, const SharedVector& b) { return Vector::eq(a, b); }
  // SharedVector(F64([…]), 1234): the text the distance error shows.
  void debug(base::DebugOut& o) const;
  std::string to_string() const;

 private:
  friend class Vector;
  SharedVector(std::shared_ptr<const Vector> v, std::uint64_t h) : v_(std::move(v)), hash_(h) {}
  std::shared_ptr<const Vector> v_;
  std::uint64_t hash_;
};

// Maps keyed by vectors hash the stored hash under their own keys.
void feed(base::hash::Sink& s, const SharedVector& v);

// The field of InvalidVectorDistance.
err::PayloadPtr payload(SharedVector v);

}  // namespace engine::idx::vector
