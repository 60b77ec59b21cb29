#pragma once
// What a path operation may ask of the layers above the value model: the
// evaluation of conditions and key expressions, method and function calls,
// futures, the store reads behind record ids and graph steps, the deadline,
// and the settings that bound a read. Evaluation implements it over the query
// context; the path operations only call it.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/sql/value.h"

namespace engine::sql::path_ops {

// What an index access adds to each record it yields, so that evaluation
// and the search functions can go from a record back to the planned access
// that produced it.
struct RecordOrigin {
  // The position of the planned access in its table's executor.
  std::uint16_t iterator = 0;
  // Set by full-text hits only: the record's document id in that index.
  std::optional<std::uint64_t> doc_id;
  // Set by nearest-neighbour results only.
  std::optional<double> distance;
};

// The record under processing: its value, for a stored record its id, and
// for a record an index access produced, where it came from.
struct Doc {
  Value value;
  std::optional<Thing> id;
  std::shared_ptr<const RecordOrigin> origin;
  // Set on a record shared read-only (a document's views): its own handle,
  // through which a nested evaluation keeps the value without a copy. A
  // copy of the record carries the original's, which `shared_value` does
  // not take for its own.
  std::weak_ptr<const Doc> self;

  // The value as a shared handle: this record's own when it is shared, else
  // nullptr (the caller copies).
  std::shared_ptr<const Value> shared_value() const {
    std::shared_ptr<const Doc> s = self.lock();
    if (s.get() != this) return nullptr;
    return std::shared_ptr<const Value>(std::move(s), &value);
  }
};

class PathEnv {
 public:
  virtual ~PathEnv() = default;

  // The value evaluated with `doc` as the current document (nullptr: none).
  // A RETURN reached inside gives its value, not a failure.
  virtual Result<Value> compute(const Value& v, const Doc* doc) = 0;
  // The built-in method `name` of the receiver's kind; `InvalidFunction`
  // when the kind has none of that name.
  virtual Result<Value> call_method(const Doc* doc, Value receiver, std::string_view name,
                                    std::vector<Value> args) = 0;
  // The call of a function value (a closure stored in a field is called
  // through an anonymous call).
  virtual Result<Value> call_function(const Doc* doc, Function f) = 0;
  // False when futures are off for good: a future then stays unevaluated.
  virtual bool futures_allowed() const = 0;
  // The future's value, evaluated with futures switched on.
  virtual Result<Value> compute_future(const Future& f, const Doc* doc) = 0;

  // The store reads: the record behind `id` read along `path` (whose first
  // part is the part met); the traversal of the graph part that starts
  // `path`; the records an edges value reaches, read along `path`.
  virtual Result<Value> read_record(const Thing& id, std::span<const Part> path) = 0;
  virtual Result<Value> traverse(const Thing& from, std::span<const Part> path) = 0;
  virtual Result<Value> read_edges(const Edges& e, std::span<const Part> path) = 0;

  // Fails when the query is cancelled or past its deadline.
  virtual Result<void> check() { return {}; }

  // The longest path a read accepts.
  virtual std::uint32_t max_computation_depth() const;
  // The most steps of a recursive part without a maximum.
  virtual std::uint32_t idiom_recursion_limit() const;
};

}  // namespace engine::sql::path_ops
