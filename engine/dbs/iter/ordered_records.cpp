#include "engine/dbs/iter/ordered_ways.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <deque>
#include <numeric>
#include <utility>

#include "engine/ctx/planner.h"
#include "engine/dbs/iter/distinct.h"
#include "engine/dbs/iter/parallel.h"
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
#include "engine/kvs/tx/scanner.h"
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

// A record kept: its ordering key (or its row, made already where the
// record was not data throughout) and its place in the scan.
struct Kept {
  Value key;
  std::uint64_t seq = 0;
  doc::Document doc;
  std::optional<Result<Value>> row;
  const Value& rank() const { return row ? **row : key; }
};

// The worst of as many records as the statement returns, ranked elsewhere:
// a record behind it is behind all of them.
struct Bar {
  Value key;
  std::uint64_t seq = 0;
};

// Best first; records the ordering cannot tell apart keep their place in
// the scan, as the full pass's stable sort keeps them.
struct Before;

// The best bar the jobs of one pass have found so far, shared by them.
class SharedBar {
 public:
  std::optional<Bar> get() {
    std::lock_guard lock(mu_);
    return copy(bar_);
  }
  // Keeps `b` where it is better than the one held.
  template <class Cmp>
  void offer(std::optional<Bar> b, const Cmp& before) {
    if (!b) return;
    std::lock_guard lock(mu_);
    if (!bar_ || before(b->key, b->seq, bar_->key, bar_->seq)) bar_ = std::move(b);
  }
  static std::optional<Bar> copy(const std::optional<Bar>& b) {
    if (!b) return std::nullopt;
    auto k = b->key.try_copy();
    if (!k) return std::nullopt;
    return Bar{std::move(*k), b->seq};
  }

 private:
  std::mutex mu_;
  std::optional<Bar> bar_;
};

struct Before {
  const sql::OrderList* orders;
  bool operator()(const Value& a, std::uint64_t sa, const Value& b, std::uint64_t sb) const {
    const auto r = results::compare_rows(a, b, *orders);
    return r < 0 || (r == 0 && sa < sb);
  }
  bool operator()(const Kept& a, const Kept& b) const { return (*this)(a.rank(), a.seq, b.rank(), b.seq); }
};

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

  // Held in place: the slots point into its own document.
  static void make(std::optional<Glance>& g, const Plan& plan, const Value* cond) {
    // A key part that paths of several parts make reads more than fields.
    if (!plan.path_heads.empty()) return;
    g.emplace();
    if (cond) {
      if (!reads_only_fields(*cond, g->names)) return g.reset();
      g->cond.emplace(*cond, g->names);
    }
    for (const sql::Field& f : plan.key_fields.fields) {
      const Value& e = std::get<sql::Field::Single>(f.v).expr;
      if (!reads_only_fields(e, g->names)) return g.reset();
      g->keys.emplace_back(e, g->names);
    }
    if (g->names.size() > 64) return g.reset();
    sql::Object o;
    for (const std::string& n : g->names) o.emplace(n, Value());
    g->doc.value = Value(std::move(o));
    sql::Object& held = g->doc.value.as_object();
    for (const std::string& n : g->names) {
      g->slots.push_back(&held.find(n)->second);
      g->views.push_back(n);
    }
  }
};

// The best START + LIMIT of a share of the records, kept in a bounded heap
// whose front is the worst kept: all of them on the statement's thread, or
// one batch of them in a job of the pool. Used by one thread at a time.
class Ranker {
 public:
  Ranker(const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm, const Plan& plan,
         const Prefilter* pre)
      : ctx_(ctx), opt_(opt), stm_(stm), plan_(plan), pre_(pre) {
    kept_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(plan.wanted, 1024)));
    const auto* s = stm.get_if<sql::SelectStatement>();
    if (s) Glance::make(glance_, plan, s->cond ? &s->cond->v : nullptr);
    if (pre_ && !glance_) scratch_.emplace(*pre_);
  }
  Ranker(const Ranker&) = delete;
  Ranker& operator=(const Ranker&) = delete;

  // Outcomes left out here (by the WHERE, or behind the kept), not yet
  // counted by the iterator.
  std::uint64_t dropped = 0;

  void set_bar(std::optional<Bar> b) { bar_ = std::move(b); }
  // The worst kept, once as many as the statement returns are kept.
  std::optional<Bar> bar() const {
    if (kept_.empty() || kept_.size() < plan_.wanted) return std::nullopt;
    auto k = kept_.front().rank().try_copy();
    if (!k) return std::nullopt;
    return Bar{std::move(*k), kept_.front().seq};
  }
  const Before before() const { return Before{plan_.orders}; }

  // What is known of the stored record at `seq` before it is read; one
  // that fails is counted as dropped.
  Prefilter::Verdict screen(std::span<const std::uint8_t> key, std::span<const std::uint8_t> val, std::uint64_t seq) {
    if (!glance_) {
      if (!pre_) return Prefilter::Verdict::Unknown;
      const Prefilter::Verdict v = pre_->judge(ctx_, opt_, key, val, *scratch_);
      if (v == Prefilter::Verdict::Fails) ++dropped;
      return v;
    }
    switch (look(key, val, seq)) {
      case Look::Holds: return Prefilter::Verdict::Holds;
      case Look::Unknown: return Prefilter::Verdict::Unknown;
      case Look::Behind: case Look::Fails:
        // Left out before it is read: by the WHERE check, or behind every
        // record kept, as the pass that reads it would leave it out.
        ++dropped;
        return Prefilter::Verdict::Fails;
    }
    return Prefilter::Verdict::Unknown;
  }

  // As the pipeline's flow takes a SELECT's record up to its output, then
  // the ordering fields alone, and offered. The outcome where the record
  // ends here (left out, or failed); none where it was offered.
  std::optional<doc::Outcome> take(doc::ProcessedRecord rec, std::uint64_t seq) {
    if (ctx_->done() != ctx::Done::None) return doc::Outcome{fail(err::Ignore()), false};
    Kept k{Value(), seq, doc::Document::from(std::move(rec), false), std::nullopt};
    Result<void> checked = sql::deep([&]() -> Result<void> {
      TRY(doc::assign_record_id(k.doc, ctx_, opt_, stm_));
      return doc::select_checks(k.doc, ctx_, opt_, stm_);
    });
    if (!checked) return doc::Outcome{fail(std::move(checked.error())), k.doc.matched};
    const Value& v = k.doc.current.value();
    if (!v.is_object() || !eval::computes_to_itself(v, opt_.dive)) {
      // What the record holds runs when read (or a value that is no object
      // takes the fields its own way): it is made whole here, once, in its
      // turn, and ranked by its row.
      Result<Value> row = sql::deep([&] { return doc::pluck(k.doc, ctx_, opt_, stm_); });
      if (!row) return doc::Outcome{std::move(row), k.doc.matched};
      k.row = std::move(row);
    } else {
      Result<Value> key =
          sql::deep([&] { return eval::compute_fields(plan_.key_fields, ctx_, opt_, &k.doc.current.doc(), false); });
      if (!key) return doc::Outcome{std::move(key), k.doc.matched};
      // `*` leaves out a field the record lacks, where a field the
      // statement lists writes NONE: the full sort tells the two apart, so
      // the key holds what the row will.
      const sql::Object& held = v.as_object();
      for (std::size_t i = plan_.written_keys.size(); i < plan_.key_names.size(); ++i)
        if (!held.contains(plan_.key_names[i])) key->as_object().erase(plan_.key_names[i]);
      if (!plan_.path_fields.fields.empty()) {
        Result<Value> part = sql::deep([&] { return path_part(k.doc.current.doc(), held); });
        if (!part) return doc::Outcome{std::move(part), k.doc.matched};
        for (auto& [n, at] : part->as_object()) key->as_object().insert_or_assign(n, std::move(at));
      }
      k.key = std::move(*key);
    }
    offer(std::move(k));
    return std::nullopt;
  }

  // Into the heap; what falls out, or ranks behind the bar, counts as an
  // outcome left out, and goes to `out` where one is given.
  void offer(Kept k, std::vector<Kept>* out = nullptr) {
    const Before cmp = before();
    const auto drop = [&](Kept&& d) {
      ++dropped;
      if (out) out->push_back(std::move(d));
    };
    if (bar_ && !cmp(k.rank(), k.seq, bar_->key, bar_->seq)) return drop(std::move(k));
    if (kept_.size() < plan_.wanted) {
      kept_.push_back(std::move(k));
      std::push_heap(kept_.begin(), kept_.end(), cmp);
      return;
    }
    if (kept_.empty() || !cmp(k, kept_.front())) return drop(std::move(k));
    std::pop_heap(kept_.begin(), kept_.end(), cmp);
    drop(std::exchange(kept_.back(), std::move(k)));
    std::push_heap(kept_.begin(), kept_.end(), cmp);
  }

  std::vector<Kept> take_kept() { return std::exchange(kept_, {}); }

  // The kept records, best first, made whole and handed to the iterator.
  void finish(Iterator& it) {
    if (ctx_->done() != ctx::Done::None) return;
    std::sort_heap(kept_.begin(), kept_.end(), before());
    for (Kept& k : kept_) {
      if (ctx_->done() != ctx::Done::None) break;
      if (!k.row) k.row = sql::deep([&] { return whole(k); });
      it.result(ctx_, opt_, stm_, doc::Outcome{std::move(*k.row), k.doc.matched});
    }
    kept_.clear();
  }

 private:

  // What a look at a stored record's bytes tells: nothing sure; the WHERE
  // check fails (a prefilter's verdict); it holds; or it holds and the
  // record surely ranks behind every record kept, and would neither fail
  // nor run anything if read whole (data throughout, its key readable, its
  // ordering fields made).
  enum class Look : std::uint8_t { Unknown, Fails, Holds, Behind };

  Look look(std::span<const std::uint8_t> key, std::span<const std::uint8_t> val, std::uint64_t seq) {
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
    const bool full = kept_.size() >= plan_.wanted;
    if ((!full && !bar_) || !plain || !key_reads(key, g.head)) return Look::Holds;
    sql::Object o;
    for (std::size_t i = 0; i < g.keys.size(); ++i) {
      auto k = g.keys[i].evaluate(ctx_, opt_, g.doc, g.slots);
      if (!k) return Look::Holds;
      // As in take: what `*` gives of a field the stored record lacks (read
      // as NONE; a stored object holds no NONE) is no field at all.
      if (i >= plan_.written_keys.size() && k->is_none()) continue;
      o.insert_or_assign(plan_.key_names[i], std::move(*k));
    }
    const Value ranked(std::move(o));
    const Before cmp = before();
    if (full && (kept_.empty() || !cmp(ranked, seq, kept_.front().rank(), kept_.front().seq))) return Look::Behind;
    if (bar_ && !cmp(ranked, seq, bar_->key, bar_->seq)) return Look::Behind;
    return Look::Holds;
  }

  // What the paths under the ordered names they write make of the record:
  // with `*`, over the record's own values at those names only.
  Result<Value> path_part(const sql::path_ops::Doc& doc, const sql::Object& held) {
    if (!std::holds_alternative<sql::Field::All>(plan_.path_fields.fields.front().v))
      return eval::compute_fields(plan_.path_fields, ctx_, opt_, &doc, false);
    sql::Object own;
    for (const std::string& n : plan_.path_heads)
      if (auto at = held.find(n); at != held.end()) own.emplace(n, TRY(at->second.try_copy()));
    const sql::path_ops::Doc part{Value(std::move(own)), doc.id, doc.origin, {}};
    return eval::compute_fields(plan_.path_fields, ctx_, opt_, &part, false);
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
    // What the paths made of a name is the row's, or, where they made
    // nothing there, no field at all.
    for (const std::string& n : plan_.path_heads) {
      if (auto at = keys.find(n); at != keys.end()) o.insert_or_assign(n, std::move(at->second));
      else o.erase(n);
    }
    doc::cut_marker(out);
    return out;
  }

  const ctx::ContextPtr& ctx_;
  const ctx::Options& opt_;
  const StatementRef& stm_;
  const Plan& plan_;
  const Prefilter* pre_;
  std::optional<Prefilter::Scratch> scratch_;
  std::optional<Glance> glance_;
  std::optional<Bar> bar_;
  std::vector<Kept> kept_;
};

// The record way's pass on this thread: each record read as the pipeline's
// collector reads it, checked, given its ordering fields and ranked.
class RecordKeys final : public IteratorCollector {
 public:
  RecordKeys(const ctx::ContextPtr& ctx, const ctx::Options& opt, std::shared_ptr<kvs::Transaction> tx,
             const StatementRef& stm, Iterator& it, const Plan& plan, Distinct* seen, const Prefilter* pre)
      : IteratorCollector(ctx, opt, std::move(tx), stm, it, nullptr), seen_(seen), ranker_(ctx, opt, stm, plan, pre) {}

  // Ids seen are checked on each record read whole, one at a time.
  std::uint32_t pair_batch() const override { return seen_ ? 0 : IteratorCollector::pair_batch(); }

  void finish() {
    settle();
    ranker_.finish(it_);
  }

 private:
  Prefilter::Verdict screen(std::span<const std::uint8_t> key, std::span<const std::uint8_t> val) override {
    seq_ = next_++;
    screened_ = true;
    const Prefilter::Verdict v = ranker_.screen(key, val, seq_);
    if (v == Prefilter::Verdict::Fails) screened_ = false;
    settle();
    return v;
  }

  void pass(doc::ProcessedRecord rec, Prefilter::Verdict verdict) override {
    const std::uint64_t seq = screened_ ? seq_ : next_++;
    screened_ = false;
    if (seen_ && seen_->insert(rec.rid.get())) return;
    rec.cond_holds = verdict == Prefilter::Verdict::Holds;
    std::optional<doc::Outcome> out = ranker_.take(std::move(rec), seq);
    settle();
    if (out) it_.result(ctx_, opt_, stm_, std::move(*out));
  }

  void settle() { it_.dropped(std::exchange(ranker_.dropped, 0)); }

  Distinct* seen_;
  Ranker ranker_;
  std::uint64_t next_ = 0, seq_ = 0;
  bool screened_ = false;
};

// The record way's pass over a long scan, on the pool: the first records
// ranked here, then each batch of stored records handed to a job that
// ranks it into a heap of its own, against the worst kept here when it
// left; the jobs' heaps are merged here in scan order. Every record keeps
// its place in the scan, so ties come out as the full pass's stable sort
// gives them whichever job ranked them. The first failure in scan order
// ends the pass; a record whose evaluation meets code with effects (a
// stored future) is ranked again here, and every record after it, in turn.
class PooledKeys final : public CandidateCollector {
  // One batch and what its job made of it.
  struct Slot {
    kvs::PairBuffer pairs;
    std::uint64_t base = 0;
    // Taken by a job, or by this thread where no job had begun it.
    std::atomic<bool> claimed{false};
    std::atomic<bool> done{false};
    std::mutex mu;
    std::condition_variable ended;

    void finished() {
      std::lock_guard lock(mu);
      done.store(true, std::memory_order_release);
      ended.notify_all();
    }
    void wait() {
      std::unique_lock lock(mu);
      ended.wait(lock, [&] { return done.load(std::memory_order_acquire); });
    }
    std::vector<Kept> kept;
    std::uint64_t dropped = 0;
    // The first failure, and where a record met code with effects.
    std::optional<Error> error;
    std::optional<std::size_t> rerun;
  };

 public:
  PooledKeys(const ctx::ContextPtr& ctx, const ctx::Options& opt, std::shared_ptr<kvs::Transaction> tx,
             const StatementRef& stm, Iterator& it, const Plan& plan, const Prefilter* pre)
      : ctx_(ctx), opt_(opt), tx_(std::move(tx)), stm_(stm), it_(it), plan_(plan), pre_(pre),
        here_(ctx, opt, stm, plan, pre), jobs_(*ctx) {}
  ~PooledKeys() { jobs_.wait(); }

  Result<void> collect(Candidate c) override {
    if (ctx_->done() != ctx::Done::None) return {};
    // What runs here comes after every batch handed out.
    settle_all();
    const std::uint64_t seq = next_++;
    auto verdict = Prefilter::Verdict::Unknown;
    if (const auto* p = std::get_if<Candidate::RecordPair>(&c.v)) {
      verdict = here_.screen(p->key, p->val, seq);
      if (verdict == Prefilter::Verdict::Fails) return count();
    }
    doc::ProcessedRecord rec = TRY(processor::process(c, opt_, *tx_));
    rec.cond_holds = verdict == Prefilter::Verdict::Holds;
    deliver(here_.take(std::move(rec), seq));
    return {};
  }

  std::uint32_t pair_batch() const override {
    const std::uint32_t first = std::min(cnf::NORMAL_FETCH_SIZE.get(), cnf::MAX_STREAM_BATCH_SIZE.get());
    if (inline_left_ > 0) return static_cast<std::uint32_t>(std::min<std::uint64_t>(first, inline_left_));
    return std::max<std::uint32_t>(first, kBatch);
  }

  Result<void> collect_pairs(kvs::PairBuffer& pairs) override {
    const std::uint64_t base = next_;
    next_ += pairs.size();
    if (inline_left_ > 0 || here_only_) {
      inline_left_ -= std::min<std::uint64_t>(inline_left_, pairs.size());
      settle_all();
      Result<void> r = rank_here(pairs, 0, base);
      pairs.clear();
      return r;
    }
    settle_done();
    if (stopped()) {
      pairs.clear();
      return {};
    }
    // The jobs start from the best of the records ranked here.
    if (slots_.empty()) bar_.offer(here_.bar(), here_.before());
    auto slot = std::make_shared<Slot>();
    std::swap(slot->pairs, pairs);
    if (!spare_.empty()) {
      std::swap(pairs, spare_.back());
      spare_.pop_back();
    } else {
      // The scan copies each batch's bytes into it on this thread: grown
      // pair by pair it would copy them again at every doubling.
      pairs.reserve(pair_batch(), kvs::kFetchBytes + kFetchSlack);
    }
    slot->base = base;
    slots_.push_back(slot);
    jobs_.run([this, slot] {
      if (!slot->claimed.exchange(true, std::memory_order_acq_rel)) rank_batch(*slot);
    });
    // With many batches waiting, this thread ranks the oldest not begun.
    if (slots_.size() > 4 * jobs_.threads())
      for (const std::shared_ptr<Slot>& w : slots_)
        if (claim(*w)) break;
    return {};
  }

  Result<void> finish() {
    settle_all();
    here_.finish(it_);
    return {};
  }

 private:
  static constexpr std::size_t kBatch = 128;
  // A batch's read ends at the pair that takes it past kvs::kFetchBytes.
  static constexpr std::size_t kFetchSlack = std::size_t{64} << 10;

  Result<void> count() {
    it_.dropped(std::exchange(here_.dropped, 0));
    return {};
  }

  void deliver(std::optional<doc::Outcome> out) {
    (void)count();
    if (out) it_.result(ctx_, opt_, stm_, std::move(*out));
  }

  bool stopped() { return ctx_->done() != ctx::Done::None; }

  // The records of `pairs` from `from` on, ranked here in turn.
  Result<void> rank_here(kvs::PairBuffer& pairs, std::size_t from, std::uint64_t base) {
    for (std::size_t i = from; i < pairs.size(); ++i) {
      if (stopped()) break;
      const auto verdict = here_.screen(pairs.key(i), pairs.val(i), base + i);
      if (verdict == Prefilter::Verdict::Fails) {
        (void)count();
        continue;
      }
      doc::ProcessedRecord rec = TRY(processor::process_stored(pairs.key(i), pairs.val(i)));
      rec.cond_holds = verdict == Prefilter::Verdict::Holds;
      deliver(here_.take(std::move(rec), base + i));
    }
    return {};
  }

  // A job: one batch ranked into a heap of its own. Effects are deferred,
  // as on the pool's plain pass: the batch may run before those ahead of it.
  void rank_batch(Slot& s) {
    const parallel::JobEnv env = parallel::job_env(ctx_, opt_, tx_);
    {
      Ranker r(env.ctx, env.opt, stm_, plan_, pre_);
      r.set_bar(bar_.get());
      eval::DeferEffects defer;
      for (std::size_t i = 0; i < s.pairs.size(); ++i) {
        if (env.ctx->done() != ctx::Done::None) break;
        const std::uint64_t seq = s.base + i;
        const auto verdict = r.screen(s.pairs.key(i), s.pairs.val(i), seq);
        if (verdict == Prefilter::Verdict::Fails) continue;
        Result<doc::ProcessedRecord> rec = processor::process_stored(s.pairs.key(i), s.pairs.val(i));
        if (!rec) {
          s.error = std::move(rec.error());
          break;
        }
        rec->cond_holds = verdict == Prefilter::Verdict::Holds;
        std::optional<doc::Outcome> out = r.take(std::move(*rec), seq);
        if (eval::DeferEffects::take_met()) {
          s.rerun = i;
          break;
        }
        if (out && !out->out) {
          if (out->out.error().is(err::Kind::Ignore)) {
            ++r.dropped;
            continue;
          }
          s.error = std::move(out->out.error());
          break;
        }
      }
      bar_.offer(r.bar(), r.before());
      s.kept = r.take_kept();
      s.dropped = r.dropped;
    }
    s.finished();
  }

  bool claim(Slot& s) {
    if (s.claimed.exchange(true, std::memory_order_acq_rel)) return false;
    rank_batch(s);
    return true;
  }

  // The batches whose jobs are done, merged in scan order up to the first
  // still running.
  void settle_done() {
    while (!slots_.empty() && slots_.front()->done.load(std::memory_order_acquire)) merge_front();
  }

  void settle_all() {
    if (slots_.empty()) return;
    // What no job has begun is ranked here rather than waited for.
    for (const std::shared_ptr<Slot>& w : slots_) (void)claim(*w);
    while (!slots_.empty()) {
      slots_.front()->wait();
      merge_front();
    }
  }

  void merge_front() {
    std::shared_ptr<Slot> s = std::move(slots_.front());
    slots_.pop_front();
    if (!stopped()) merge(*s);
    s->kept.clear();
    s->pairs.clear();
    if (spare_.size() < 4 * jobs_.threads()) spare_.push_back(std::move(s->pairs));
  }

  void merge(Slot& s) {
    if (here_only_) return rerun(s, 0);
    it_.dropped(s.dropped);
    // The records a job kept and the merge leaves out are whole documents:
    // freed by a job, not on the thread that every batch waits for.
    auto out = std::make_shared<std::vector<Kept>>();
    out->reserve(s.kept.size());
    for (Kept& k : s.kept) here_.offer(std::move(k), out.get());
    s.kept.clear();
    if (!out->empty()) jobs_.run([out] { out->clear(); });
    (void)count();
    bar_.offer(here_.bar(), here_.before());
    if (s.error) {
      it_.result(ctx_, opt_, stm_, doc::Outcome{fail(std::move(*s.error)), false});
    } else if (s.rerun) {
      here_only_ = true;
      rerun(s, *s.rerun);
    }
  }

  // A batch ranked again here from `from` on, with effects, in its turn.
  void rerun(Slot& s, std::size_t from) {
    if (auto r = rank_here(s.pairs, from, s.base); !r)
      it_.result(ctx_, opt_, stm_, doc::Outcome{fail(std::move(r.error())), false});
  }

  const ctx::ContextPtr& ctx_;
  const ctx::Options& opt_;
  std::shared_ptr<kvs::Transaction> tx_;
  const StatementRef& stm_;
  Iterator& it_;
  const Plan& plan_;
  const Prefilter* pre_;
  Ranker here_;
  SharedBar bar_;
  parallel::Jobs jobs_;
  std::deque<std::shared_ptr<Slot>> slots_;
  std::vector<kvs::PairBuffer> spare_;
  std::uint64_t next_ = 0;
  // As a scan in scan order, the first records ranked here: the small
  // reads pay nothing for the pool.
  std::uint64_t inline_left_ = 256;
  bool here_only_ = false;
};

}  // namespace

Result<void> run_record(Iterator& it, const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm,
                        std::vector<Iterable> entries, const Plan& plan, bool distinct) {
  std::shared_ptr<const Prefilter> pre = distinct ? nullptr : Prefilter::make(stm, opt, false);
  // On the pool where the plain pass would run there.
  if (!distinct && TRY(parallel::may_run_in_scan_order(*ctx, opt, stm, entries, it.flow()))) {
    PooledKeys c(ctx, opt, TRY(ctx->tx()), stm, it, plan, pre.get());
    for (Iterable& e : entries) TRY(processor::gather(c, ctx, opt, std::move(e)));
    return c.finish();
  }
  std::optional<Distinct> seen;
  if (distinct) seen.emplace();
  RecordKeys c(ctx, opt, TRY(ctx->tx()), stm, it, plan, seen ? &*seen : nullptr, pre.get());
  for (Iterable& e : entries) TRY(processor::gather(c, ctx, opt, std::move(e)));
  c.finish();
  return {};
}

}  // namespace engine::dbs::iter::ordered_limit
