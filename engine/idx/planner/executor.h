#pragma once
// The index executor of one table of one SELECT: the planned index
// accesses, the index definitions they use, and what the full-text and
// nearest-neighbour conditions prepared while planning. It is filled by the
// planner, then shared read-only: any number of tasks build iterators from
// it at once.
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/serial.h"
#include "engine/ctx/options.h"
#include "engine/ctx/planner.h"
#include "engine/idx/ft/fulltext.h"
#include "engine/idx/ft/match_entry.h"
#include "engine/idx/planner/iterators.h"
#include "engine/idx/planner/key_spans.h"
#include "engine/idx/planner/matched_records.h"
#include "engine/idx/planner/plan.h"

namespace engine::idx::mtree {
class MTreeIndex;
}
namespace engine::idx::hnsw {
class HnswIndex;
}

namespace engine::idx::planner {

using ft::FtIndex;

// What one MATCHES condition keeps for the whole query: its option, the
// index it was planned on (its doc ids, terms and analyzer), and the query
// text's terms with their documents and scorer.
struct FullTextEntry {
  IndexOption index_option;
  std::shared_ptr<const FtIndex> index;
  ft::MatchEntry match;
};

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

// A nearest-neighbour condition no vector index serves: the path of each
// record's vector (an idiom value), the query vector, the distance, and the
// list of candidates the collecting pass fills.
struct BruteForceKnn {
  sql::Value path;
  SharedVector query;
  sql::Distance distance;
  std::shared_ptr<ctx::LockedKnnList> list;
};

// A MATCHES condition `e` of record `rid`, with its operands' values, that
// no statement prepared: answered by the value of the operand where the
// indexed path stands, through the full-text index of the record's table on
// that path, as a SELECT over the table would. NoIndexFoundForMatch when no
// such index serves it; the errors of the catalogue, the index and its
// analyzer.
Result<bool> answer_match(const ctx::ContextPtr& ctx, const ctx::Options& opt, const sql::Thing& rid,
                          const sql::Expression& e, const sql::Value& l, const sql::Value& r);

// The condition of `fte` by the value of the operand where its indexed path
// stands: true when it holds every term of the query, all of them known to
// the index.
Result<bool> match_by_value(const ctx::ContextPtr& ctx, const ctx::Options& opt, const FullTextEntry& fte,
                            const sql::Value& l, const sql::Value& r);

class QueryExecutor final : public ctx::QueryExecutor {
 public:
  struct Parts {
    std::string table;
    std::vector<IndexDefinition> indexes;
    // What the schema tells of each index, by the same position.
    std::vector<IndexShape> shapes;
    std::map<IndexReference, std::shared_ptr<const FtIndex>> fulltext_indexes;
    std::map<std::uint8_t, std::shared_ptr<const FullTextEntry>> match_refs;
    sql::SharedKeyMap<sql::Expression, std::shared_ptr<const FullTextEntry>> match_expressions;
    sql::SharedKeyMap<sql::Expression, KnnResults> mtree_results;
    sql::SharedKeyMap<sql::Expression, KnnResults> hnsw_results;
    sql::SharedKeyMap<sql::Expression, BruteForceKnn> knn_expressions;
    // The brute-force conditions in the order their results are listed.
    std::vector<SharedExpression> knn_order;
    // What a record must pass to be offered to them; none: every record.
    std::shared_ptr<const sql::Value> knn_candidates;
    // Prepared for a statement that reads its records by itself (UPDATE,
    // DELETE, a SELECT of record ids): no accesses, MATCHES by value (their
    // entries hold the query's terms, not their documents), and no scores,
    // highlights or offsets.
    bool answers_only = false;
  };
  explicit QueryExecutor(Parts p);

  const std::string& table() const override { return p_.table; }

  bool is_iterator_of(std::uint16_t iterator, const sql::Expression& e) const override;
  // By document id when the condition's index is on this table; otherwise
  // by the value of the operand that stands where the indexed path does.
  // Answering only, always by value, and a condition not prepared is
  // answered as one outside any statement is (answer_match).
  Result<bool> matches(const ctx::ContextPtr& ctx, const ctx::Options& opt, const sql::Thing& rid,
                       const sql::Expression& e, const sql::Value& l, const sql::Value& r) const override;
  bool matches_by_index(const sql::Expression& e) const override;
  Result<std::optional<bool>> match_by_index(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                             const sql::Thing& rid, const sql::Expression& e) const override;
  // Answering only, a condition not prepared fails with
  // FeatureNotYetImplemented naming it.
  Result<bool> knn(const ctx::ContextPtr& ctx, const ctx::Options& opt, const sql::Thing& rid,
                   const sql::path_ops::Doc& doc, const sql::Expression& e) const override;
  Result<void> collect_nearest(const ctx::ContextPtr& ctx, const ctx::Options& opt, const sql::Thing& rid,
                               const sql::path_ops::Doc& doc) const override;
  bool answers_only() const { return p_.answers_only; }
  // Whether the executor answers anything: a MATCHES or nearest-neighbour
  // condition.
  bool answers_conditions() const {
    return !p_.match_expressions.empty() || !p_.mtree_results.empty() || !p_.hnsw_results.empty() ||
           !p_.knn_expressions.empty();
  }
  bool collects_nearest() const { return !p_.knn_order.empty(); }
  // A record's document id from its origin is used only when that origin's
  // access read the same index: each index numbers its documents itself.
  // Answering only, the search functions give NONE.
  Result<sql::Value> score(const ctx::ContextPtr& ctx, const sql::Value& reference, const sql::Thing& rid,
                           const sql::path_ops::RecordOrigin* origin) const override;
  Result<sql::Value> highlight(const ctx::ContextPtr& ctx, const sql::Thing& rid, const ctx::HighlightParams& p,
                               const sql::Value& record) const override;
  Result<sql::Value> offsets(const ctx::ContextPtr& ctx, const sql::Thing& rid, const sql::Value& reference,
                             bool partial, ctx::FastPaths paths) const override;

  // The k nearest records of `query` in the M-tree index that pass `cond`
  // (none, or the literal `true`: every record, none read), nearest first,
  // with the records the checks read. Fails with the query vector's
  // conversion and dimension errors and those of the search.
  static Result<KnnResults> mtree_knn_result(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                             const mtree::MTreeIndex& index, std::span<const sql::Number> query,
                                             std::uint32_t k, const std::optional<sql::Cond>& cond);

  // As mtree_knn_result for an HNSW index searched with breadth `ef`: the
  // index is read under its search lock (brought up to date with the
  // transaction first when it is not); a condition, even `true`, reads
  // every candidate.
  static Result<KnnResults> hnsw_knn_result(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                            hnsw::HnswIndex& index, std::span<const sql::Number> query,
                                            std::uint32_t k, std::uint32_t ef, const std::optional<sql::Cond>& cond);

  // The brute-force conditions' results, each list read under its lock.
  ctx::TableKnnResults build_nearest_results() const;

  // The entry of a match reference given as a value: a number's integer
  // part, its low 8 bits; nothing for other values or unused references.
  const FullTextEntry* full_text_entry(const sql::Value& reference) const;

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
  // The condition's entry where this table's own index answers it alone.
  const FullTextEntry* own_index_match(const sql::Expression& e) const;
  const KnnResults* mtree_result(const sql::Expression& e) const;
  const KnnResults* hnsw_result(const sql::Expression& e) const;

 private:
  using Members = std::set<SharedThing, ctx::ThingLess>;

  Parts p_;
  std::vector<IteratorEntry> entries_;
  // The records each vector index's search found, for conditions answered
  // on records that other accesses read.
  sql::SharedKeyMap<sql::Expression, Members> knn_members_;
  // The conditions last found by match_expression, by address: each row
  // asks for the same few, and one equal to the entry's key is answered
  // without hashing it again.
  struct FoundMatch {
    const sql::Expression* asked = nullptr;
    const sql::Expression* key = nullptr;
    const FullTextEntry* entry = nullptr;
  };
  // Each thread keeps its own found matches, under this executor's serial:
  // kept under one mutex, every worker's row waited on the others' there.
  struct FoundMatches {
    static constexpr std::size_t kSize = 8;
    const std::uint64_t serial = base::next_serial();
  };
  std::unique_ptr<FoundMatches> found_ = std::make_unique<FoundMatches>();

  // The records of this table's own MATCHES conditions, made once, by the
  // first row that asks; none where they could not be made, and the rows
  // then ask the index one by one.
  struct Matched {
    std::mutex mu;
    std::atomic<bool> made{false};
    std::vector<const FullTextEntry*> conditions;
    std::shared_ptr<const MatchedRecords> records;
  };
  std::unique_ptr<Matched> matched_ = std::make_unique<Matched>();
  const MatchedRecords* matched_records(kvs::Transaction& tx) const;
  // Whether the record answers `fte`, from the matched records; nothing
  // where they do not answer it (the fast path is off, the condition is
  // not covered, the transaction has changed since they were made).
  Result<std::optional<bool>> matched_record(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                             const sql::Thing& rid, const FullTextEntry& fte) const;
};

}  // namespace engine::idx::planner
