#pragma once
// What iteration asks of a statement's query planner: whether its plans can
// deliver one record more than once, which index accesses deliver records
// in ORDER's order, and the stages a statement runs before its main pass
// when a nearest-neighbour condition has no vector index to answer it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/ctx/options.h"
#include "engine/sql/ids.h"
#include "engine/sql/path_env.h"
#include "engine/sql/value.h"

namespace engine::ctx {

using SharedThing = std::shared_ptr<const sql::Thing>;
using SharedExpression = std::shared_ptr<const sql::Expression>;

struct ThingLess {
  using is_transparent = void;
  static bool less(const sql::Thing& a, const sql::Thing& b) { return a.partial_cmp(b) == std::partial_ordering::less; }
  bool operator()(const SharedThing& a, const SharedThing& b) const { return less(*a, *b); }
  bool operator()(const sql::Thing& a, const SharedThing& b) const { return less(a, *b); }
  bool operator()(const SharedThing& a, const sql::Thing& b) const { return less(*a, b); }
};
// The nearest records of one condition with their distances.
using KnnResultMap = std::map<SharedThing, sql::Number, ThingLess>;

// The candidates one brute-force condition has collected: the k wanted and
// the record ids by distance (numbers of any representation, by value),
// nearest first. Records tied at one distance are kept or dropped together,
// so more than k may be held.
struct KnnPriorityList {
  std::size_t k = 0;
  std::map<sql::Number, std::vector<SharedThing>> by_distance;
  std::set<SharedThing, ThingLess> held;

  // Whether a record at `d` may enter: fewer than k held, or nearer than
  // the farthest held. A record at the farthest distance does not enter a
  // full list.
  bool accepts(const sql::Number& d) const;
  // Adds the record unless it is held already, then drops the farthest
  // distance's records when at least k others remain without them.
  void add(const sql::Number& d, SharedThing rid);
  // The k nearest; of several at the boundary distance, the first ones in
  // the list's own order.
  KnnResultMap take_nearest() const;
};
// A list as its executor shares it with the conditions that fill it.
struct LockedKnnList {
  std::mutex mu;
  KnnPriorityList list;
};

// The fixed results of one table's brute-force conditions.
class TableKnnResults {
 public:
  static TableKnnResults with_capacity(std::size_t n);
  // Appends the map; an equal condition seen before now points at it.
  void insert_condition(SharedExpression cond, KnnResultMap map);
  // The results of the condition, or nullptr.
  const KnnResultMap* get(const sql::Expression& cond) const;
  // The map at a position of the list, or nullptr.
  const KnnResultMap* at(std::size_t position) const {
    return position < results_.size() ? &results_[position] : nullptr;
  }
  std::size_t maps() const { return results_.size(); }

 private:
  std::vector<KnnResultMap> results_;
  std::vector<std::pair<SharedExpression, std::size_t>> conditions_;
};

// Table name to its executor's results; read-only once built.
using KnnBruteForceResults = std::map<std::string, TableKnnResults, std::less<>>;

// One condition of an executor with the list it fills.
struct KnnCondition {
  SharedExpression cond;
  std::shared_ptr<LockedKnnList> list;
};
// An executor's results: each list read under its lock.
TableKnnResults build_table_results(const std::vector<KnnCondition>& conditions);

struct PlannerStage {
  // The pass whose rows reach the output.
  struct FinalPass {
    std::shared_ptr<const KnnBruteForceResults> results;
  };
  // A pass whose rows are dropped; the conditions collect candidates.
  struct CollectNearest {};
  // Turned into a FinalPass carrying the built results when handed out.
  struct BuildNearest {};
  std::variant<FinalPass, CollectNearest, BuildNearest> v;

  bool is_final() const { return std::holds_alternative<FinalPass>(v); }
};

// The stage stored in an iteration's context.
struct IterationStage {
  PlannerStage stage;
};

struct QueryExecutor;

// A nearest-neighbour condition met where no statement planned it (outside
// the WHERE clause of a statement over its table): it cannot be answered.
Error unanswered_nearest(const sql::Expression& e);

// Who answers an index-backed operator for the record under processing.
struct OperatorTarget {
  enum class Kind : std::uint8_t { PreMatched, Unavailable, Evaluate };
  Kind kind = Kind::Unavailable;
  // Evaluate only: the executor of the record's table and the record, held
  // by the planner of the context asked.
  QueryExecutor* executor = nullptr;
  const sql::Thing* rid = nullptr;
};

// What `search::highlight` asks: the marks around each match, the match
// reference as given, and whether partial matches are marked too.
struct HighlightParams {
  sql::Value prefix;
  sql::Value suffix;
  sql::Value reference;
  bool partial = false;
  // The statement's, for the highlight's own fast paths.
  FastPaths paths;
};

// The index executor of one table of a statement, as the layers below the
// planner see it; the planner's own executor implements it. The answers
// read only what planning prepared, so tasks of one query share it.
struct QueryExecutor {
  virtual ~QueryExecutor();

  virtual const std::string& table() const = 0;

  // Whether the record `doc` is answered for `e` by the index: already by
  // the iterator of that very condition (PreMatched), not at all
  // (Unavailable: no record id, or no executor for its table), or by the
  // executor's own test (Evaluate). The context's executor is taken when it
  // serves the record's table, else the planner's.
  static OperatorTarget operator_target(const ContextPtr& ctx, const sql::path_ops::Doc* doc,
                                        const sql::Expression& e);
  // The executor for table `tb` of the statement `ctx` evaluates in, taken
  // as operator_target takes it, without a handle: the planner that `ctx`
  // holds keeps it. Per record, a copy of the planner's own handle would
  // have every job of the pool count on one shared count.
  static QueryExecutor* of_table(const ContextPtr& ctx, std::string_view tb);
  // Whether access `iterator` was built for the condition `e`.
  virtual bool is_iterator_of(std::uint16_t iterator, const sql::Expression& e) const;

  // The MATCHES condition `e` for record `rid`, given both operand values.
  // NoIndexFoundForMatch when planning attached no full-text index to it;
  // the index's storage and analyzer errors unchanged.
  virtual Result<bool> matches(const ContextPtr& ctx, const Options& opt, const sql::Thing& rid,
                               const sql::Expression& e, const sql::Value& l, const sql::Value& r) const;
  // Whether `matches` answers `e` from the index alone, reading neither
  // operand value.
  virtual bool matches_by_index(const sql::Expression& e) const;
  // What `matches` gives for `e` and `rid` where matches_by_index holds for
  // `e`, without operand values; nothing where it does not. An executor
  // that finds `e`'s index once for both answers it here.
  virtual Result<std::optional<bool>> match_by_index(const ContextPtr& ctx, const Options& opt,
                                                     const sql::Thing& rid, const sql::Expression& e) const;
  // The nearest-neighbour condition `e` for record `rid` (the current
  // document `doc`). A condition a vector index answered holds for the
  // records its search found; one answered by brute force, in the final
  // pass, for the records its results hold, and while collecting, for every
  // record. A record whose vector or distance is unusable does not match.
  virtual Result<bool> knn(const ContextPtr& ctx, const Options& opt, const sql::Thing& rid,
                           const sql::path_ops::Doc& doc, const sql::Expression& e) const;
  // Offers record `rid` (the document `doc`) to every brute-force condition
  // of the executor, when it may be one of their candidates; run by the
  // collecting pass, not by the conditions themselves. Fails only with the
  // errors of evaluating which records may be candidates and the vectors'
  // paths.
  virtual Result<void> collect_nearest(const ContextPtr& ctx, const Options& opt, const sql::Thing& rid,
                                       const sql::path_ops::Doc& doc) const;
  // The search functions by match reference; NONE where the reference names
  // no condition, its index does not score or does not hold the record.
  virtual Result<sql::Value> score(const ContextPtr& ctx, const sql::Value& reference, const sql::Thing& rid,
                                   const sql::path_ops::RecordOrigin* origin) const;
  virtual Result<sql::Value> highlight(const ContextPtr& ctx, const sql::Thing& rid, const HighlightParams& p,
                                       const sql::Value& record) const;
  virtual Result<sql::Value> offsets(const ContextPtr& ctx, const sql::Thing& rid, const sql::Value& reference,
                                     bool partial, FastPaths paths) const;

 protected:
  QueryExecutor() = default;
  QueryExecutor(QueryExecutor&&) = default;
  QueryExecutor& operator=(QueryExecutor&&) = default;
};

struct QueryPlanner {
  QueryPlanner() = default;
  QueryPlanner(const QueryPlanner&) = delete;
  QueryPlanner& operator=(const QueryPlanner&) = delete;
  virtual ~QueryPlanner();

  // Raised while planning; never lowered.
  void require_distinct() { distinct_.store(true, std::memory_order_relaxed); }
  bool requires_distinct() const { return distinct_.load(std::memory_order_relaxed); }
  // Whether the index access `ir` of table `tb` delivers records in the
  // statement's ORDER.
  virtual bool is_ordered(std::string_view tb, std::uint16_t ir) const;
  // The executor planned for table `tb`; nullptr when there is none.
  virtual std::shared_ptr<QueryExecutor> executor(std::string_view tb) const;
  // The same, held by the planner, with no handle of its own to count.
  virtual QueryExecutor* find_executor(std::string_view tb) const;

  void set_stages(std::vector<PlannerStage> stages) { stages_ = std::move(stages); }
  // The next stage, each handed out once; none past the end.
  std::optional<PlannerStage> next_stage();
  // The results of every table executor's brute-force conditions.
  virtual KnnBruteForceResults build_nearest_results();
  // One per table scan chosen for a stated reason, in planning order.
  const std::vector<std::string>& fallback_reasons() const { return fallback_reasons_; }

 protected:
  void add_fallback_reason(std::string reason) { fallback_reasons_.push_back(std::move(reason)); }

 private:
  std::vector<std::string> fallback_reasons_;
  std::atomic<bool> distinct_{false};
  std::vector<PlannerStage> stages_;
  std::atomic<std::uint8_t> position_{0};
};

}  // namespace engine::ctx
