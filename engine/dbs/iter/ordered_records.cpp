#include "engine/dbs/iter/ordered_ways.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "engine/ctx/planner.h"
#include "engine/dbs/iter/distinct.h"
#include "engine/dbs/iter/processor.h"
#include "engine/dbs/results/order.h"
#include "engine/doc/alter.h"
#include "engine/doc/flow.h"
#include "engine/doc/permit.h"
#include "engine/doc/pluck.h"
#include "engine/eval/compute.h"
#include "engine/eval/effects.h"
#include "engine/eval/prepared.h"
#include "engine/eval/project.h"
#include "engine/fnc/operate.h"
#include "engine/fnc/permission.h"
#include "engine/idx/planner/executor.h"
#include "engine/idx/planner/ranked.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/rev/fields.h"
#include "engine/rev/stored.h"
#include "engine/sql/path_ops.h"
#include "engine/sql/value_ops.h"
#include "engine/sql/stack.h"
#include "engine/sql/statement/data.h"

namespace engine::dbs::iter::ordered_limit {

using sql::Value;

namespace {

// The record way's pass: each record read as the pipeline's collector reads
// it, checked and given its ordering fields, the best kept in a bounded
// heap.
class RecordKeys final : public IteratorCollector {
  struct Kept {
    Value key;
    std::uint64_t seq = 0;
    doc::Document doc;
    // Made already: the record was not data throughout.
    std::optional<Result<Value>> row;
  };

  // Best first; records the ordering cannot tell apart keep the order they
  // came in, as the full pass's stable sort keeps them.
  struct Before {
    const sql::OrderList* orders;
    static const Value& key(const Kept& k) { return k.row ? **k.row : k.key; }
    bool operator()(const Value& a, std::uint64_t sa, const Kept& b) const {
      const auto r = results::compare_rows(a, key(b), *orders);
      return r < 0 || (r == 0 && sa < b.seq);
    }
    bool operator()(const Kept& a, const Kept& b) const { return (*this)(key(a), a.seq, b); }
  };
  Before before() const { return Before{plan_.orders}; }

 public:
  RecordKeys(const ctx::ContextPtr& ctx, const ctx::Options& opt, std::shared_ptr<kvs::Transaction> tx,
             const StatementRef& stm, Iterator& it, const Plan& plan, Distinct* seen, const Prefilter* pre)
      : IteratorCollector(ctx, opt, std::move(tx), stm, it, pre), plan_(plan), seen_(seen) {
    kept_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(plan.wanted, 1024)));
    const auto* s = stm.get_if<sql::SelectStatement>();
    if (s) glance_ = Glance::make(plan, s->cond ? &s->cond->v : nullptr);
  }

  // Ids seen are checked on each record read whole, one at a time.
  std::uint32_t pair_batch() const override { return seen_ ? 0 : IteratorCollector::pair_batch(); }

  // The kept records, best first, made whole and handed to the iterator.
  void finish() {
    if (ctx_->done() != ctx::Done::None) return;
    std::sort_heap(kept_.begin(), kept_.end(), before());
    for (Kept& k : kept_) {
      if (ctx_->done() != ctx::Done::None) break;
      if (!k.row) k.row = sql::deep([&] { return whole(k); });
      it_.result(ctx_, opt_, stm_, doc::Outcome{std::move(*k.row), k.doc.matched});
    }
    kept_.clear();
  }

 private:
  // The WHERE check and the ordering fields of a stored record from the few
  // fields they read, straight from its bytes, where they read nothing else
  // and give the same value every time.
  struct Glance {
    std::vector<std::string> names;
    std::vector<std::string_view> views;
    std::optional<eval::PreparedCondition> cond;
    std::vector<eval::PreparedCondition> keys;
    sql::path_ops::Doc doc;
    std::vector<Value*> slots;
    std::vector<std::uint8_t> head;

    static std::optional<Glance> make(const Plan& plan, const Value* cond) {
      Glance g;
      if (cond) {
        if (!reads_only_fields(*cond, g.names)) return std::nullopt;
        g.cond.emplace(*cond, g.names);
      }
      for (const sql::Field& f : plan.key_fields.fields) {
        const Value& e = std::get<sql::Field::Single>(f.v).expr;
        if (!reads_only_fields(e, g.names)) return std::nullopt;
        g.keys.emplace_back(e, g.names);
      }
      if (g.names.size() > 64) return std::nullopt;
      sql::Object o;
      for (const std::string& n : g.names) o.emplace(n, Value());
      g.doc.value = Value(std::move(o));
      sql::Object& held = g.doc.value.as_object();
      for (const std::string& n : g.names) {
        g.slots.push_back(&held.find(n)->second);
        g.views.push_back(n);
      }
      return g;
    }
  };

  // What a look at a stored record's bytes tells: nothing sure; the WHERE
  // check fails (a prefilter's verdict); it holds; or it holds and the
  // record surely ranks behind every record kept, and would neither fail
  // nor run anything if read whole (data throughout, its key readable, its
  // ordering fields made).
  enum class Look : std::uint8_t { Unknown, Fails, Holds, Behind };

  Look look(std::span<const std::uint8_t> key, std::span<const std::uint8_t> val) {
    Glance& g = *glance_;
    // The record's fields are one level below it, the leaves of its deepest
    // lists and objects one below those: as deep as a whole read of it may
    // go within the statement's depth.
    const std::uint32_t below = opt_.dive > 0 ? opt_.dive - 1 : 0;
    bool plain = false;
    if (!rev::read_fields(val, g.views, g.slots, below, plain)) return Look::Unknown;
    // A field that is not plain data could run anything when read.
    for (const Value* v : g.slots)
      if (!eval::computes_to_itself(*v, below)) return Look::Unknown;
    if (g.cond) {
      auto r = g.cond->evaluate(ctx_, opt_, g.doc, g.slots);
      if (!r) return Look::Unknown;
      // A key the record's read would fail on is left to fail there.
      if (!sql::value_ops::is_truthy(*r)) return key_reads(key, g.head) ? Look::Fails : Look::Unknown;
    }
    if (kept_.size() < plan_.wanted || !plain || !key_reads(key, g.head)) return Look::Holds;
    sql::Object o;
    for (std::size_t i = 0; i < g.keys.size(); ++i) {
      auto k = g.keys[i].evaluate(ctx_, opt_, g.doc, g.slots);
      if (!k) return Look::Holds;
      // As in take: what `*` gives of a field the stored record lacks (read
      // as NONE; a stored object holds no NONE) is no field at all.
      if (i >= plan_.written_keys.size() && k->is_none()) continue;
      o.insert_or_assign(plan_.key_names[i], std::move(*k));
    }
    const bool behind = kept_.empty() || !before()(Value(std::move(o)), next_, kept_.front());
    return behind ? Look::Behind : Look::Holds;
  }

  Prefilter::Verdict screen(std::span<const std::uint8_t> key, std::span<const std::uint8_t> val) override {
    if (!glance_) return judge(key, val);
    switch (look(key, val)) {
      case Look::Holds: return Prefilter::Verdict::Holds;
      case Look::Unknown: return Prefilter::Verdict::Unknown;
      case Look::Behind: ++next_; [[fallthrough]];
      case Look::Fails:
        // Left out before it is read: by the WHERE check, or behind every
        // record kept, as the pass that reads it would leave it out.
        it_.dropped();
        return Prefilter::Verdict::Fails;
    }
    return Prefilter::Verdict::Unknown;
  }

  void pass(doc::ProcessedRecord rec, Prefilter::Verdict verdict) override {
    if (seen_ && seen_->insert(rec.rid.get())) return;
    rec.cond_holds = verdict == Prefilter::Verdict::Holds;
    take(std::move(rec));
  }

  // As the pipeline's flow takes a SELECT's record up to its output, then
  // the ordering fields alone; the outcome goes to the iterator where the
  // record ends there (left out, or failed).
  void take(doc::ProcessedRecord rec) {
    const std::uint64_t seq = next_++;
    if (ctx_->done() != ctx::Done::None) return it_.result(ctx_, opt_, stm_, doc::Outcome{fail(err::Ignore()), false});
    Kept k{Value(), seq, doc::Document::from(std::move(rec), false), std::nullopt};
    Result<void> checked = sql::deep([&]() -> Result<void> {
      TRY(doc::assign_record_id(k.doc, ctx_, opt_, stm_));
      return doc::select_checks(k.doc, ctx_, opt_, stm_);
    });
    if (!checked) return it_.result(ctx_, opt_, stm_, doc::Outcome{fail(std::move(checked.error())), k.doc.matched});
    const Value& v = k.doc.current.value();
    if (!v.is_object() || !eval::computes_to_itself(v, opt_.dive)) {
      // What the record holds runs when read (or a value that is no object
      // takes the fields its own way): it is made whole here, once, in its
      // turn, and ranked by its row.
      Result<Value> row = sql::deep([&] { return doc::pluck(k.doc, ctx_, opt_, stm_); });
      if (!row) return it_.result(ctx_, opt_, stm_, doc::Outcome{std::move(row), k.doc.matched});
      k.row = std::move(row);
    } else {
      Result<Value> key =
          sql::deep([&] { return eval::compute_fields(plan_.key_fields, ctx_, opt_, &k.doc.current.doc(), false); });
      if (!key) return it_.result(ctx_, opt_, stm_, doc::Outcome{std::move(key), k.doc.matched});
      // `*` leaves out a field the record lacks, where a field the
      // statement lists writes NONE: the full sort tells the two apart, so
      // the key holds what the row will.
      const sql::Object& held = v.as_object();
      for (std::size_t i = plan_.written_keys.size(); i < plan_.key_names.size(); ++i)
        if (!held.contains(plan_.key_names[i])) key->as_object().erase(plan_.key_names[i]);
      k.key = std::move(*key);
    }
    offer(std::move(k));
  }

  // Into the heap, whose front is the worst kept; what falls out counts as
  // an outcome left out.
  void offer(Kept k) {
    const auto cmp = before();
    if (kept_.size() < plan_.wanted) {
      kept_.push_back(std::move(k));
      std::push_heap(kept_.begin(), kept_.end(), cmp);
      return;
    }
    it_.dropped();
    if (kept_.empty() || !cmp(k, kept_.front())) return;
    std::pop_heap(kept_.begin(), kept_.end(), cmp);
    kept_.back() = std::move(k);
    std::push_heap(kept_.begin(), kept_.end(), cmp);
  }

  // The other fields of a kept record, with the ordering fields' outputs
  // written at their names, as the full projection would give the row.
  Result<Value> whole(Kept& k) {
    const auto& rest = plan_.rest.fields;
    Value out;
    if (rest.size() == 1 && std::holds_alternative<sql::Field::All>(rest.front().v)) out = k.doc.take_current();
    else out = TRY(eval::compute_fields(plan_.rest, ctx_, opt_, &k.doc.current.doc(), false));
    sql::Object& o = out.as_object();
    sql::Object& keys = k.key.as_object();
    for (const std::string& n : plan_.written_keys) {
      auto at = keys.find(n);
      o.insert_or_assign(n, at == keys.end() ? Value() : std::move(at->second));
    }
    doc::cut_marker(out);
    return out;
  }

  const Plan& plan_;
  Distinct* seen_;
  std::optional<Glance> glance_;
  std::vector<Kept> kept_;
  std::uint64_t next_ = 0;
};

}  // namespace

Result<void> run_record(Iterator& it, const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm,
                        std::vector<Iterable> entries, const Plan& plan, bool distinct) {
  std::optional<Distinct> seen;
  if (distinct) seen.emplace();
  std::shared_ptr<const Prefilter> pre = distinct ? nullptr : Prefilter::make(stm, opt, false);
  RecordKeys c(ctx, opt, TRY(ctx->tx()), stm, it, plan, seen ? &*seen : nullptr, pre.get());
  for (Iterable& e : entries) TRY(processor::gather(c, ctx, opt, std::move(e)));
  c.finish();
  return {};
}

}  // namespace engine::dbs::iter::ordered_limit
