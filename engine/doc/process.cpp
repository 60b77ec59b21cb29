#include "engine/doc/process.h"

#include <mutex>
#include <optional>

#include "base/save_points.h"
#include "engine/ctx/retry_observer.h"
#include "engine/doc/alter.h"
#include "engine/doc/flow.h"
#include "engine/eval/stored.h"
#include "engine/key/thing.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/payload.h"

namespace engine::doc {

namespace {

using sql::Value;

Result<Value> run_flow(Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, StatementRef stm) {
  switch (stm.kind()) {
    case StatementKind::Select:
      return select(doc, ctx, opt, stm);
    case StatementKind::Create:
      return create(doc, ctx, opt, stm);
    case StatementKind::Upsert:
      return upsert(doc, ctx, opt, stm);
    case StatementKind::Update:
      return update(doc, ctx, opt, stm);
    case StatementKind::Relate:
      return relate(doc, ctx, opt, stm);
    case StatementKind::Delete:
      return delete_(doc, ctx, opt, stm);
    case StatementKind::Insert:
      return insert(doc, ctx, opt, stm);
    case StatementKind::Live:
    case StatementKind::Show:
    case StatementKind::Access:
      break;
  }
  return fail(err::unreachable("Unexpected statement type: " + stm.debug()));
}

// Only these may meet a record that exists already: to try it again, or,
// for INSERT IGNORE, to undo the row's attempt.
bool takes_save_point(StatementRef stm) {
  if (stm.kind() == StatementKind::Upsert) return true;
  const auto* ins = stm.get_if<sql::InsertStatement>();
  return ins && (ins->update || ins->ignore);
}

// One record's hold on the transaction's save points, from setting its
// point to releasing or rolling it back.
class Span {
 public:
  explicit Span(kvs::Transaction& tx) : lock_(tx.save_point_gate()) {}
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;

 private:
  std::unique_lock<base::TaskGate> lock_;
};

Result<void> save_point(const ctx::ContextPtr& ctx, base::PointOp op) {
  std::shared_ptr<kvs::Transaction> tx = TRY(ctx->tx());
  return tx->save_point(op);
}

// The stored record a retry names, as the iterator would have handed it
// over; bytes that do not decode end the record with the decoder's error.
Result<ProcessedRecord> reread(const sql::Thing& rid, const Document& doc, const ctx::ContextPtr& ctx,
                               const ctx::Options& opt) {
  std::string_view ns = TRY(opt.selected_ns());
  std::string_view db = TRY(opt.selected_db());
  std::shared_ptr<kvs::Transaction> tx = TRY(ctx->tx());
  auto bytes = TRY(tx->get(key::thing::encode(ns, db, rid.tb, rid.id)));
  Value stored;
  if (bytes) stored = TRY(eval::value_from_stored(std::move(*bytes)));
  ProcessedRecord rec;
  rec.rid = std::make_shared<const sql::Thing>(rid);
  rec.source = std::visit(
      [&](const auto& w) -> decltype(rec.source) {
        using W = std::decay_t<decltype(w)>;
        if constexpr (std::is_same_v<W, WorkPlain>) return ProcessedRecord::Plain{std::move(stored)};
        else if constexpr (std::is_same_v<W, WorkInsert>) return ProcessedRecord::Mergeable{std::move(stored), w.data};
        else return ProcessedRecord::Relatable{w.from, std::move(stored), w.to, w.data};
      },
      doc.work);
  return rec;
}

// `matched` tells of the last attempt.
Result<Value> attempts(const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm,
                       ProcessedRecord rec, bool& matched) {
  // The first attempt, and one more against the record that exists already.
  constexpr int kAttempts = 2;
  bool retry = false;
  // The record's number for a check of the retries, when one watches.
  ctx::RetryObserver* const watch = ctx->retry_observer();
  std::optional<std::uint64_t> number;
  for (int attempt = 0;; ++attempt) {
    if (attempt == kAttempts) return fail(err::unreachable("Internal error"));
    if (ctx->done() != ctx::Done::None) return fail(err::Ignore());
    Document doc = Document::from(std::move(rec), retry);
    TRY(assign_record_id(doc, ctx, opt, stm));
    const bool saved = takes_save_point(stm);
    if (saved && attempt == 0 && watch) {
      ctx::RetryObserver::First first = watch->first_attempt();
      number = first.number;
      if (first.skip) return fail(err::Ignore());
      if (first.go_on_with) {
        rec = TRY(reread(*first.go_on_with, doc, ctx, opt));
        if (std::visit([](const auto& s) { return s.value.is_none(); }, rec.source)) watch->missing(*first.go_on_with);
        retry = true;
        continue;
      }
    }
    std::optional<Span> span;
    if (saved) {
      span.emplace(*TRY(ctx->tx()));
      TRY(save_point(ctx, base::PointOp::Set));
    }
    auto out = run_flow(doc, ctx, opt, stm);
    matched = doc.matched;
    // A record left out by a condition keeps what it wrote, as a stored one
    // does; its save point goes too, or a later rollback would stop at it.
    if (out || (out.error().is(err::Kind::Ignore) && !doc.discarded)) {
      if (saved) TRY(save_point(ctx, base::PointOp::Release));
      return out;
    }
    const bool retried = out.error().is(err::Kind::RetryWithId);
    const sql::Thing* rid = retried ? sql::thing_of(out.error().payload(0)) : nullptr;
    if (number && attempt == 0)
      watch->rolled_back(*number, doc.id_ptr.get(), rid, out.error().is(err::Kind::Ignore));
    if (saved) TRY(save_point(ctx, base::PointOp::Rollback));
    span.reset();
    if (!retried) return out;
    if (!rid) return fail(err::unreachable("Expected a record id to retry with"));
    rec = TRY(reread(*rid, doc, ctx, opt));
    retry = true;
  }
}

}  // namespace

// Only save-point spans hold task gates.
bool in_save_point_span() { return base::stack::task().held_gates != 0; }

Outcome process(const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm, ProcessedRecord rec) {
  bool matched = false;
  Result<Value> out = attempts(ctx, opt, stm, std::move(rec), matched);
  return Outcome{std::move(out), matched};
}

Outcome collect(const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm, ProcessedRecord rec) {
  if (ctx->done() != ctx::Done::None) return Outcome{fail(err::Ignore()), false};
  Document doc = Document::from(std::move(rec), false);
  return Outcome{collect_nearest(doc, ctx, opt, stm), false};
}

}  // namespace engine::doc
