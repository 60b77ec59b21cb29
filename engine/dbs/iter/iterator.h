#pragma once
// The record source of one data statement. The statement adds its targets,
// then calls `output` once: the targets are collected one record at a time,
// each record goes through the document pipeline, and the outcomes land in
// the results collector, which is post-processed into the statement's array.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/dbs/iter/held_rows.h"
#include "engine/dbs/results/results.h"
#include "engine/dbs/rows.h"
#include "engine/kvs/kv.h"
#include "engine/sql/boxed.h"
#include "engine/sql/value.h"

namespace engine::doc {
class StatementRef;
struct ProcessedRecord;
struct Outcome;
}  // namespace engine::doc

namespace engine::idx::planner {
class QueryExecutor;
}

namespace engine::dbs::iter {

using doc::StatementRef;

// One target. The order of the kinds is their number.
struct Iterable {
  struct Value {
    sql::Value v;
    // A mock target (`v` holds the sql::Mock) whose records are made one at
    // a time as the iteration reaches them, so that a mock of millions
    // holds no list of them. Anything that needs the list expands it.
    bool mock = false;
  };
  // Processed without reading what is stored first.
  struct Defer {
    sql::Thing id;
  };
  // One new record of the table, its id made by the pipeline.
  struct Yield {
    std::string tb;
  };
  struct Thing {
    sql::Thing id;
  };
  struct Edges {
    sql::Edges e;
  };
  struct Table {
    std::string tb;
    bool keys_only = false;
  };
  struct Range {
    std::string tb;
    sql::IdRange range;
    bool keys_only = false;
  };
  struct Mergeable {
    sql::Thing id;
    sql::Value data;
  };
  struct Relatable {
    sql::Thing from;
    sql::Thing edge;
    sql::Thing to;
    std::optional<sql::Value> data;
  };
  // One planned index access `ir` of the table's query executor `exe`,
  // which holds its iterators.
  struct Index {
    std::string tb;
    std::uint16_t ir = 0;
    std::shared_ptr<const idx::planner::QueryExecutor> exe;
  };
  std::variant<Value, Defer, Yield, Thing, Edges, Table, Range, Mergeable, Relatable, Index> v;

  // "Iterate Value", "Iterate Table Keys", ...
  std::string_view operation() const;
};

// What runs the statement's flow for one record. The pipeline's entry by
// default; a test may put its own in.
using RecordFlow = doc::Outcome (*)(const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm,
                                    doc::ProcessedRecord rec);

class Iterator {
 public:
  Iterator();
  // Its collector may hold a thread or temporary files: moved, not copied.
  Iterator(const Iterator&) = delete;
  Iterator& operator=(const Iterator&) = delete;
  Iterator(Iterator&&) noexcept;
  Iterator& operator=(Iterator&&) noexcept;
  ~Iterator();

  // Appends one target.
  void add_target(Iterable it);
  // Turns one evaluated target value into targets by the statement's kind
  // (CREATE, UPSERT, UPDATE, DELETE). `InvalidStatementTarget` carrying
  // the value's text for a value the statement cannot run over; the
  // statement puts its own kind of error in its place.
  Result<void> add_targets(const StatementRef& stm, sql::Value target);
  // The per-kind steps of add_targets, also used by SELECT's own rules.
  // A record id becomes `Defer` for CREATE and UPSERT without WHERE, else
  // `Thing`; a range-valued id becomes a `Range`.
  Result<void> add_thing_target(const StatementRef& stm, sql::Thing id);
  Result<void> add_object_target(const StatementRef& stm, const sql::Object& o);
  Result<void> add_table_target(const StatementRef& stm, std::string tb);
  Result<void> add_mock_target(const StatementRef& stm, const sql::Mock& m);
  Result<void> add_edges_target(const StatementRef& stm, sql::Edges e);
  Result<void> add_range_target(const StatementRef& stm, std::string tb, sql::IdRange r, bool keys_only);

  // Processed only when no record of the main pass got past the WHERE
  // check, whatever the rows.
  void set_fallback(Iterable it) { fallback_ = std::move(it); }
  // The planner the statement made for itself. Only its stages run before
  // the main pass: a planner the context holds otherwise belongs to an
  // outer statement, whose own iteration runs them.
  void set_planner(std::shared_ptr<ctx::QueryPlanner> p) { planner_ = std::move(p); }
  // What the pass collecting nearest-neighbour candidates reads, where it is
  // not the targets themselves: the whole tables of record-id targets.
  void set_collect_targets(std::vector<Iterable> its) { collect_ = std::move(its); }

  // LIMIT of a SELECT, evaluated once and kept; none without the clause.
  Result<std::optional<std::uint32_t>> evaluate_limit(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                                      const StatementRef& stm);
  // Runs every target and returns the rows as one array.
  Result<sql::Value> output(const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm);
  // The rows of a SELECT go to `sink` instead (rows.h), and output answers
  // NONE: each as it is made where no clause needs them all first (no
  // SPLIT, GROUP, ORDER or TEMPFILES), START and LIMIT counted as they
  // come; else once they are all there, each leaving the list as it goes.
  // Each row's FETCH is made as it goes; where an order holds the rows,
  // as each is made (of each only its order's fields and what the sink
  // made of it are held).
  void set_sink(const RowSink* sink) { sink_ = sink; }

  // ---- the steps below output, for the collection
  // Every target through the pipeline: in order on this thread, or by the
  // worker pool's stages: for a PARALLEL statement in any order, for a long
  // scan of a SELECT free of effects in scan order.
  Result<void> iterate(const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm);
  // One record through the statement's flow, its outcome to `result`.
  void process_record(const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm,
                      doc::ProcessedRecord rec);
  // One record outcome: dropped (`Ignore`), recorded as the error, or
  // pushed; raises the cancellation flag on an error and at the early stop.
  // A matched record counts against the fallback whichever it is.
  // `key`, where given, holds the row's order operands, taken out of its
  // pair by HeldRows::split.
  void result(const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm, doc::Outcome record,
              sql::Value* key = nullptr);
  // A record the WHERE dropped before it was read: an outcome ignored.
  void dropped(std::uint64_t n = 1) { outcomes_ += n; }
  // Where an ordered SELECT's rows are held finished beside their order
  // operands (see finish), what holds them; else none.
  const HeldRows* held() const { return held_ ? &*held_ : nullptr; }
  HeldRows* held() { return held_ ? &*held_ : nullptr; }

  const std::vector<Iterable>& entries() const { return entries_; }
  // Replaces each mock not yet expanded by its record targets. Ends with the
  // stop's error when `watch` times out or is cancelled, and with the memory
  // error when the list would pass the query's ceiling.
  Result<void> expand_mocks(const ctx::Context* watch);
  // The table of a mock not yet expanded, else nullptr.
  static const std::string* pending_mock_table(const Iterable& it);
  const std::optional<Iterable>& fallback() const { return fallback_; }
  std::optional<std::uint32_t> limit() const { return limit_; }
  std::optional<std::uint32_t> start() const { return start_; }
  std::optional<std::uint64_t> early_stop() const { return early_stop_; }
  std::uint64_t outcomes() const { return outcomes_; }
  const results::Results& results() const { return results_; }

  void set_flow(RecordFlow f) { flow_ = f; }
  RecordFlow flow() const { return flow_; }

  // Whether rows going to the sink as they are made are finished (their
  // FETCH made, the sink's shape applied) where they are made, by
  // process_record or a worker of the pool, rather than on this thread as
  // they are handed on. Not with START: the rows it skips are not fetched.
  bool finishes_where_made() const { return finish_where_made_; }
  // A row's FETCH and the sink's shape, with the given context; safe to
  // call from several threads at once.
  Result<sql::Value> finish(const ctx::ContextPtr& ctx, const ctx::Options& opt, sql::Value row) const;

 private:
  // A row's FETCH and the sink's shape.
  Result<sql::Value> finish_row(const ctx::ContextPtr& ctx, const ctx::Options& opt, sql::Value row) const;
  // The planner's stages before the main pass: each collecting stage runs
  // a pass over a copy of the targets whose rows are dropped; the last
  // stage stays in the iteration context for the main pass.
  Result<void> run_stages(ctx::ContextPtr& ictx, const ctx::Options& opt, const StatementRef& stm);
  // Whether every record of a keys-only target gives the same row, which
  // only counts: a SELECT of bare count() fields with GROUP ALL and no
  // SPLIT, run by the pipeline with no permission to check.
  // One mock's records through `c`, made as they are reached.
  template <class Collector>
  Result<void> gather_mock(Collector& c, const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm,
                           const sql::Mock& m);
  Result<bool> counts_alike(const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm) const;
  // The keys of one such target: the first record through the pipeline,
  // the others counted as more of its row.
  Result<void> count_keys(const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm,
                          const Iterable& it, kvs::Range range);
  // The FETCH paths of the SELECT, made once, into fetch_.
  Result<void> prepare_fetch(const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm);
  // One row on its way to the sink: finished here unless its maker
  // finished it, then handed on.
  Result<void> hand_on(sql::Value row);
  // A row made while the rows go out as they come: dropped before START,
  // handed on up to LIMIT.
  Result<void> pass_on(sql::Value row);

  std::vector<Iterable> entries_;
  results::Results results_;
  std::optional<Iterable> fallback_;
  std::shared_ptr<ctx::QueryPlanner> planner_;
  std::optional<std::vector<Iterable>> collect_;
  std::optional<Error> error_;
  std::optional<std::uint32_t> limit_;
  std::optional<std::uint32_t> start_;
  std::optional<std::uint64_t> early_stop_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  std::uint64_t outcomes_ = 0;
  // A record of a pass got past the WHERE check.
  bool matched_ = false;
  // Whether a CREATE or an UPSERT without WHERE: record ids are deferred.
  bool defers_ = false;
  RecordFlow flow_;
  const RowSink* sink_ = nullptr;
  // The rows go to the sink as they are made, not once all are there.
  bool stream_now_ = false;
  bool finish_where_made_ = false;
  // An ordered SELECT's rows held finished beside their order operands.
  std::optional<HeldRows> held_;
  // Rows made so far while they go out as they come.
  std::uint64_t passed_ = 0;
  // What hand_on reads the FETCH paths with: the statement's context and
  // options, and the paths.
  ctx::ContextPtr fetch_ctx_;
  std::optional<ctx::Options> fetch_opt_;
  std::vector<sql::Idiom> fetch_;
};

}  // namespace engine::dbs::iter
