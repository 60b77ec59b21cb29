#include "engine/dbs/results/results.h"

#include <utility>

#include "engine/dbs/results/async_ordered.h"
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
  return "None";
}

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

Result<Results> Results::prepare(const ctx::ContextPtr& ctx, const doc::StatementRef& stm) {
  const sql::SelectStatement* s = stm.get_if<sql::SelectStatement>();
  if (s == nullptr) return memory({});
  if (s->group) return fail(err::FeatureNotYetImplemented("GROUP BY"));
  if (s->tempfiles && ctx && ctx->temporary_directory()) {
    Results r;
    r.kind_ = Kind::TempFiles;
    r.files_ = TRY(FileCollector::create(*ctx->temporary_directory()));
    return r;
  }
  if (!s->order) return memory({});
  if (s->parallel) {
    std::optional<sql::OrderList> orders;
    if (const auto* list = std::get_if<sql::OrderList>(&s->order->v)) orders = *list;
    Results r;
    r.kind_ = Kind::AsyncMemoryOrdered;
    r.async_ = TRY(AsyncOrdered::start(std::move(orders)));
    return r;
  }
  return fail(err::FeatureNotYetImplemented("ORDER BY"));
}

Result<void> Results::push(const ctx::ContextPtr&, const ctx::Options&, const doc::StatementRef&, sql::Value row) {
  if (kind_ == Kind::Memory) rows_.push_back(std::move(row));
  else if (async_) return async_->push(std::move(row));
  else if (files_) return files_->push(row);
  return {};
}

Result<void> Results::sort(const sql::Ordering* ordering) {
  if (async_) return async_->finalize();
  if (files_ && ordering) files_->set_ordering(*ordering);
  return {};
}

Result<void> Results::start_limit(std::optional<std::uint32_t> start, std::optional<std::uint32_t> limit) {
  if (kind_ == Kind::Memory) rows_ = start_limit_in_memory(std::move(rows_), start, limit);
  else if (async_) return async_->start_limit(start, limit);
  else if (files_) files_->start_limit(start, limit);
  return {};
}

std::size_t Results::len() const {
  if (async_) return async_->len();
  if (files_) return files_->len();
  return rows_.size();
}

bool Results::is_empty() const { return kind_ == Kind::None || len() == 0; }

Result<std::vector<sql::Value>> Results::take() {
  if (async_) return async_->take();
  if (files_) return files_->take();
  return std::exchange(rows_, {});
}

std::vector<sql::Value> start_limit_in_memory(std::vector<sql::Value> rows, std::optional<std::uint32_t> start,
                                              std::optional<std::uint32_t> limit) {
  if (!start && !limit) return rows;
  const std::size_t from = std::min<std::size_t>(start.value_or(0), rows.size());
  std::size_t to = rows.size();
  if (limit) to = std::min<std::size_t>(to, from + *limit);
  if (from == 0 && to == rows.size()) return rows;
  std::vector<sql::Value> out;
  out.reserve(to - from);
  for (std::size_t i = from; i < to; ++i) out.push_back(std::move(rows[i]));
  return out;
}

}  // namespace engine::dbs::results
