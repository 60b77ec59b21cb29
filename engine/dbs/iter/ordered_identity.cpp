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
using O = sql::Operator;

namespace {

// A hit: its candidate, or where the hits were gathered at once its
// position among them; and its ordering operands.
struct Hit {
  std::optional<Candidate> c;
  std::uint32_t ranked = 0;
  Value key;
};

// The ordering fields as a few arithmetic steps over the hits' scores,
// where they are made of nothing else: what the evaluator computes for
// them, with the same operations in the same order.
class KeyProgram {
 public:
  // Nothing where a field holds anything but `search::score` of a
  // literal, numbers, negation and the four arithmetic operators, or where
  // the search functions may not be called.
  static std::optional<KeyProgram> make(const ctx::ContextPtr& ctx, const sql::Fields& fields) {
    KeyProgram p;
    for (const sql::Field& f : fields.fields) {
      const auto* single = std::get_if<sql::Field::Single>(&f.v);
      const std::optional<std::string> name = single ? output_name(*single) : std::nullopt;
      if (!name) return std::nullopt;
      const std::optional<std::size_t> root = p.compile(single->expr, 0);
      if (!root) return std::nullopt;
      p.fields_.emplace_back(*name, *root);
    }
    if (!p.references_.empty() && ctx->capabilities() &&
        !fnc::allows_function(*ctx->capabilities(), "search::score"))
      return std::nullopt;
    return p;
  }

  const std::vector<Value>& references() const { return references_; }

  // The ordering operands of one hit, as the fields' projection gives
  // them; the evaluator's error where a step fails.
  Result<Value> key(const idx::planner::RankedHits& r, std::size_t hit) const {
    sql::Object o;
    for (const auto& [name, root] : fields_) o.insert_or_assign(name, TRY(eval(r, hit, root)));
    return Value(std::move(o));
  }

 private:
  enum class Kind : std::uint8_t { Score, Number, Neg, Add, Sub, Mul, Div };
  struct Step {
    Kind kind = Kind::Number;
    std::size_t a = 0, b = 0;  // Score: the reference; Neg, Add ...: the operands' steps
    Value number;
  };
  // Far deeper than any ordering a person writes; beyond, the evaluator.
  static constexpr int kMaxDepth = 32;

  std::optional<std::size_t> compile(const Value& v, int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    Step s;
    if (v.is_number()) {
      s.number = v;
    } else if (const auto* f = builtin(v, "search::score")) {
      if (f->args.size() != 1 || !is_scalar_literal(f->args[0])) return std::nullopt;
      s.kind = Kind::Score;
      s.a = references_.size();
      references_.push_back(f->args[0]);
    } else if (const sql::Expression* e = v.get_if<sql::Expression>()) {
      if (const auto* u = std::get_if<sql::Expression::Unary>(&e->v)) {
        if (!is_op<O::Neg>(u->o)) return std::nullopt;
        const auto a = compile(u->v, depth + 1);
        if (!a) return std::nullopt;
        s.kind = Kind::Neg;
        s.a = *a;
      } else {
        const auto& b = std::get<sql::Expression::Binary>(e->v);
        if (is_op<O::Add>(b.o)) s.kind = Kind::Add;
        else if (is_op<O::Sub>(b.o)) s.kind = Kind::Sub;
        else if (is_op<O::Mul>(b.o)) s.kind = Kind::Mul;
        else if (is_op<O::Div>(b.o)) s.kind = Kind::Div;
        else return std::nullopt;
        const auto l = compile(b.l, depth + 1);
        if (!l) return std::nullopt;
        const auto r = compile(b.r, depth + 1);
        if (!r) return std::nullopt;
        s.a = *l;
        s.b = *r;
      }
    } else {
      return std::nullopt;
    }
    steps_.push_back(std::move(s));
    return steps_.size() - 1;
  }

  // The left operand first, as the evaluator takes them.
  Result<Value> eval(const idx::planner::RankedHits& r, std::size_t hit, std::size_t at) const {
    namespace op = fnc::operate;
    const Step& s = steps_[at];
    switch (s.kind) {
      case Kind::Number: return s.number;
      case Kind::Score: {
        const std::optional<double>& v = r.score(hit, s.a);
        return v ? Value(*v) : Value();
      }
      case Kind::Neg: return op::try_neg(TRY(eval(r, hit, s.a)));
      default: break;
    }
    Value l = TRY(eval(r, hit, s.a));
    Value x = TRY(eval(r, hit, s.b));
    switch (s.kind) {
      case Kind::Add: return op::try_add(std::move(l), std::move(x));
      case Kind::Sub: return op::try_sub(std::move(l), std::move(x));
      case Kind::Mul: return op::try_mul(std::move(l), std::move(x));
      default: return op::div(std::move(l), std::move(x));
    }
  }

  std::vector<Step> steps_;
  std::vector<std::pair<std::string, std::size_t>> fields_;
  std::vector<Value> references_;
};

// Every hit with its ordering operands, gathered at once, where the entries
// are full-text accesses and the ordering fields scores and arithmetic;
// nothing where the hits are to be taken one by one. Whatever fails here is
// left to that way, which meets it as the plain pass does.
std::optional<idx::planner::RankedHits> gather_ranked(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                                      const std::vector<Iterable>& entries, const Plan& plan,
                                                      bool distinct, std::vector<Hit>& hits) {
  const std::optional<KeyProgram> program = KeyProgram::make(ctx, plan.key_fields);
  if (!program || !opt.ns || !opt.db) return std::nullopt;
  const auto& first = std::get<Iterable::Index>(entries.front().v);
  const idx::planner::QueryExecutor* exe = first.exe.get();
  if (exe == nullptr) return std::nullopt;
  auto tx = ctx->tx();
  if (!tx || !(*tx)->check_ns_db_tb(*opt.ns, *opt.db, first.tb, opt.strict)) return std::nullopt;
  std::vector<idx::planner::IteratorRef> accesses;
  for (const Iterable& e : entries) accesses.push_back(std::get<Iterable::Index>(e.v).ir);
  auto ranked = idx::planner::ranked_hits(ctx, *exe, **tx, accesses, program->references(), distinct);
  if (!ranked || !*ranked || ctx->done() != ctx::Done::None) return std::nullopt;
  hits.clear();
  hits.reserve((*ranked)->hits.size());
  for (std::size_t i = 0; i < (*ranked)->hits.size(); ++i) {
    auto key = program->key(**ranked, i);
    if (!key) return std::nullopt;
    hits.push_back(Hit{std::nullopt, static_cast<std::uint32_t>(i), std::move(*key)});
  }
  return std::move(**ranked);
}

// Gathers every hit with its ordering operands, read from its id and
// origin; a hit the pass has already seen is dropped as the plain pass
// drops it.
class KeyCollector final : public CandidateCollector {
 public:
  KeyCollector(const ctx::ContextPtr& ctx, const ctx::Options& opt, const Plan& plan, Distinct* seen,
               std::vector<Hit>& hits)
      : ctx_(ctx), opt_(opt.with_futures(true)), plan_(plan), seen_(seen), hits_(hits) {}

  Result<void> collect(Candidate c) override {
    if (ctx_->done() != ctx::Done::None) return {};
    auto* hit = std::get_if<Candidate::IndexHit>(&c.v);
    if (hit == nullptr) {
      keyless_ = true;
      hits_.push_back(Hit{std::move(c), 0, Value()});
      return {};
    }
    if (seen_ && seen_->insert(hit->e.rid.get())) return {};
    Value key;
    if (!keyless_) {
      sql::path_ops::Doc d{Value(), *hit->e.rid, std::make_shared<const sql::path_ops::RecordOrigin>(hit->e.origin)};
      auto k = eval::compute_fields(plan_.key_fields, ctx_, opt_, &d, false);
      if (k) key = std::move(*k);
      else keyless_ = true;
    }
    hits_.push_back(Hit{std::move(c), 0, std::move(key)});
    return {};
  }
  bool keyless() const { return keyless_; }

 private:
  const ctx::ContextPtr& ctx_;
  const ctx::Options opt_;
  const Plan& plan_;
  Distinct* seen_;
  std::vector<Hit>& hits_;
  bool keyless_ = false;
};

// The record way's pass: each record read, checked and given its ordering

}  // namespace

Result<void> run_identity(Iterator& it, const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm,
                          std::vector<Iterable> entries, const Plan& plan, bool distinct) {
  std::vector<Hit> hits;
  std::optional<idx::planner::RankedHits> gathered = gather_ranked(ctx, opt, entries, plan, distinct, hits);
  bool keyless = false;
  if (!gathered) {
    hits.clear();
    std::optional<Distinct> seen;
    if (distinct) seen.emplace();
    KeyCollector c(ctx, opt, plan, seen ? &*seen : nullptr, hits);
    for (Iterable& e : entries) TRY(processor::gather(c, ctx, opt, std::move(e)));
    keyless = c.keyless();
  }
  auto tx = TRY(ctx->tx());
  auto one = [&](Hit& h) -> Result<void> {
    if (!h.c) {
      // A key that does not read as a record id is passed over, as the
      // hits iterator passes over it.
      const idx::planner::RankedHits::Hit& r = gathered->hits[h.ranked];
      const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(r.key.data()), r.key.size());
      auto rid = rev::from_stored_value<sql::Thing>(bytes);
      if (!rid) return {};
      h.c = Candidate{Candidate::IndexHit{idx::planner::BatchEntry{
          std::make_shared<const sql::Thing>(std::move(*rid)), sql::path_ops::RecordOrigin{r.iterator, r.doc, {}},
          nullptr}}};
    }
    doc::ProcessedRecord rec = TRY(processor::process(*h.c, opt, *tx));
    it.process_record(ctx, opt, stm, std::move(rec));
    return {};
  };
  if (keyless) {
    for (Hit& h : hits) {
      if (ctx->done() != ctx::Done::None) break;
      TRY(one(h));
    }
    return {};
  }
  // Best first; hits the ordering cannot tell apart keep the order they
  // were found in, as the full pass's stable sort keeps them.
  results::SortKeys keys(*plan.orders, opt.fast_paths);
  keys.reserve(hits.size());
  for (const Hit& h : hits) keys.add(h.key);
  std::vector<std::uint32_t> order(hits.size());
  std::iota(order.begin(), order.end(), 0u);
  const auto before = [&](std::uint32_t a, std::uint32_t b) {
    const auto r = keys.compare(hits[a].key, a, hits[b].key, b);
    return r < 0 || (r == 0 && a < b);
  };
  // Ranked in growing slices: a hit the WHERE check or the pipeline drops
  // lets the next one in.
  std::size_t ranked = 0, next = 0;
  std::uint64_t slice = std::max<std::uint64_t>(plan.wanted, 16);
  while (next < order.size() && it.results().len() < plan.wanted) {
    if (ctx->done() != ctx::Done::None) break;
    if (next == ranked) {
      const std::size_t to = static_cast<std::size_t>(std::min<std::uint64_t>(order.size(), ranked + slice));
      std::partial_sort(order.begin() + static_cast<std::ptrdiff_t>(ranked),
                        order.begin() + static_cast<std::ptrdiff_t>(to), order.end(), before);
      ranked = to;
      slice *= 2;
    }
    TRY(one(hits[order[next++]]));
  }
  return {};
}

}  // namespace engine::dbs::iter::ordered_limit
