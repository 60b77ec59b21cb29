#include "engine/dbs/iter/ordered_limit.h"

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

namespace {

using sql::Value;
using sql::ValueKind;
using O = sql::Operator;

template <class T>
bool is_op(const O& o) {
  return std::holds_alternative<T>(o.v);
}

bool is_scalar_literal(const Value& v) {
  switch (v.kind()) {
    case ValueKind::None: case ValueKind::Null: case ValueKind::Bool: case ValueKind::Number:
    case ValueKind::Strand: case ValueKind::Duration: case ValueKind::Datetime: case ValueKind::Uuid:
      return true;
    default: return false;
  }
}

// A parameter the application bound as data, or bound to a plain scalar:
// reading it computes nothing and cannot fail.
bool is_data_param(const ctx::ContextPtr& ctx, const Value& v) {
  if (!v.is(ValueKind::Param)) return false;
  const std::string& name = v.get<sql::Param>().name;
  if (name == "this" || name == "self") return false;
  const ctx::Context::Binding b = ctx->binding(name);
  return b.value != nullptr && (b.data || is_scalar_literal(*b.value));
}

// One top-level field of the record: no link followed, no step computed.
bool is_plain_field(const Value& v) {
  if (!v.is(ValueKind::Idiom)) return false;
  const auto& parts = v.as_idiom().parts;
  return parts.size() == 1 && std::holds_alternative<sql::Part::Field>(parts.front().v);
}

const sql::Function::Normal* builtin(const Value& v, std::string_view name) {
  const sql::Function* f = v.get_if<sql::Function>();
  const auto* n = f ? std::get_if<sql::Function::Normal>(&f->v) : nullptr;
  return n && n->name == name ? n : nullptr;
}

bool all_literal(const std::vector<Value>& args) { return std::ranges::all_of(args, is_scalar_literal); }

// Evaluated from the record's id and origin alone, without side effects;
// it may fail, which the pass sees before it relies on it.
bool identity_only(const ctx::ContextPtr& ctx, const Value& v) {
  if (is_scalar_literal(v) || is_data_param(ctx, v)) return true;
  if (const auto* f = builtin(v, "search::score")) return all_literal(f->args);
  const sql::Expression* e = v.get_if<sql::Expression>();
  if (e == nullptr) return false;
  if (const auto* u = std::get_if<sql::Expression::Unary>(&e->v))
    return (is_op<O::Neg>(u->o) || is_op<O::Not>(u->o)) && identity_only(ctx, u->v);
  const auto& b = std::get<sql::Expression::Binary>(e->v);
  const bool arithmetic = is_op<O::Add>(b.o) || is_op<O::Sub>(b.o) || is_op<O::Mul>(b.o) || is_op<O::Div>(b.o) ||
                          is_op<O::Or>(b.o) || is_op<O::And>(b.o) || is_op<O::Nco>(b.o) || is_op<O::Tco>(b.o);
  return arithmetic && identity_only(ctx, b.l) && identity_only(ctx, b.r);
}

bool is_bool_flag(const Value& v) {
  if (v.kind() == ValueKind::Bool) return true;
  return v.is_strand() && (v.as_strand() == "true" || v.as_strand() == "false");
}

// A field left out for the hits beyond the limit: it can neither fail nor
// change anything, whatever the record holds.
bool harmless_field(const ctx::ContextPtr& ctx, const Value& v) {
  if (is_scalar_literal(v) || is_data_param(ctx, v) || is_plain_field(v)) return true;
  if (const auto* f = builtin(v, "search::score")) return f->args.size() == 1 && is_scalar_literal(f->args[0]);
  if (const auto* f = builtin(v, "search::highlight")) {
    const auto& a = f->args;
    return (a.size() == 3 || a.size() == 4) && all_literal(a) && a[2].is_number() &&
           (a.size() == 3 || is_bool_flag(a[3]));
  }
  if (const auto* f = builtin(v, "search::offsets")) {
    const auto& a = f->args;
    return (a.size() == 1 || a.size() == 2) && all_literal(a) && a[0].is_number() &&
           (a.size() == 1 || is_bool_flag(a[1]));
  }
  return false;
}

// A MATCHES operand: the field it reads or the query text.
bool match_operand(const ctx::ContextPtr& ctx, const Value& v) {
  return is_plain_field(v) || v.is_strand() || is_data_param(ctx, v);
}

// A WHERE check that can neither fail nor change anything: MATCHES answered
// by the executor's own entries, equalities of plain operands, AND and OR.
bool harmless_condition(const ctx::ContextPtr& ctx, const idx::planner::QueryExecutor& exe, const Value& v) {
  if (v.kind() == ValueKind::Bool) return true;
  const sql::Expression* e = v.get_if<sql::Expression>();
  if (e == nullptr) return false;
  const auto* b = std::get_if<sql::Expression::Binary>(&e->v);
  if (b == nullptr) return false;
  if (is_op<O::Or>(b->o) || is_op<O::And>(b->o))
    return harmless_condition(ctx, exe, b->l) && harmless_condition(ctx, exe, b->r);
  if (is_op<O::Equal>(b->o) || is_op<O::NotEqual>(b->o) || is_op<O::Exact>(b->o)) {
    auto plain = [&](const Value& x) { return is_scalar_literal(x) || is_data_param(ctx, x) || is_plain_field(x); };
    return plain(b->l) && plain(b->r);
  }
  if (is_op<O::Matches>(b->o)) {
    if (!match_operand(ctx, b->l) || !match_operand(ctx, b->r)) return false;
    const idx::planner::FullTextEntry* fte = exe.match_expression(*e);
    if (fte == nullptr) return false;
    // Matched by document id, not by value.
    const sql::DefineIndexStatement* def = exe.definition(fte->index_option.ir);
    return def != nullptr && def->what == exe.table();
  }
  return false;
}

// The name a field's output is written under, when it is one plain name.
std::optional<std::string> output_name(const sql::Field::Single& s) {
  const sql::Idiom* name = nullptr;
  if (s.alias) name = &*s.alias;
  else if (s.expr.is(ValueKind::Idiom)) name = &s.expr.as_idiom();
  if (name == nullptr || name->parts.size() != 1) return std::nullopt;
  const auto* f = std::get_if<sql::Part::Field>(&name->parts.front().v);
  if (f == nullptr) return std::nullopt;
  return f->name;
}

}  // namespace

namespace {

// The identity way, where every access is one executor's and the WHERE
// check and the other fields can be left out for the hits beyond the limit.
std::optional<Plan> identity_plan(const ctx::ContextPtr& ctx, const ctx::Options& opt, const sql::SelectStatement& s,
                                  const std::vector<Iterable>& entries, const sql::OrderList& orders,
                                  std::uint64_t wanted) {
  // Every access one executor's: the hits are gathered and ranked together.
  const idx::planner::QueryExecutor* exe = nullptr;
  for (const Iterable& e : entries) {
    const auto* ix = std::get_if<Iterable::Index>(&e.v);
    if (ix == nullptr || !ix->exe || (exe && exe != ix->exe.get())) return std::nullopt;
    exe = ix->exe.get();
  }
  // Table and field permissions would run for every record.
  auto checked = doc::must_check(opt, sql::Action::View);
  if (!checked || *checked) return std::nullopt;
  if (s.cond && !harmless_condition(ctx, *exe, s.cond->v)) return std::nullopt;

  std::vector<std::string> ordered;
  for (const sql::Order& o : orders.orders) {
    const auto* f = o.value.parts.empty() ? nullptr : std::get_if<sql::Part::Field>(&o.value.parts.front().v);
    if (f == nullptr) return std::nullopt;
    ordered.push_back(f->name);
  }
  Plan p;
  p.orders = &orders;
  p.wanted = wanted;
  for (const sql::Field& f : s.expr.fields) {
    const auto* single = std::get_if<sql::Field::Single>(&f.v);
    if (single == nullptr) return std::nullopt;
    const std::optional<std::string> name = output_name(*single);
    if (!name || single->expr.get_if<sql::Function>() != nullptr) {
      // type::field(s) and the like write where their arguments say.
      if (!name || (!builtin(single->expr, "search::score") && !builtin(single->expr, "search::highlight") &&
                    !builtin(single->expr, "search::offsets")))
        return std::nullopt;
    }
    if (std::ranges::find(ordered, *name) != ordered.end()) {
      if (!identity_only(ctx, single->expr)) return std::nullopt;
      p.key_fields.fields.push_back(f);
    } else if (!harmless_field(ctx, single->expr)) {
      return std::nullopt;
    }
  }
  return p;
}

bool has_aliased_graph(const Value& v) {
  if (!v.is(ValueKind::Idiom)) return false;
  return std::ranges::any_of(v.as_idiom().parts, [](const sql::Part& p) {
    const auto* g = std::get_if<sql::Part::Graph>(&p.v);
    return g && g->g->alias.has_value();
  });
}

// The record way, over any access run by the pipeline's own flow: the
// ordering reads fields that each one field writes whole (or `*`), and
// every other field is one that cannot fail or change anything on a record
// that is data throughout (a literal, a plain field, a search function of
// the statement's own matches).
std::optional<Plan> record_plan(const ctx::ContextPtr& ctx, const ctx::Options& opt, const sql::SelectStatement& s,
                                const std::vector<Iterable>& entries, const Iterator& it,
                                const sql::OrderList& orders, std::uint64_t wanted) {
  // Under PARALLEL equal rows come in any order, and a single ordered index
  // access already stops early.
  if (s.parallel || it.flow() != &doc::process || it.early_stop()) return std::nullopt;
  for (const Iterable& e : entries) {
    const auto* v = std::get_if<Iterable::Value>(&e.v);
    if (v && v->mock) return std::nullopt;
  }
  auto checked = doc::must_check(opt, sql::Action::View);
  if (!checked || *checked) return std::nullopt;
  // Nothing that writes, draws at random, reads the clock or runs code of
  // unknown effects, anywhere in the statement.
  if (!eval::effect_free(s)) return std::nullopt;

  std::vector<std::string> ordered;
  for (const sql::Order& o : orders.orders) {
    const auto* f = o.value.parts.empty() ? nullptr : std::get_if<sql::Part::Field>(&o.value.parts.front().v);
    // The relation marker is cut from every row after its fields.
    if (f == nullptr || f->name == "__") return std::nullopt;
    if (std::ranges::find(ordered, f->name) == ordered.end()) ordered.push_back(f->name);
  }
  Plan p;
  p.way = Plan::Way::Record;
  p.orders = &orders;
  p.wanted = wanted;
  bool all = false;
  for (const sql::Field& f : s.expr.fields) {
    const auto* single = std::get_if<sql::Field::Single>(&f.v);
    if (single == nullptr) {
      all = true;
      p.rest.fields.push_back(f);
      continue;
    }
    const sql::Function* fn = single->expr.get_if<sql::Function>();
    if ((fn && (eval::is_call_named(*fn, "type::field") || eval::is_call_named(*fn, "type::fields"))) ||
        has_aliased_graph(single->expr))
      return std::nullopt;
    const sql::Idiom name = single->alias ? *single->alias : sql::path_ops::to_idiom(single->expr);
    const auto* head = name.parts.empty() ? nullptr : std::get_if<sql::Part::Field>(&name.parts.front().v);
    if (head == nullptr) return std::nullopt;
    if (std::ranges::find(ordered, head->name) != ordered.end()) {
      // One field writes the whole of what the ordering reads there.
      if (name.parts.size() != 1 || std::ranges::find(p.written_keys, head->name) != p.written_keys.end())
        return std::nullopt;
      p.written_keys.push_back(head->name);
      p.key_names.push_back(head->name);
      p.key_fields.fields.push_back(f);
    } else if (name.parts.size() == 1 && harmless_field(ctx, single->expr)) {
      p.rest.fields.push_back(f);
    } else {
      return std::nullopt;
    }
  }
  // What the ordering reads from `*` alone: the record's own field.
  if (all) {
    for (const std::string& n : ordered) {
      if (std::ranges::find(p.written_keys, n) != p.written_keys.end()) continue;
      p.key_names.push_back(n);
      p.key_fields.fields.push_back(
          sql::Field{sql::Field::Single{Value(sql::Idiom({sql::Part{sql::Part::Field{n}}})), std::nullopt}});
    }
  }
  return p;
}

}  // namespace

std::optional<Plan> plan(const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm,
                         const std::vector<Iterable>& entries, const Iterator& it) {
  const auto* s = stm.get_if<sql::SelectStatement>();
  if (s == nullptr || !it.limit() || !s->order || s->group || s->split || s->omit || s->explain || s->tempfiles ||
      s->expr.value_only || entries.empty())
    return std::nullopt;
  const auto* orders = std::get_if<sql::OrderList>(&s->order->v);
  if (orders == nullptr || orders->orders.empty()) return std::nullopt;
  const std::uint64_t wanted = std::uint64_t{it.start().value_or(0)} + *it.limit();
  if (auto p = identity_plan(ctx, opt, *s, entries, *orders, wanted)) return p;
  return record_plan(ctx, opt, *s, entries, it, *orders, wanted);
}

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
// fields, the best kept in a bounded heap.
class RecordKeys final : public CandidateCollector {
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
      : ctx_(ctx), opt_(opt), tx_(std::move(tx)), stm_(stm), it_(it), plan_(plan), seen_(seen), pre_(pre) {
    if (pre_) scratch_.emplace(*pre_);
    kept_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(plan.wanted, 1024)));
    const auto* s = stm.get_if<sql::SelectStatement>();
    if (s) glance_ = Glance::make(plan, s->cond ? &s->cond->v : nullptr);
  }

  Result<void> collect(Candidate c) override {
    if (ctx_->done() != ctx::Done::None) return {};
    auto verdict = Prefilter::Verdict::Unknown;
    if (const auto* p = std::get_if<Candidate::RecordPair>(&c.v)) {
      verdict = judge(p->key, p->val);
      if (verdict == Prefilter::Verdict::Fails) return {};
    }
    doc::ProcessedRecord rec = TRY(processor::process(c, opt_, *tx_));
    if (seen_ && seen_->insert(rec.rid.get())) return {};
    rec.cond_holds = verdict == Prefilter::Verdict::Holds;
    take(std::move(rec));
    return {};
  }
  std::uint32_t pair_batch() const override {
    if (seen_) return 0;
    return std::min(cnf::NORMAL_FETCH_SIZE.get(), cnf::MAX_STREAM_BATCH_SIZE.get());
  }
  Result<void> collect_pairs(kvs::PairBuffer& pairs) override {
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      if (ctx_->done() != ctx::Done::None) break;
      auto verdict = Prefilter::Verdict::Unknown;
      if (glance_) {
        const Look l = look(pairs.key(i), pairs.val(i));
        if (l == Look::Fails || l == Look::Behind) {
          // Left out before it is read: by the WHERE check, or behind every
          // record kept, as the pass that reads it would leave it out.
          if (l == Look::Behind) ++next_;
          it_.dropped();
          continue;
        }
        if (l == Look::Holds) verdict = Prefilter::Verdict::Holds;
      } else {
        verdict = judge(pairs.key(i), pairs.val(i));
        if (verdict == Prefilter::Verdict::Fails) continue;
      }
      doc::ProcessedRecord rec = TRY(processor::process_stored(pairs.key(i), pairs.val(i)));
      rec.cond_holds = verdict == Prefilter::Verdict::Holds;
      take(std::move(rec));
    }
    pairs.clear();
    return {};
  }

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
      o.insert_or_assign(plan_.key_names[i], std::move(*k));
    }
    const bool behind = kept_.empty() || !before()(Value(std::move(o)), next_, kept_.front());
    return behind ? Look::Behind : Look::Holds;
  }

  Prefilter::Verdict judge(std::span<const std::uint8_t> key, std::span<const std::uint8_t> val) {
    if (!pre_) return Prefilter::Verdict::Unknown;
    const Prefilter::Verdict verdict = pre_->judge(ctx_, opt_, key, val, *scratch_);
    if (verdict == Prefilter::Verdict::Fails) it_.dropped();
    return verdict;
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
    static const sql::Idiom marker({sql::Part{sql::Part::Field{"__"}}});
    sql::value_ops::cut(out, marker.parts);
    return out;
  }

  const ctx::ContextPtr& ctx_;
  const ctx::Options& opt_;
  std::shared_ptr<kvs::Transaction> tx_;
  const StatementRef& stm_;
  Iterator& it_;
  const Plan& plan_;
  Distinct* seen_;
  const Prefilter* pre_;
  std::optional<Prefilter::Scratch> scratch_;
  std::optional<Glance> glance_;
  std::vector<Kept> kept_;
  std::uint64_t next_ = 0;
};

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

}  // namespace

Result<void> run(Iterator& it, const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm,
                 std::vector<Iterable> entries, const Plan& plan, bool distinct) {
  if (plan.way == Plan::Way::Record) return run_record(it, ctx, opt, stm, std::move(entries), plan, distinct);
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
  results::SortKeys keys(*plan.orders);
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
