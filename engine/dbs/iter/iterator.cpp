/*
 * Turns a statement's targets into a list of iterables, runs the document pipeline over the
 * records they stand for, and builds the statement's value from the outcomes. The add methods fill
 * entries_ first; output then evaluates LIMIT and START, has iterate drive the entries, and
 * applies split, group, order, limit and fetch in that order. Outcomes reach result, which routes
 * a row to held_, to the sink or to results_, and raises cancel_ on an error or an early stop. An
 * error is parked in error_ and only becomes the statement's failure once iterate has returned.
 */
#include "engine/dbs/iter/iterator.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "engine/ctx/planner.h"
#include "engine/dbs/iter/distinct.h"
#include "engine/dbs/iter/ordered_limit.h"
#include "engine/dbs/iter/parallel.h"
#include "engine/dbs/iter/processor.h"
#include "engine/dbs/results/explain.h"
#include "engine/dbs/results/memory_ordered.h"
#include "engine/dbs/results/order.h"
#include "engine/doc/document.h"
#include "engine/doc/process.h"
#include "engine/eval/clauses.h"
#include "engine/eval/compute.h"
#include "engine/eval/effects.h"
#include "engine/eval/fetch.h"
#include "engine/eval/path_env.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/memory.h"
#include "engine/sql/path_ops.h"
#include "engine/sql/stack.h"
#include "engine/sql/statement/data.h"
#include "engine/sql/value_ops.h"
#include "engine/sql/payload.h"

namespace engine::dbs::iter {

namespace {

using sql::Value;

// CREATE, and UPSERT without WHERE, process a record id without reading it.
bool defers(const StatementRef& stm) {
  // An UPSERT with a WHERE has to read records to test them, so it does not defer. Mocks take the
  // same answer through defers_.
  if (stm.kind() == doc::StatementKind::Create) return true;
  const auto* u = stm.get_if<sql::UpsertStatement>();
  return u != nullptr && !u->cond;
}

// SELECT, CREATE, UPSERT, UPDATE, RELATE, DELETE and INSERT with PARALLEL.
bool runs_in_parallel(const StatementRef& stm) {
  return std::visit(
      [](const auto* s) {
        // Statement types without a parallel member still compile here and simply answer false.
        if constexpr (requires { s->parallel; }) return s->parallel;
        else return false;
      },
      stm.target());
}

// Asked first, inline, so that a point read pays nothing for the scan order.
bool starts_with_scan(const std::vector<Iterable>& entries) {
  return !entries.empty() && (std::holds_alternative<Iterable::Table>(entries.front().v) ||
                              std::holds_alternative<Iterable::Range>(entries.front().v));
}

bool is_keys_only(const Iterable& it) {
  if (const auto* t = std::get_if<Iterable::Table>(&it.v)) return t->keys_only;
  if (const auto* r = std::get_if<Iterable::Range>(&it.v)) return r->keys_only;
  return false;
}

// A field of nothing but `count()`, named or not.
bool is_bare_count(const sql::Field& f) {
  const auto* s = std::get_if<sql::Field::Single>(&f.v);
  const sql::Function* fn = s ? s->expr.get_if<sql::Function>() : nullptr;
  const auto* n = fn ? std::get_if<sql::Function::Normal>(&fn->v) : nullptr;
  return n != nullptr && n->name == "count" && n->args.empty();
}

// Every item of an ORDER BY list starts at a field of the row.
bool orders_from_fields(const sql::Ordering& order) {
  const auto* list = std::get_if<sql::OrderList>(&order.v);
  return list != nullptr && std::ranges::all_of(list->orders, [](const sql::Order& o) {
           return !o.value.parts.empty() && std::holds_alternative<sql::Part::Field>(o.value.parts.front().v);
         });
}

Error invalid_target(const Value& v) { return err::InvalidStatementTarget(v); }

// START or LIMIT: a whole number of integer representation in 0..2^32-1.
template <class Invalid>
Result<std::uint32_t> clause_count(const Value& v, Invalid invalid) {
  // 4294967295 is the largest count taken; 4294967296 fails with its own digits in the error,
  // while -1, a non-integer number or a text falls through to the last line and is quoted as
  // written.
  if (const sql::Number* n = v.get_if<sql::Number>(); n && n->is_int() && n->as_int() >= 0) {
    if (n->as_int() > 0xFFFFFFFFll) return fail(invalid(std::to_string(n->as_int())));
    return static_cast<std::uint32_t>(n->as_int());
  }
  return fail(invalid(sql::RawText{v}));
}

}  // namespace

std::string_view Iterable::operation() const {
  // Indexed by the variant's position, so the names must stand in the order of the alternatives of
  // Iterable's v. The keys-only scans are told apart before the lookup, because they share an
  // alternative with the full scans.
  static constexpr std::string_view kNames[] = {"Iterate Value", "Iterate Defer", "Iterate Yield", "Iterate Thing",
                                                "Iterate Edges", "Iterate Table", "Iterate Range",
                                                "Iterate Mergeable", "Iterate Relatable", "Iterate Index"};
  if (const auto* t = std::get_if<Table>(&v); t && t->keys_only) return "Iterate Table Keys";
  if (const auto* r = std::get_if<Range>(&v); r && r->keys_only) return "Iterate Range Keys";
  return kNames[v.index()];
}

// The default flow is doc::process, and iterate and counts_alike compare flow_ with it: a replaced
// flow gets no counting of bare keys, and Prefilter::make is told of it.
Iterator::Iterator() : cancel_(std::make_shared<std::atomic<bool>>(false)), flow_(&doc::process) {}
Iterator::Iterator(Iterator&&) noexcept = default;
Iterator& Iterator::operator=(Iterator&&) noexcept = default;
Iterator::~Iterator() = default;

void Iterator::add_target(Iterable it) { entries_.push_back(std::move(it)); }

Result<void> Iterator::add_thing_target(const StatementRef& stm, sql::Thing id) {
  // An id that is itself a range becomes a scan over the table. Only the table name is moved out
  // of the id here, so the range that r points to is still whole when it is copied.
  if (const auto* r = std::get_if<sql::Box<sql::IdRange>>(&id.id.v))
    return add_range_target(stm, std::move(id.tb), **r, false);
  if (defers(stm))
    add_target(Iterable{Iterable::Defer{std::move(id)}});
  else
    add_target(Iterable{Iterable::Thing{std::move(id)}});
  return {};
}

Result<void> Iterator::add_object_target(const StatementRef& stm, const sql::Object& o) {
  std::optional<sql::Thing> id = o.rid();
  if (!id) return fail(invalid_target(Value(o)));
  return add_thing_target(stm, std::move(*id));
}

Result<void> Iterator::add_table_target(const StatementRef& stm, std::string tb) {
  if (defers(stm)) {
    add_target(Iterable{Iterable::Yield{std::move(tb)}});
    return {};
  }
  // An UPSERT reaching this point has a WHERE. Should no record match, output runs this Yield in
  // place of the scan. The table name is copied here because the next line moves it away.
  if (stm.kind() == doc::StatementKind::Upsert) fallback_ = Iterable{Iterable::Yield{tb}};
  add_target(Iterable{Iterable::Table{std::move(tb), false}});
  return {};
}

Result<void> Iterator::add_mock_target(const StatementRef& stm, const sql::Mock& m) {
  defers_ = defers(stm);
  // The mock is stored unexpanded, so a large one takes a single entry until expand_mocks lists
  // its records or gather_mock walks them one at a time. Whether its records are deferred is kept
  // in defers_, since the entry itself does not say.
  add_target(Iterable{Iterable::Value{sql::Value(m), true}});
  return {};
}

// Null for anything but an unexpanded mock. The name returned points into the iterable and lives
// no longer than it does.
const std::string* Iterator::pending_mock_table(const Iterable& it) {
  const auto* v = std::get_if<Iterable::Value>(&it.v);
  if (v == nullptr || !v->mock) return nullptr;
  const sql::Mock& m = v->v.get<sql::Mock>();
  if (const auto* c = std::get_if<sql::Mock::Count>(&m.v)) return &c->tb;
  return &std::get<sql::Mock::Range>(m.v).tb;
}

namespace {

// The records of a mock in order, one call at a time; false once done.
class MockIds {
 public:
  // Keeps a reference to the mock, which must stay in place until the walk ends. A range whose
  // first number is above its last starts with more_ false and yields nothing.
  explicit MockIds(const sql::Mock& m) : m_(m) {
    if (const auto* c = std::get_if<sql::Mock::Count>(&m.v)) {
      left_ = c->count;
    } else {
      const auto& r = std::get<sql::Mock::Range>(m.v);
      next_ = r.first;
      more_ = r.first <= r.last;
    }
  }
  // How many records the mock makes, for the memory check.
  std::uint64_t size() const {
    if (const auto* c = std::get_if<sql::Mock::Count>(&m_.v)) return c->count;
    const auto& r = std::get<sql::Mock::Range>(m_.v);
    if (r.first > r.last) return 0;
    // Both ends are included: 3 to 7 makes 7 - 3 + 1 = 5 records. A range over all 64-bit values
    // would wrap to 0 with the + 1, so it is reported as UINT64_MAX instead.
    return r.last - r.first == UINT64_MAX ? UINT64_MAX : r.last - r.first + 1;
  }
  std::optional<sql::Thing> next() {
    if (const auto* c = std::get_if<sql::Mock::Count>(&m_.v)) {
      if (left_ == 0) return std::nullopt;
      --left_;
      return sql::Thing{c->tb, sql::Id(sql::value_ops::random_id())};
    }
    if (!more_) return std::nullopt;
    const auto& r = std::get<sql::Mock::Range>(m_.v);
    const std::uint64_t i = next_;
    // The end is tested before next_ is raised, so a range ending at UINT64_MAX finishes rather
    // than wrapping round to 0 and starting again.
    if (i == r.last) more_ = false;
    else ++next_;
    return sql::Thing{r.tb, sql::Id(static_cast<std::int64_t>(i))};
  }

 private:
  const sql::Mock& m_;
  std::uint64_t left_ = 0;
  std::uint64_t next_ = 0;
  bool more_ = false;
};

}  // namespace

// Replaces each pending mock in entries_ by one target per record, keeping the place it had among
// the other entries. Needed where the whole list must exist up front: for EXPLAIN and for a run
// with PARALLEL. Without a mock the list is left untouched.
Result<void> Iterator::expand_mocks(const ctx::Context* watch) {
  if (std::ranges::none_of(entries_, [](const Iterable& e) { return pending_mock_table(e) != nullptr; })) return {};
  std::vector<Iterable> out;
  std::uint64_t total = 0;
  for (const Iterable& e : entries_) total += pending_mock_table(e) ? 0 : 1;
  for (const Iterable& e : entries_) {
    if (!pending_mock_table(e)) continue;
    const std::uint64_t n = MockIds(std::get<Iterable::Value>(e.v).v.get<sql::Mock>()).size();
    // The sum sticks at UINT64_MAX instead of wrapping, as does the multiplication below, so that
    // a huge mock cannot look small to the memory check. The check has to come before the reserve,
    // which would otherwise ask for the whole block first.
    total = n > UINT64_MAX - total ? UINT64_MAX : total + n;
  }
  const std::uint64_t each = sizeof(Iterable);
  TRY(sql::memory::check(total > UINT64_MAX / each ? UINT64_MAX : total * each, "a list of targets"));
  out.reserve(static_cast<std::size_t>(total));
  ctx::StopCheck stop(watch);
  for (Iterable& e : entries_) {
    if (!pending_mock_table(e)) {
      out.push_back(std::move(e));
      continue;
    }
    // The ids are read out of the mock still standing in entries_, which is why the new list is
    // built beside it and only swapped in after the loop.
    MockIds ids(std::get<Iterable::Value>(e.v).v.get<sql::Mock>());
    while (std::optional<sql::Thing> id = ids.next()) {
      if (stop()) return fail(stop.error());
      if (defers_) out.push_back(Iterable{Iterable::Defer{std::move(*id)}});
      else out.push_back(Iterable{Iterable::Thing{std::move(*id)}});
    }
  }
  entries_ = std::move(out);
  return {};
}

template <class Collector>
Result<void> Iterator::gather_mock(Collector& c, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                   const StatementRef&, const sql::Mock& m) {
  MockIds ids(m);
  // Walks a mock without listing it: each record is made, gathered and dropped before the next. A
  // stop ends the walk without an error, since output decides afterwards whether the reason fails
  // the statement.
  while (std::optional<sql::Thing> id = ids.next()) {
    // Asked on every record: a stop must not wait for millions of empty turns.
    if (ctx->done() != ctx::Done::None) return {};
    Iterable it = defers_ ? Iterable{Iterable::Defer{std::move(*id)}} : Iterable{Iterable::Thing{std::move(*id)}};
    TRY(processor::gather(c, ctx, opt, std::move(it)));
  }
  return {};
}

Result<void> Iterator::add_edges_target(const StatementRef& stm, sql::Edges e) {
  if (stm.kind() == doc::StatementKind::Create) return fail(invalid_target(Value(std::move(e))));
  add_target(Iterable{Iterable::Edges{std::move(e)}});
  return {};
}

Result<void> Iterator::add_range_target(const StatementRef& stm, std::string tb, sql::IdRange r, bool keys_only) {
  // CREATE needs records it can make, and a range names none. The error is given the table and
  // range put back together as one record id.
  if (stm.kind() == doc::StatementKind::Create)
    return fail(err::InvalidStatementTarget(sql::Thing{std::move(tb), sql::Id(std::move(r))}));
  add_target(Iterable{Iterable::Range{std::move(tb), std::move(r), keys_only}});
  return {};
}

Result<void> Iterator::add_targets(const StatementRef& stm, Value target) {
  auto single = [&](Value& v) -> Result<void> {
    if (auto* o = v.get_if<sql::Object>()) return add_object_target(stm, *o);
    if (auto* t = v.get_if<sql::Thing>()) return add_thing_target(stm, std::move(*t));
    if (auto* t = v.get_if<sql::Table>()) return add_table_target(stm, std::move(t->name));
    if (auto* m = v.get_if<sql::Mock>()) return add_mock_target(stm, *m);
    if (auto* e = v.get_if<sql::Edges>()) return add_edges_target(stm, std::move(*e));
    return fail(invalid_target(v));
  };
  // Only one level of array is opened: the lambda has no case for an array, so an array inside the
  // array is an invalid target. The first bad element ends the loop, with the targets before it
  // already added.
  if (auto* a = target.get_if<sql::Array>()) {
    for (Value& v : *a) TRY(single(v));
    return {};
  }
  return single(target);
}

Result<std::optional<std::uint32_t>> Iterator::evaluate_limit(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                                              const StatementRef& stm) {
  // The evaluated limit is kept, so its expression is computed once however often this is called.
  // A statement without LIMIT gives an empty optional, not an error, and limit_ stays empty.
  if (limit_) return limit_;
  const auto* s = stm.get_if<sql::SelectStatement>();
  if (s == nullptr || !s->limit) return std::optional<std::uint32_t>();
  Value v = TRY(eval::compute_catch_return(s->limit->v, ctx, opt, nullptr));
  limit_ = TRY(clause_count(v, [](err::Excerpt t) { return err::InvalidLimit(std::move(t)); }));
  return limit_;
}

Result<Value> Iterator::output(const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm) {
  // The iteration runs under a child context whose cancellation flag is cancel_, so an early stop
  // ends the reading alone. Later steps such as sorting, splitting and fetching take the caller's
  // ctx; given ictx, they would find it already stopped after a satisfied LIMIT.
  ctx::Context child = ctx::Context::child(ctx);
  cancel_ = child.cancellation();
  ctx::ContextPtr ictx = ctx::Context::freeze(std::move(child));
  const auto* select = stm.get_if<sql::SelectStatement>();

  TRY(evaluate_limit(ictx, opt, stm));
  if (select && select->start) {
    Value v = TRY(eval::compute_catch_return(select->start->v, ictx, opt, nullptr));
    start_ = TRY(clause_count(v, [](err::Excerpt t) { return err::InvalidStart(std::move(t)); }));
  }
  results_ = TRY(results::Results::prepare(ctx, stm, opt.fast_paths));
  // Done before the plan is made, because the explanation is built from entries_ and would
  // otherwise show a mock as one value rather than as its records.
  if (select && select->explain) TRY(expand_mocks(ictx.get()));
  std::optional<results::Explanation> plan = results::Explanation::make(stm, entries_, results_, ctx->query_planner().get());
  // Plain EXPLAIN reads no record.
  if (plan && !plan->full()) return std::move(*plan).into_value();
  if (select && !plan && (sink_ || select->fetch)) {
    TRY(prepare_fetch(ctx, opt, stm));
    const bool as_made = !select->split && !select->group && !select->order && results_.kind() == results::Kind::Memory;
    // With a sink, and nothing that needs all the rows together, result passes each row on at once
    // through pass_on and results_ stays empty.
    stream_now_ = sink_ && as_made;
    // Each row's FETCH (and shape) where the row is made, so that it runs
    // side by side on the pool; not where START or LIMIT drop rows, which
    // must be neither fetched nor fail, nor where a later row's effects
    // could change what an earlier row's FETCH reads.
    const bool on_workers =
        opt.fast_paths.on(ctx::FastPath::FetchOnWorkers) && opt.fast_paths.on(ctx::FastPath::SinkOnWorkers);
    finish_where_made_ = as_made && !start_ && !limit_ && eval::effect_free(*select) && on_workers;
    // An ordered SELECT whose rows are finished as they are made holds, of
    // each row, what its order reads and what the sink made of it, not the
    // row: the whole rows would be held until the last is made. Not where
    // START or LIMIT drop rows, nor where FETCH could read a later row's
    // effects, nor where an order starts other than at a field.
    const bool keyed = on_workers && sink_ && select->order && !select->split && !select->group &&
                       results_.kind() == results::Kind::MemoryOrdered && !start_ && !limit_ &&
                       eval::effect_free(*select) && orders_from_fields(*select->order);
    if (keyed) {
      // orders_from_fields has made sure that the ordering is a list and that each item begins
      // with a field, which both this std::get and HeldRows::operands rely on. HeldRows keeps a
      // pointer to the list, so the statement must outlive it.
      held_.emplace(std::get<sql::OrderList>(select->order->v), opt.fast_paths);
      finish_where_made_ = true;
    }
  }

  // Past the deadline or a memory ceiling what was collected is not sorted,
  // grouped or fetched: the statement fails anyway. A raised flag is left
  // to the caller: an outer iteration raises it at its own early stop.
  auto stopped = [&]() -> Result<void> {
    const ctx::Done d = ctx->done();
    if (d == ctx::Done::None || d == ctx::Done::Cancelled) return {};
    return fail(ctx::stop_error(d));
  };
  TRY(run_stages(ictx, opt, stm));
  TRY(iterate(ictx, opt, stm));
  // error_ is emptied as it is read. It is looked at before the deadline, so a record's own error
  // wins over a stop that came about later.
  if (error_) return fail(*std::exchange(error_, std::nullopt));
  TRY(stopped());
  // A matched record whose output is hidden or RETURN NONE still counts.
  if (!matched_ && fallback_) {
    // Nothing matched an UPSERT with a WHERE, so its parked Yield becomes the only entry and goes
    // through the same iteration. fallback_ is emptied with it, so it runs once.
    entries_.clear();
    entries_.push_back(*std::exchange(fallback_, std::nullopt));
    TRY(iterate(ictx, opt, stm));
    // An error of the fallback record is the statement's too.
    if (error_) return fail(*std::exchange(error_, std::nullopt));
  }
  TRY(stopped());
  // The sink already has the rows, so there is nothing to return and no later stage to run.
  if (stream_now_) return Value();
  if (held_) {
    TRY(held_->hand_on(ctx, [&](Value row) { return hand_on(std::move(row)); }));
    return Value();
  }

  if (select && select->split) {
    eval::ContextPathEnv env(ctx, opt);
    // Each path splits the rows the path before it left, so the counts multiply: a row with a =
    // [1, 2] and b = [3, 4] split on a and b becomes 2 rows, then 4. An empty array leaves no row
    // at all, and a value that is no array leaves its row as one.
    for (const sql::Split& sp : select->split->splits) {
      std::vector<Value> rows = TRY(results_.take_pushed());
      for (Value& row : rows) {
        Value at = sql::path_ops::pick(row, sp.path.parts);
        if (auto* a = at.get_if<sql::Array>()) {
          for (Value& e : *a) {
            Value copy = row;
            TRY(sql::path_ops::set(copy, env, sp.path.parts, std::move(e)));
            TRY(results_.push(ctx, opt, stm, std::move(copy)));
          }
        } else {
          TRY(sql::path_ops::set(row, env, sp.path.parts, std::move(at)));
          TRY(results_.push(ctx, opt, stm, std::move(row)));
        }
      }
    }
  }
  TRY(results_.group_output(ctx, opt, stm));
  TRY(stopped());
  if (select && select->order) TRY(results_.sort(&*select->order, ctx.get()));
  // The cut has to follow the sort, or it would keep the first rows read instead of the first in
  // order. It comes before the sink and FETCH below, so dropped rows are neither shaped nor
  // fetched.
  TRY(results_.start_limit(start_, limit_));
  if (plan) {
    plan->add_fetch(results_.len());
    return std::move(*plan).into_value();
  }
  if (sink_ && select) {
    // Each row leaves the list as it goes, so that the list shrinks as what
    // the sink makes of it grows: a window at a time finished side by side
    // on the pool, then taken in order.
    constexpr std::size_t kWindow = 1024, kStep = 32;
    std::vector<Value> rows = TRY(results_.take());
    std::vector<Result<Value>> done;
    // 2500 rows go in windows of 1024, 1024 and 452. Each call of the lambda touches only its own
    // slot of done and of rows, so the workers need no lock, and the sink still receives the rows
    // in order from this thread.
    for (std::size_t from = 0; from < rows.size(); from += kWindow) {
      done.clear();
      done.resize(std::min(kWindow, rows.size() - from));
      const auto one = [&](std::size_t i) {
        done[i] = finish(fetch_ctx_, *fetch_opt_, std::exchange(rows[from + i], Value()));
      };
      if (opt.fast_paths.on(ctx::FastPath::SinkOnWorkers)) parallel::for_each_index(*fetch_ctx_, done.size(), kStep, one);
      else for (std::size_t i = 0; i < done.size(); ++i) one(i);
      for (Result<Value>& row : done) {
        TRY(sink_->take(TRY(std::move(row))));
        row = Value();
      }
    }
    return Value();
  }
  // Reached only without a sink. Rows finished where they were made have been fetched in
  // process_record already and must not be fetched a second time.
  if (select && select->fetch && !finish_where_made_) {
    // Path by path, each over every row side by side on the pool; the
    // first failing row of the first failing path is the error.
    for (const sql::Idiom& p : fetch_) {
      std::vector<Value> rows = TRY(results_.take());
      std::vector<std::optional<Error>> failed(rows.size());
      const auto one = [&](std::size_t i) {
        eval::ContextPathEnv env(ctx, opt);
        if (auto r = sql::deep([&] { return eval::fetch(env, ctx, opt, rows[i], p.parts); }); !r)
          failed[i] = std::move(r.error());
      };
      if (opt.fast_paths.on(ctx::FastPath::FetchOnWorkers)) parallel::for_each_index(*ctx, rows.size(), 64, one);
      else for (std::size_t i = 0; i < rows.size(); ++i) one(i);
      // Scanned by row index after all rows of the path have run, so the error reported does not
      // depend on which worker failed first.
      for (std::optional<Error>& e : failed)
        if (e) return fail(std::move(*e));
      results_ = results::Results::memory(std::move(rows));
    }
  }
  return Value(sql::Array(TRY(results_.take())));
}

Result<void> Iterator::iterate(const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm) {
  const std::shared_ptr<ctx::QueryPlanner>& planner = planner_;
  if (limit_) {
    const auto* s = stm.get_if<sql::SelectStatement>();
    // START 10 LIMIT 5 can stop after 15 rows, as the first ten are read and then dropped. The sum
    // is made in 64 bits because two 32-bit counts can overflow 32. Grouping needs every record
    // and an ordinary ORDER BY every row, so neither sets it here.
    if (s && !s->group && !s->order) early_stop_ = std::uint64_t{start_.value_or(0)} + *limit_;
    // With ORDER, only a single index access that delivers rows in that
    // order can stop early.
    if (s && !s->group && s->order && planner && entries_.size() == 1) {
      if (const auto* ix = std::get_if<Iterable::Index>(&entries_.front().v); ix && planner->is_ordered(ix->tb, ix->ir))
        early_stop_ = std::uint64_t{start_.value_or(0)} + *limit_;
    }
  }
  const ctx::Options o = TRY(opt.dive_by(4));
  const bool distinct = planner && planner->requires_distinct();
  // Takes the entries out of the iterator, so entries_ is empty from here on and a second call
  // works only on what was added since, as the fallback does.
  std::vector<Iterable> entries = std::exchange(entries_, {});
  if (!distinct && !entries.empty() && o.fast_paths.on(ctx::FastPath::CountedKeys) &&
      std::ranges::all_of(entries, is_keys_only) && TRY(counts_alike(ctx, o, stm))) {
    for (const Iterable& it : entries) {
      if (ctx->done() != ctx::Done::None) return {};
      auto tx = TRY(ctx->tx());
      kvs::Range r = *TRY(processor::keys_only_range(*tx, o, it));
      TRY(count_keys(ctx, o, stm, it, std::move(r)));
    }
    return {};
  }
  // Ranked before they are read, or before their other fields are made,
  // sequentially: only the rows the limit keeps are made whole.
  if (o.fast_paths.on(ctx::FastPath::RankedOrder))
    if (auto ranked = ordered_limit::plan(ctx, o, stm, entries, *this))
      return ordered_limit::run(*this, ctx, o, stm, std::move(entries), *ranked, distinct);
  // Left out when records must be distinct: DistinctCollector takes no prefilter, and the parallel
  // run is given none either.
  std::shared_ptr<const Prefilter> pre = distinct ? nullptr : Prefilter::make(stm, o, flow_ != &doc::process);
  if (runs_in_parallel(stm) && !parallel::must_run_sequentially(*ctx)) {
    // expand_mocks works on entries_, so the list is put back for the call and taken out again for
    // the parallel run.
    entries_ = std::move(entries);
    TRY(expand_mocks(ctx.get()));
    entries = std::exchange(entries_, {});
    return parallel::run(*this, ctx, o, stm, std::move(entries), flow_, cancel_,
                         distinct ? std::make_shared<SharedDistinct>() : nullptr, std::move(pre));
  }
  if (!distinct && starts_with_scan(entries) && TRY(parallel::may_run_in_scan_order(*ctx, o, stm, entries, flow_)))
    return parallel::run(*this, ctx, o, stm, std::move(entries), flow_, cancel_, nullptr, std::move(pre),
                         parallel::Order::Scan);
  // One set for all entries, since a record reached through two overlapping indexes shows up under
  // different entries. The collectors are made anew for each entry but refer to the same set.
  std::optional<Distinct> seen;
  if (distinct) seen.emplace();
  for (Iterable& it : entries) {
    const sql::Mock* mock = pending_mock_table(it) ? &std::get<Iterable::Value>(it.v).v.get<sql::Mock>() : nullptr;
    if (seen) {
      DistinctCollector c(ctx, o, TRY(ctx->tx()), stm, *this, *seen);
      if (mock) TRY(gather_mock(c, ctx, o, stm, *mock));
      else TRY(processor::gather(c, ctx, o, std::move(it)));
    } else {
      IteratorCollector c(ctx, o, TRY(ctx->tx()), stm, *this, pre.get());
      if (mock) TRY(gather_mock(c, ctx, o, stm, *mock));
      else TRY(processor::gather(c, ctx, o, std::move(it)));
    }
  }
  return {};
}

Result<bool> Iterator::counts_alike(const ctx::ContextPtr&, const ctx::Options& opt, const StatementRef& stm) const {
  const auto* s = stm.get_if<sql::SelectStatement>();
  // Needs a GROUP with no grouping fields, no SPLIT and no WHERE, so that one record's row can
  // stand for all. A list of only count() qualifies; count(x) does not, as its argument may differ
  // between records.
  if (s == nullptr || !s->group || !s->group->groups.empty() || s->split || s->cond) return false;
  if (s->expr.fields.empty() || !std::ranges::all_of(s->expr.fields, is_bare_count)) return false;
  if (flow_ != &doc::process || results_.kind() != results::Kind::Group) return false;
  return !TRY(opt.must_check_permissions(sql::Action::View));
}

Result<void> Iterator::count_keys(const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm,
                                  const Iterable& it, kvs::Range range) {
  // Counted in steps, so that a stop is seen between them.
  constexpr std::uint32_t kStep = 16'384;
  auto tx = TRY(ctx->tx());
  // Only the first key goes through the pipeline. Its row is the pattern that push_alike repeats
  // for the number of keys counted after it.
  std::vector<kvs::Key> first = TRY(tx->keys(range, 1, opt.version));
  if (first.empty() || ctx->done() != ctx::Done::None) return {};
  Candidate c = std::holds_alternative<Iterable::Table>(it.v) ? Candidate{Candidate::TableKey{first.front()}}
                                                              : Candidate{Candidate::RangeKey{first.front()}};
  doc::ProcessedRecord rec = TRY(processor::process(c, opt, *tx));
  doc::Outcome out = sql::deep([&] { return flow_(ctx, opt, stm, std::move(rec)); });
  std::optional<Value> row;
  // Copied before result moves the outcome away. Where the first record gives no row, there is no
  // pattern to repeat and the counting ends below.
  if (out.out) row = TRY(out.out->try_copy());
  const bool matched = out.matched;
  result(ctx, opt, stm, std::move(out));
  if (!row || error_) return {};
  // The first key with a zero byte appended is the smallest key that sorts after it, so the rest
  // of the range begins just past the record already counted and does not count it twice.
  std::optional<kvs::Range> rest = kvs::Range{kvs::append(std::move(first.front()), 0x00), std::move(range.end)};
  while (rest && ctx->done() == ctx::Done::None) {
    kvs::Count n = TRY(tx->count(std::move(*rest), kStep, opt.version));
    outcomes_ += n.n;
    if (n.n > 0 && matched) matched_ = true;
    if (auto pushed = results_.push_alike(ctx, opt, stm, *row, n.n); !pushed) {
      error_ = std::move(pushed.error());
      cancel_->store(true);
      return {};
    }
    rest = std::move(n.next);
  }
  return {};
}

void Iterator::process_record(const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm,
                              doc::ProcessedRecord rec) {
  // The row is finished here only if output chose so; an outcome without a row, such as one
  // dropped by the WHERE, skips that step. When held_ is set, finish returns a pair, which result
  // then hands to hold as it is.
  doc::Outcome o = sql::deep([&] { return flow_(ctx, opt, stm, std::move(rec)); });
  if (finish_where_made_ && o.out) o.out = finish(ctx, opt, std::move(*o.out));
  result(ctx, opt, stm, std::move(o));
}

void Iterator::result(const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm,
                      doc::Outcome record, Value* key) {
  ++outcomes_;
  if (record.matched) matched_ = true;
  Result<Value>& outcome = record.out;
  if (!outcome) {
    // An ignored record gives no row but is no failure either: it has been counted, and may have
    // set matched_, before this return.
    if (outcome.error().is(err::Kind::Ignore)) return;
    error_ = std::move(outcome.error());
    cancel_->store(true);
    return;
  }
  if (held_) {
    // With a key the row was split from its operands already; without one, the outcome is still
    // the pair made by finish, and hold takes it apart.
    if (auto kept = key ? held_->hold(std::move(*key), std::move(*outcome)) : held_->hold(std::move(*outcome)); !kept) {
      error_ = std::move(kept.error());
      cancel_->store(true);
    }
    return;
  }
  if (stream_now_) {
    if (auto passed = pass_on(std::move(*outcome)); !passed) {
      error_ = std::move(passed.error());
      cancel_->store(true);
    }
    return;
  }
  if (auto pushed = results_.push(ctx, opt, stm, std::move(*outcome)); !pushed) {
    error_ = std::move(pushed.error());
    cancel_->store(true);
    return;
  }
  // Tested after each push, and only for rows kept in results_; rows streamed to the sink have
  // their own test in pass_on.
  if (early_stop_ && *early_stop_ == results_.len()) cancel_->store(true);
}

Result<void> Iterator::prepare_fetch(const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm) {
  fetch_ctx_ = ctx;
  fetch_opt_ = opt;
  const auto* select = stm.get_if<sql::SelectStatement>();
  if (select && select->fetch)
    for (const sql::Fetch& f : select->fetch->v) TRY(eval::fetch_paths(f, ctx, opt, fetch_));
  return {};
}

Result<Value> Iterator::finish(const ctx::ContextPtr& ctx, const ctx::Options& opt, Value row) const {
  if (!held_) return finish_row(ctx, opt, std::move(row));
  // What the order reads, taken before FETCH changes the row, beside the
  // finished row: the operands are compared as they stand in the row.
  Value key = TRY(held_->operands(row));
  // The key is computed in its own statement before the row is moved into finish_row, since the
  // order operands must not be read from a row that has been moved or fetched.
  return HeldRows::pair(std::move(key), TRY(finish_row(ctx, opt, std::move(row))));
}

Result<Value> Iterator::finish_row(const ctx::ContextPtr& ctx, const ctx::Options& opt, Value row) const {
  if (!fetch_.empty()) {
    eval::ContextPathEnv env(ctx, opt);
    for (const sql::Idiom& p : fetch_) TRY(sql::deep([&] { return eval::fetch(env, ctx, opt, row, p.parts); }));
  }
  // Without a sink, or with one that has no shape, the fetched row is the finished row.
  if (!sink_ || !sink_->shape) return row;
  return sink_->shape(std::move(row));
}

Result<void> Iterator::hand_on(Value row) {
  // Rows finished where they were made, held ones included, go straight to the sink; finishing
  // them again would apply FETCH and the shape twice.
  if (finish_where_made_) return sink_->take(std::move(row));
  return sink_->take(TRY(finish(fetch_ctx_, *fetch_opt_, std::move(row))));
}

Result<void> Iterator::pass_on(Value row) {
  // Rows held nowhere still count against the query's memory ceilings as
  // they are made, and so does what the sink makes of them.
  TRY(sql::memory::within());
  // With START 2 LIMIT 3, positions 0 and 1 are dropped and 2, 3 and 4 are handed on; passed_ is
  // then 5, which equals early_stop_, and the flag is raised. Rows that still arrive after that
  // are dropped by the limit test.
  const std::uint64_t at = passed_++;
  if (at < start_.value_or(0)) return {};
  if (limit_ && at >= std::uint64_t{start_.value_or(0)} + *limit_) return {};
  TRY(hand_on(std::move(row)));
  if (early_stop_ && *early_stop_ == passed_) cancel_->store(true);
  return {};
}

}  // namespace engine::dbs::iter
