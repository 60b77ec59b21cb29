/*
 * Holds a statement's output rows in one of several collectors and forwards each operation to the
 * one picked by `kind_`. prepare picks it from the clauses; rows then go in through push, and
 * sort, start_limit and take follow in that order. Grouping adds a step: group_output folds the
 * rows and replaces the whole collector with a plain or an ordering one, which then goes through
 * the same sort, start_limit and take.
 */
#include "engine/dbs/results/results.h"

#include <utility>

#include "engine/dbs/results/async_ordered.h"
#include "engine/dbs/results/group.h"
#include "engine/dbs/results/memory_ordered.h"
#include "engine/sql/memory.h"
#include "engine/dbs/results/random.h"
#include "engine/dbs/results/tempfile.h"
#include "engine/doc/document.h"
#include "engine/sql/statement/data.h"

namespace engine::dbs::results {

std::string_view kind_name(Kind k) {
  switch (k) {
    case Kind::None: return "None";
    case Kind::Memory: return "Memory";
    case Kind::MemoryRandom: return "MemoryRandom";
    case Kind::MemoryOrdered: return "MemoryOrdered";
    case Kind::AsyncMemoryOrdered: return "AsyncMemoryOrdered";
    case Kind::TempFiles: return "TempFiles";
    case Kind::Group: return "Group";
  }
  // Every enumerator returns above, so this is reached just for a value outside the enumeration.
  return "None";
}

// Defaulted here rather than in the header, where the collector types are merely declared:
// destroying a unique_ptr needs the complete type.
Results::Results() = default;
Results::Results(Results&&) noexcept = default;
Results& Results::operator=(Results&&) noexcept = default;
Results::~Results() = default;

Results Results::memory(std::vector<sql::Value> rows) {
  Results r;
  r.kind_ = Kind::Memory;
  r.rows_ = std::move(rows);
  return r;
}

Results Results::ordered(const sql::Ordering& order, ctx::FastPaths paths) {
  Results r;
  // An ordering that holds no list is the random one.
  if (const auto* list = std::get_if<sql::OrderList>(&order.v)) {
    r.kind_ = Kind::MemoryOrdered;
    r.ordered_ = std::make_unique<MemoryOrdered>(*list, paths);
  } else {
    r.kind_ = Kind::MemoryRandom;
    r.random_ = std::make_unique<MemoryRandom>();
  }
  return r;
}

// The order of the checks is the precedence of the clauses. GROUP comes first, so GROUP with ORDER
// BY, PARALLEL and TEMPFILES together still gives a Group; its ORDER BY is handled later in
// group_output.
Result<Results> Results::prepare(const ctx::ContextPtr& ctx, const doc::StatementRef& stm, ctx::FastPaths paths) {
  const sql::SelectStatement* s = stm.get_if<sql::SelectStatement>();
  if (s == nullptr) return memory({});
  if (s->group) {
    Results r;
    r.kind_ = Kind::Group;
    r.group_ = std::make_unique<Groups>(s->expr, *s->group);
    // SPLIT works on the rows before they are folded.
    r.group_later_ = s->split.has_value();
    return r;
  }
  // Without a temporary directory the clause is passed over and the checks below decide, so ORDER
  // BY a TEMPFILES ends as MemoryOrdered.
  if (s->tempfiles && ctx && ctx->temporary_directory()) {
    Results r;
    r.kind_ = Kind::TempFiles;
    r.files_ = TRY(FileCollector::create(*ctx->temporary_directory(), paths));
    return r;
  }
  if (!s->order) return memory({});
  if (s->parallel) {
    // Left empty for a random order, which is how the asynchronous collector is told that there is
    // no list to sort by.
    std::optional<sql::OrderList> orders;
    if (const auto* list = std::get_if<sql::OrderList>(&s->order->v)) orders = *list;
    Results r;
    r.kind_ = Kind::AsyncMemoryOrdered;
    r.async_ = TRY(AsyncOrdered::start(std::move(orders), paths));
    return r;
  }
  return ordered(*s->order, paths);
}

Result<void> Results::push(const ctx::ContextPtr& ctx, const ctx::Options& opt, const doc::StatementRef&,
                           sql::Value row) {
  // Rows held in memory count against the query's memory ceilings.
  if (kind_ != Kind::None && kind_ != Kind::TempFiles) TRY(sql::memory::within());
  switch (kind_) {
    case Kind::Memory: rows_.push_back(std::move(row)); break;
    case Kind::MemoryRandom: random_->push(std::move(row)); break;
    case Kind::MemoryOrdered: ordered_->push(std::move(row)); break;
    case Kind::Group:
      if (group_later_) {
        rows_.push_back(std::move(row));
        break;
      }
      // Folded into its group right away, so the row itself is not kept in `rows_`.
      return group_->push(ctx, opt, row);
    case Kind::AsyncMemoryOrdered: return async_->push(std::move(row));
    case Kind::TempFiles: return files_->push(row);
    default: break;
  }
  return {};
}

Result<void> Results::push_alike(const ctx::ContextPtr& ctx, const ctx::Options& opt, const doc::StatementRef& stm,
                                 const sql::Value& row, std::uint64_t n) {
  if (n == 0) return {};
  // The grouping collector takes the count as a whole; the other kinds, and a Group that is
  // holding its rows back, need n separate rows.
  if (kind_ == Kind::Group && !group_later_) return group_->push_alike(ctx, opt, row, n);
  // A failure part way leaves the copies already pushed in the collector.
  for (std::uint64_t i = 0; i < n; ++i) TRY(push(ctx, opt, stm, TRY(row.try_copy())));
  return {};
}

// What happens here differs by kind. The temporary files just note the ordering and do the work in
// take, while the asynchronous collector was given its order in prepare and ignores `ordering`.
Result<void> Results::sort(const sql::Ordering* ordering, const ctx::Context* watch) {
  if (kind_ == Kind::AsyncMemoryOrdered) return async_->finalize();
  if (kind_ == Kind::TempFiles && ordering) files_->set_ordering(*ordering);
  if (kind_ == Kind::MemoryRandom) return random_->finalize(watch);
  if (kind_ == Kind::MemoryOrdered) return ordered_->sort(watch);
  return {};
}

// Must follow sort: MemoryRandom, for one, has no result to cut before that and would leave the
// rows as they are. A Group is untouched here, as its limits apply to the collector that
// group_output puts in its place.
Result<void> Results::start_limit(std::optional<std::uint32_t> start, std::optional<std::uint32_t> limit) {
  if (kind_ == Kind::Memory) rows_ = start_limit_in_memory(std::move(rows_), start, limit);
  if (kind_ == Kind::MemoryRandom) random_->start_limit(start, limit);
  if (kind_ == Kind::MemoryOrdered) ordered_->start_limit(start, limit);
  if (kind_ == Kind::AsyncMemoryOrdered) return async_->start_limit(start, limit);
  if (kind_ == Kind::TempFiles) files_->start_limit(start, limit);
  return {};
}

std::size_t Results::len() const {
  switch (kind_) {
    case Kind::Memory: return rows_.size();
    case Kind::MemoryRandom: return random_->len();
    case Kind::MemoryOrdered: return ordered_->len();
    // At most one part is usually non-zero: rows wait in `rows_` under SPLIT and move into the
    // groups in group_output.
    case Kind::Group: return group_->len() + rows_.size();
    case Kind::AsyncMemoryOrdered: return async_->len();
    case Kind::TempFiles: return files_->len();
    default: return 0;
  }
}

bool Results::is_empty() const { return kind_ == Kind::None || len() == 0; }

Result<std::vector<sql::Value>> Results::take() {
  switch (kind_) {
    // Exchanged rather than moved from, so that `rows_` is certain to be empty and a second take
    // gives nothing.
    case Kind::Memory: return std::exchange(rows_, {});
    case Kind::MemoryRandom: return random_->take();
    case Kind::MemoryOrdered: return ordered_->take();
    case Kind::AsyncMemoryOrdered: return async_->take();
    case Kind::TempFiles: return files_->take();
    default: return std::vector<sql::Value>();
  }
}

Result<std::vector<sql::Value>> Results::take_pushed() {
  if (kind_ == Kind::MemoryRandom) return random_->take_pushed();
  if (kind_ == Kind::MemoryOrdered) return ordered_->take_pushed();
  // Rows already folded into groups cannot be given back; these are the ones held for SPLIT.
  if (kind_ == Kind::Group) return std::exchange(rows_, {});
  if (kind_ == Kind::AsyncMemoryOrdered) return async_->take_pushed();
  if (kind_ == Kind::TempFiles) return files_->take_pushed();
  return take();
}

Result<void> Results::group_output(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                   const doc::StatementRef& stm) {
  if (kind_ != Kind::Group) return {};
  const sql::SelectStatement* s = stm.get_if<sql::SelectStatement>();
  if (s == nullptr) {
    *this = memory({});
    return {};
  }
  // Folds the rows that SPLIT held back. Without SPLIT the list is empty and the loop does
  // nothing.
  for (sql::Value& row : std::exchange(rows_, {})) TRY(group_->push(ctx, opt, row));
  std::vector<sql::Value> rows = TRY(group_->output(ctx, opt, s->expr));
  if (!s->order) {
    *this = memory(std::move(rows));
    return {};
  }
  // Grouped rows follow ORDER BY like any others.
  Results r = ordered(*s->order, opt.fast_paths);
  // The rows are pushed but not yet ordered, so sort still has to be called on the new collector.
  // Replacing `*this` also drops the groups, after which groups() is null.
  for (sql::Value& row : rows) TRY(r.push(ctx, opt, stm, std::move(row)));
  *this = std::move(r);
  return {};
}

std::vector<sql::Value> start_limit_in_memory(std::vector<sql::Value> rows, std::optional<std::uint32_t> start,
                                              std::optional<std::uint32_t> limit) {
  if (!start && !limit) return rows;
  // A start past the end is clamped to the row count, giving an empty range instead of a negative
  // one.
  const std::size_t from = std::min<std::size_t>(start.value_or(0), rows.size());
  std::size_t to = rows.size();
  // With 7 rows, start 5 and limit 10, `from` is 5 and `to` is the lesser of 7 and 15, so two rows
  // remain.
  if (limit) to = std::min<std::size_t>(to, from + *limit);
  if (from == 0 && to == rows.size()) return rows;
  std::vector<sql::Value> out;
  out.reserve(to - from);
  for (std::size_t i = from; i < to; ++i) out.push_back(std::move(rows[i]));
  return out;
}

}  // namespace engine::dbs::results
