#pragma once
// Which parts of an index's key space hold the entries a condition can
// match. Index keys do not keep value order everywhere: integers, floats
// and decimals lie in separate sub-ranges of the numbers, decimals and
// date-times sort by their text, and a value inside an array is indexed on
// its own. So an equality or a range becomes a list of parts, each a single
// value's entries or a span of keys, that together hold every entry whose
// record can satisfy the condition; the statement's condition, checked on
// every record read, drops the rest.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/idx/given_kinds.h"
#include "engine/idx/planner/plan.h"
#include "engine/key/writer.h"

namespace engine::idx::planner {

// One side of a span: the keys of a value (inclusive or not), or a fixed
// key at the edge of a kind.
struct SpanBound {
  std::optional<sql::Value> value;
  bool inclusive = false;
  key::Key edge;
};

struct KeyPart {
  // The entries of exactly one value.
  struct Point {
    sql::Value value;
  };
  struct Span {
    SpanBound lo;
    SpanBound hi;
  };
  std::variant<Point, Span> v;
};

// The names and column count every key of one index is built from.
struct IndexKeys {
  std::string ns;
  std::string db;
  IndexDefinition ix;

  bool composite() const;
  // The first key of the index's entries and the key after the last.
  Result<key::Key> first() const;
  Result<key::Key> last() const;
  // The first key of the entries whose first value has the value kind `k`.
  Result<key::Key> kind_edge(std::size_t k) const;
  // The first key of the numbers of one representation: 0 integer, 1
  // float, 2 decimal, 3 the end of the numbers.
  Result<key::Key> number_edge(std::uint32_t n) const;

  // The span of one value's entries (every list starting with it on an
  // index of several columns).
  Result<key::Key> point_begin(const sql::Value& v) const;
  Result<key::Key> point_end(const sql::Value& v) const;
  // The unique entry key of [v].
  Result<key::Key> unique_key(const sql::Value& v) const;
  // The start and the end of a span side, as scans take them.
  Result<key::Key> lower(const SpanBound& b) const;
  Result<key::Key> upper(const SpanBound& b) const;
};

// The values of the three numeric kinds equal to n, in that order.
std::vector<sql::Number> number_forms(const sql::Number& n);

// Every part an equality with v can find entries in; with `regexes`, an
// equality that a regular expression matching v answers too, as `=` and
// the containments do.
Result<std::vector<KeyPart>> equality_parts(const IndexKeys& k, const sql::Value& v, bool regexes);
// Every part a range can find entries in; `arrays` when the field may hold
// arrays, whose records are indexed under their elements.
Result<std::vector<KeyPart>> range_parts(const IndexKeys& k, const RangeValue& from, const RangeValue& to,
                                         bool arrays);

// Whether equal values of v's kind always have equal keys and v is one.
bool key_canonical(const sql::Value& v);

}  // namespace engine::idx::planner
