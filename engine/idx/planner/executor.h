#pragma once
// The index executor of one table of one SELECT: the planned index
// accesses, the index definitions they use, and what the full-text and
// nearest-neighbour conditions prepared while planning. It is filled by the
// planner, then shared read-only: any number of tasks build iterators from
// it at once.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/ctx/options.h"
#include "engine/ctx/planner.h"
#include "engine/idx/planner/iterators.h"
#include "engine/idx/planner/key_spans.h"
#include "engine/idx/planner/plan.h"

namespace engine::idx::planner {

// The full-text side: an opened index and the state of one MATCHES
// condition. They come with the full-text index.
struct FtIndex;
struct FullTextEntry;

// One planned access: one option (no expression for the ORDER BY option),
// or a range of one index answering a set of comparisons.
struct IteratorEntry {
  struct Single {
    SharedExpression expression;
    IndexOption option;
  };
  struct Range {
    sql::SharedKeySet<sql::Expression> exprs;
    IndexReference ir = 0;
    RangeValue from;
    RangeValue to;
  };
  std::variant<Single, Range> v;
};

using KnnResults = std::vector<KnnResult>;

class QueryExecutor final : public ctx::QueryExecutor {
 public:
  struct Parts {
    std::string table;
    std::vector<IndexDefinition> indexes;
    // What the schema tells of each index, by the same position.
    std::vector<IndexShape> shapes;
    std::map<IndexReference, std::shared_ptr<FtIndex>> fulltext_indexes;
    std::map<std::uint8_t, std::shared_ptr<const FullTextEntry>> match_refs;
    sql::SharedKeyMap<sql::Expression, std::shared_ptr<const FullTextEntry>> match_expressions;
    sql::SharedKeyMap<sql::Expression, KnnResults> mtree_results;
    sql::SharedKeyMap<sql::Expression, KnnResults> hnsw_results;
  };
  explicit QueryExecutor(Parts p) : p_(std::move(p)) {}

  const std::string& table() const override { return p_.table; }

  // Appends a planned access; its position is its reference. Only before
  // the executor is shared.
  IteratorRef add_entry(IteratorEntry e);

  // A new iterator for the access `irf`; none when the reference or the
  // access names nothing this executor can read. Fails with "Specify a
  // namespace to use" / "Specify a database to use" when the options
  // select none, or where a value has no key form.
  Result<std::optional<ThingIterator>> new_iterator(const ctx::Options& opt, IteratorRef irf) const;
  Result<std::optional<ThingIterator>> new_single_iterator(const ctx::Options& opt, IteratorRef irf,
                                                           const IndexOption& o) const;
  Result<std::optional<ThingIterator>> new_range_iterator(const ctx::Options& opt, IteratorRef irf,
                                                          IndexReference ir, const RangeValue& from,
                                                          const RangeValue& to) const;
  // One iterator per option that gives one, in order.
  Result<std::deque<ThingIterator>> new_join_iterators(const ctx::Options& opt, IteratorRef irf,
                                                       const std::vector<IndexOption>& options) const;

  // The lookups; nullptr when absent.
  std::size_t entries_len() const { return entries_.size(); }
  const IteratorEntry* entry(IteratorRef irf) const;
  const std::vector<IndexDefinition>& indexes() const { return p_.indexes; }
  const std::vector<IndexShape>& shapes() const { return p_.shapes; }
  const sql::DefineIndexStatement* definition(IndexReference ir) const;
  const IndexShape* shape(IndexReference ir) const;
  const FtIndex* fulltext_index(IndexReference ir) const;
  const FullTextEntry* match_ref(std::uint8_t mr) const;
  const FullTextEntry* match_expression(const sql::Expression& e) const;
  const KnnResults* mtree_result(const sql::Expression& e) const;
  const KnnResults* hnsw_result(const sql::Expression& e) const;

 private:
  Parts p_;
  std::vector<IteratorEntry> entries_;
};

}  // namespace engine::idx::planner
