#include "engine/dbs/iter/ordered_ways.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/cnf/settings.h"
#include "engine/dbs/iter/distinct.h"
#include "engine/dbs/iter/parallel.h"
#include "engine/dbs/iter/prefilter.h"
#include "engine/dbs/iter/processor.h"
#include "engine/dbs/iter/split_scan.h"
#include "engine/dbs/results/order.h"
#include "engine/doc/alter.h"
#include "engine/doc/flow.h"
#include "engine/doc/pluck.h"
#include "engine/eval/compute.h"
#include "engine/eval/effects.h"
#include "engine/eval/prepared.h"
#include "engine/eval/project.h"
#include "engine/kvs/kv.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/rev/fields.h"
#include "engine/sql/path_ops.h"
#include "engine/sql/stack.h"
#include "engine/sql/statement/data.h"
#include "engine/sql/value_ops.h"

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
// a record behind it is behind all of them. Never changed once made, so
// that the jobs share one by its handle, not each a copy of its key.
struct Bar {
  Value key;
  std::uint64_t seq = 0;
};
using BarRef = std::shared_ptr<const Bar>;

// Best first; records the ordering cannot tell apart keep their place in
// the scan, as the full pass's stable sort keeps them.
struct Before {
  const sql::OrderList* orders;
  bool operator()(const Value& a, std::uint64_t sa, const Value& b, std::uint64_t sb) const {
    const auto r = results::compare_rows(a, b, *orders);
    return r < 0 || (r == 0 && sa < sb);
  }
  bool operator()(const Kept& a, const Kept& b) const { return (*this)(a.rank(), a.seq, b.rank(), b.seq); }
};

// The best bar the jobs of one pass have found so far, shared by them:
// the worst of the best records that any of them kept, once there are as
// many as the statement returns, or the worst of a heap that full, given
// whole, where that is better. Each job's own heap fills from its own share
// alone: the records the others kept tighten its bar as they come. Every
// job keeps records at once early in a pass, so their copies are made and
// freed outside the lock.
class SharedBar {
 public:
  SharedBar(Before before, std::uint64_t wanted) : before_(before), wanted_(wanted) {}

  BarRef get() {
    std::lock_guard lock(mu_);
    return bar_;
  }
  // The worst of as many records as the statement returns.
  void offer(BarRef b) {
    if (!b) return;
    std::lock_guard lock(mu_);
    if (!bar_ || better(*b, *bar_)) bar_ = std::move(b);
  }
  // One record kept by a job, by its rank and scan place; the bar after it.
  BarRef keep(const Value& rank, std::uint64_t seq) {
    // Held apart only as far as a bar is worth the copies.
    if (wanted_ == 0 || wanted_ > kMostHeld) return get();
    auto k = rank.try_copy();
    if (!k) return get();
    Bar b{std::move(*k), seq};
    // Declared before the lock: what falls out is freed after it.
    std::optional<Bar> fallen;
    {
      std::lock_guard lock(mu_);
      if (best_.size() == wanted_ && !better(b, best_.front())) return bar_;
      const auto cmp = [&](const Bar& x, const Bar& y) { return better(x, y); };
      if (best_.size() == wanted_) {
        std::pop_heap(best_.begin(), best_.end(), cmp);
        fallen = std::move(best_.back());
        best_.pop_back();
      }
      best_.push_back(std::move(b));
      std::push_heap(best_.begin(), best_.end(), cmp);
      if (best_.size() < wanted_ || (bar_ && !better(best_.front(), *bar_))) return bar_;
      auto f = best_.front().key.try_copy();
      if (!f) return bar_;
      bar_ = std::make_shared<const Bar>(Bar{std::move(*f), best_.front().seq});
      return bar_;
    }
  }

 private:
  static constexpr std::uint64_t kMostHeld = 4096;

  bool better(const Bar& a, const Bar& b) const { return before_(a.key, a.seq, b.key, b.seq); }

  const Before before_;
  const std::uint64_t wanted_;
  std::mutex mu_;
  BarRef bar_;
  // A heap of the best kept, the worst at its front.
  std::vector<Bar> best_;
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
    if (s && opt.fast_paths.on(ctx::FastPath::StoredGlance)) Glance::make(glance_, plan, s->cond ? &s->cond->v : nullptr);
    if (pre_ && !glance_) scratch_.emplace(*pre_);
  }
  Ranker(const Ranker&) = delete;
  Ranker& operator=(const Ranker&) = delete;

  // Outcomes left out here (by the WHERE, or behind the kept), not yet
  // counted by the iterator.
  std::uint64_t dropped = 0;

  void set_bar(BarRef b) { bar_ = std::move(b); }
  // Each record kept here goes to `s` too, and its bar becomes this one's.
  void share(SharedBar* s) { shared_ = s; }
  // The worst kept, once as many as the statement returns are kept.
  BarRef bar() const {
    if (kept_.empty() || kept_.size() < plan_.wanted) return nullptr;
    auto k = kept_.front().rank().try_copy();
    if (!k) return nullptr;
    return std::make_shared<const Bar>(Bar{std::move(*k), kept_.front().seq});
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

  // A stored record at scan place `seq`: looked at, read unless the look
  // leaves it out, then taken. The outcome where the record ends here, as
  // take gives it; none where it was offered or left out unread. The
  // read's error.
  Result<std::optional<doc::Outcome>> consider(std::span<const std::uint8_t> key, std::span<const std::uint8_t> val,
                                               std::uint64_t seq) {
    const Prefilter::Verdict verdict = screen(key, val, seq);
    if (verdict == Prefilter::Verdict::Fails) return std::nullopt;
    doc::ProcessedRecord rec = TRY(processor::process_stored(key, val));
    rec.cond_holds = verdict == Prefilter::Verdict::Holds;
    return take(std::move(rec), seq);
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
      shared(kept_.back());
      std::push_heap(kept_.begin(), kept_.end(), cmp);
      return;
    }
    if (kept_.empty() || !cmp(k, kept_.front())) return drop(std::move(k));
    std::pop_heap(kept_.begin(), kept_.end(), cmp);
    drop(std::exchange(kept_.back(), std::move(k)));
    shared(kept_.back());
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

  void shared(const Kept& k) {
    if (shared_ == nullptr) return;
    if (BarRef b = shared_->keep(k.rank(), k.seq)) bar_ = std::move(b);
  }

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
  BarRef bar_;
  SharedBar* shared_ = nullptr;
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
// are held here; the rest of the scan is read in key ranges on the pool
// (SplitScan) and each batch ranked, on the job that read it, into a heap
// of its own against the worst kept so far anywhere, while this thread
// ranks the first records. The heaps are merged here in scan order, every
// record keeping its place in the scan, so ties come out as the full
// pass's stable sort gives them whichever job ranked them. The first
// failure in scan order ends the pass; from a record whose evaluation meets
// code with effects (a stored future) on, the scan is ranked here in turn.
class PooledKeys final : public CandidateCollector {
  // What a job kept of one batch.
  struct Ranked final : parallel::SplitScan::Made {
    std::vector<Kept> kept;
    std::uint64_t dropped = 0;
  };

 public:
  PooledKeys(const ctx::ContextPtr& ctx, const ctx::Options& opt, std::shared_ptr<kvs::Transaction> tx,
             const StatementRef& stm, Iterator& it, const Plan& plan, const Prefilter* pre)
      : ctx_(ctx), opt_(opt), tx_(std::move(tx)), stm_(stm), it_(it), plan_(plan), pre_(pre),
        here_(ctx, opt, stm, plan, pre), bar_(Before{plan.orders}, plan.wanted), jobs_(*ctx) {}
  ~PooledKeys() { jobs_.wait(); }

  Result<void> collect(Candidate c) override {
    TRY(rank_early());
    if (stopped()) return {};
    const std::uint64_t seq = next_++;
    if (const auto* p = std::get_if<Candidate::RecordPair>(&c.v)) {
      deliver(TRY(here_.consider(p->key, p->val, seq)));
      return {};
    }
    deliver(here_.take(TRY(processor::process(c, opt_, *tx_)), seq));
    return {};
  }

  std::uint32_t pair_batch() const override {
    const std::uint32_t first = std::min(cnf::NORMAL_FETCH_SIZE.get(), cnf::MAX_STREAM_BATCH_SIZE.get());
    if (inline_left_ > 0) return static_cast<std::uint32_t>(std::min<std::uint64_t>(first, inline_left_));
    return first;
  }

  // The first records of a scan are kept for the pass over the rest; any
  // other batch (a later target's first, or every one once code with
  // effects was met) is ranked here in turn, after them.
  Result<void> collect_pairs(kvs::PairBuffer& pairs) override {
    const std::uint64_t base = next_;
    next_ += pairs.size();
    if (inline_left_ > 0 && !here_only_) {
      // Kept for the pass over the rest, which ranks them while its jobs
      // read theirs; ranked here in turn where the scan ends with them.
      inline_left_ -= std::min<std::uint64_t>(inline_left_, pairs.size());
      if (!held_early_) early_base_ = base;
      held_early_ = true;
      for (std::size_t i = 0; i < pairs.size(); ++i) early_.append(pairs.key(i), pairs.val(i));
      pairs.clear();
      return {};
    }
    TRY(rank_early());
    auto r = rank_here(pairs, 0, base);
    pairs.clear();
    if (!r) return fail(std::move(r.error()));
    return {};
  }

  Result<bool> collect_rest(const kvs::Range& rest) override {
    if (inline_left_ > 0 || here_only_) return false;
    // The jobs start from the best of an earlier target's records, if any.
    bar_.offer(here_.bar());
    parallel::SplitScan::Hooks hooks;
    hooks.read = [this](const parallel::JobEnv& env, const kvs::PairBuffer& pairs, std::uint64_t base) {
      return rank(env, pairs, base);
    };
    hooks.meanwhile = [this] { return rank_early_beside(); };
    hooks.take = [this](parallel::SplitScan::Made& m) { return merge(static_cast<Ranked&>(m)); };
    hooks.here = [this](kvs::PairBuffer& pairs, std::uint64_t base) -> Result<void> {
      TRY(rank_here(pairs, 0, base));
      return {};
    };
    const parallel::SplitScan::Ran ran = TRY(parallel::SplitScan::run(ctx_, opt_, tx_, rest, next_, jobs_, hooks));
    next_ = ran.next;
    here_only_ = here_only_ || ran.effects;
    return true;
  }

  Result<void> finish() {
    TRY(rank_early());
    here_.finish(it_);
    return {};
  }

 private:
  void count() { it_.dropped(std::exchange(here_.dropped, 0)); }

  void deliver(std::optional<doc::Outcome> out) {
    count();
    if (out) it_.result(ctx_, opt_, stm_, std::move(*out));
  }

  bool stopped() { return ctx_->done() != ctx::Done::None; }

  // The records of `pairs` from `from` on, ranked here in turn. With
  // `deferred`, their effects are deferred and the ranking stops at the
  // first record that meets code with effects: its place in `pairs`.
  Result<std::optional<std::size_t>> rank_here(kvs::PairBuffer& pairs, std::size_t from, std::uint64_t base,
                                               bool deferred = false) {
    std::optional<eval::DeferEffects> defer;
    if (deferred) defer.emplace();
    for (std::size_t i = from; i < pairs.size(); ++i) {
      if (stopped()) break;
      std::optional<doc::Outcome> out = TRY(here_.consider(pairs.key(i), pairs.val(i), base + i));
      if (deferred && eval::DeferEffects::take_met()) return i;
      deliver(std::move(out));
    }
    return std::nullopt;
  }

  // The first records, where held, ranked here in turn.
  Result<void> rank_early() {
    if (!held_early_) return {};
    held_early_ = false;
    auto r = rank_here(early_, 0, early_base_);
    early_.clear();
    if (!r) return fail(std::move(r.error()));
    return {};
  }

  // The first records, where held, ranked here beside the jobs, which read
  // on meanwhile: effects deferred. Where one meets code with effects, it
  // and every record after it are ranked here in turn once the jobs are
  // done: the place the rest of the scan then takes.
  Result<std::optional<std::uint64_t>> rank_early_beside() {
    if (!held_early_) return std::nullopt;
    held_early_ = false;
    const std::optional<std::size_t> met = TRY(rank_here(early_, 0, early_base_, true));
    std::optional<std::uint64_t> after;
    if (met) {
      jobs_.wait();
      TRY(rank_here(early_, *met, early_base_));
      after = early_base_ + early_.size();
    } else {
      bar_.offer(here_.bar());
    }
    early_.clear();
    return after;
  }

  // A job: one batch ranked into a heap of its own. Effects are deferred,
  // as on the pool's plain pass: the batch may run before those ahead of it.
  std::unique_ptr<parallel::SplitScan::Made> rank(const parallel::JobEnv& env, const kvs::PairBuffer& pairs,
                                                  std::uint64_t base) {
    auto made = std::make_unique<Ranked>();
    // A read that ended its range, or failed: nothing to rank, and no heap
    // made room for.
    if (pairs.empty()) return made;
    Ranker r(env.ctx, env.opt, stm_, plan_, pre_);
    r.set_bar(bar_.get());
    r.share(&bar_);
    eval::DeferEffects defer;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      if (env.ctx->done() != ctx::Done::None) break;
      // What the other jobs kept meanwhile.
      if (i % 32 == 31) r.set_bar(bar_.get());
      Result<std::optional<doc::Outcome>> out = r.consider(pairs.key(i), pairs.val(i), base + i);
      if (!out) {
        made->error = std::move(out.error());
        break;
      }
      if (eval::DeferEffects::take_met()) {
        made->effects = i;
        break;
      }
      if (*out && !(*out)->out) {
        if ((*out)->out.error().is(err::Kind::Ignore)) {
          ++r.dropped;
          continue;
        }
        made->error = std::move((*out)->out.error());
        break;
      }
    }
    bar_.offer(r.bar());
    made->kept = r.take_kept();
    made->dropped = r.dropped;
    return made;
  }

  // A batch's heap into this thread's, in scan order; false where the
  // batch ends the pass with its error.
  Result<bool> merge(Ranked& b) {
    it_.dropped(b.dropped);
    // The records a job kept and the merge leaves out are whole documents:
    // freed by a job, not on the thread that every batch waits for.
    auto out = std::make_shared<std::vector<Kept>>();
    out->reserve(b.kept.size());
    for (Kept& k : b.kept) here_.offer(std::move(k), out.get());
    b.kept.clear();
    if (!out->empty()) jobs_.run([out] { out->clear(); });
    count();
    bar_.offer(here_.bar());
    if (!b.error) return true;
    it_.result(ctx_, opt_, stm_, doc::Outcome{fail(std::move(*b.error)), false});
    return false;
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
  // The scan's first records, held for the pass over the rest: see
  // collect_pairs.
  kvs::PairBuffer early_;
  std::uint64_t early_base_ = 0;
  bool held_early_ = false;
  std::uint64_t next_ = 0;
  // The first records, held and ranked here as a scan in scan order: a
  // small read pays nothing for the pool.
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
