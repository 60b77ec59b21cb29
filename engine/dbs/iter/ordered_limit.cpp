#include "engine/dbs/iter/ordered_limit.h"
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
using sql::ValueKind;

bool is_scalar_literal(const Value& v) {
  switch (v.kind()) {
    case ValueKind::None: case ValueKind::Null: case ValueKind::Bool: case ValueKind::Number:
    case ValueKind::Strand: case ValueKind::Duration: case ValueKind::Datetime: case ValueKind::Uuid:
      return true;
    default: return false;
  }
}

const sql::Function::Normal* builtin(const Value& v, std::string_view name) {
  const sql::Function* f = v.get_if<sql::Function>();
  const auto* n = f ? std::get_if<sql::Function::Normal>(&f->v) : nullptr;
  return n && n->name == name ? n : nullptr;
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

namespace {

using O = sql::Operator;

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

// A path of the record read as it stands: its fields, through links and
// into every element of a list (`language.name`, `tags.*.name`).
bool plain_read(const Value& v) {
  if (!v.is(ValueKind::Idiom)) return false;
  const auto& parts = v.as_idiom().parts;
  if (parts.empty() || !std::holds_alternative<sql::Part::Field>(parts.front().v)) return false;
  return std::ranges::all_of(parts, [](const sql::Part& p) {
    return std::holds_alternative<sql::Part::Field>(p.v) || std::holds_alternative<sql::Part::All>(p.v);
  });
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
  if (is_scalar_literal(v) || is_data_param(ctx, v) || plain_read(v)) return true;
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
  bool all = false;
  for (const sql::Field& f : s.expr.fields) {
    const auto* single = std::get_if<sql::Field::Single>(&f.v);
    if (single == nullptr) {
      // `*`: read for the hits kept only, by their pipeline.
      all = true;
      continue;
    }
    const std::optional<std::string> name = output_name(*single);
    if (!name && !single->alias && plain_read(single->expr)) {
      // A path of plain reads written at its own path.
      const auto& head = std::get<sql::Part::Field>(single->expr.as_idiom().parts.front().v).name;
      if (std::ranges::find(ordered, head) != ordered.end()) return std::nullopt;
      continue;
    }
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
  // What the ordering reads from `*` alone is the record's: not to be had
  // from its identity.
  if (all)
    for (const std::string& n : ordered)
      if (std::ranges::none_of(p.key_fields.fields, [&](const sql::Field& f) {
            return output_name(std::get<sql::Field::Single>(f.v)) == n;
          }))
        return std::nullopt;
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
  // The name each field writes under: its first part.
  std::vector<std::optional<std::string>> heads;
  for (const sql::Field& f : s.expr.fields) {
    const auto* single = std::get_if<sql::Field::Single>(&f.v);
    if (single == nullptr) {
      heads.emplace_back();
      continue;
    }
    const sql::Function* fn = single->expr.get_if<sql::Function>();
    if ((fn && (eval::is_call_named(*fn, "type::field") || eval::is_call_named(*fn, "type::fields"))) ||
        has_aliased_graph(single->expr))
      return std::nullopt;
    const sql::Idiom name = single->alias ? *single->alias : sql::path_ops::to_idiom(single->expr);
    const auto* head = name.parts.empty() ? nullptr : std::get_if<sql::Part::Field>(&name.parts.front().v);
    if (head == nullptr) return std::nullopt;
    heads.emplace_back(head->name);
    // An ordered name that a path of several parts writes, or more than one
    // field: each of its fields must read the record at its own path.
    if (std::ranges::find(ordered, head->name) == ordered.end()) continue;
    const bool whole = name.parts.size() == 1 &&
                       std::ranges::count(heads, std::optional<std::string>(head->name)) == 1;
    if (!whole && std::ranges::find(p.path_heads, head->name) == p.path_heads.end())
      p.path_heads.push_back(head->name);
  }
  bool all = false;
  for (std::size_t i = 0; i < s.expr.fields.size(); ++i) {
    const sql::Field& f = s.expr.fields[i];
    const auto* single = std::get_if<sql::Field::Single>(&f.v);
    if (single == nullptr) {
      all = true;
      p.rest.fields.push_back(f);
      continue;
    }
    const std::string& head = *heads[i];
    if (std::ranges::find(p.path_heads, head) != p.path_heads.end()) {
      if (single->alias || !plain_read(single->expr)) return std::nullopt;
      p.path_fields.fields.push_back(f);
    } else if (std::ranges::find(ordered, head) != ordered.end()) {
      // One field writes the whole of what the ordering reads there.
      p.written_keys.push_back(head);
      p.key_names.push_back(head);
      p.key_fields.fields.push_back(f);
    } else if (harmless_field(ctx, single->expr)) {
      p.rest.fields.push_back(f);
    } else {
      return std::nullopt;
    }
  }
  if (all && !p.path_fields.fields.empty())
    p.path_fields.fields.insert(p.path_fields.fields.begin(), sql::Field{sql::Field::All{}});
  // What the ordering reads from `*` alone: the record's own field.
  if (all) {
    for (const std::string& n : ordered) {
      if (std::ranges::find(p.written_keys, n) != p.written_keys.end() ||
          std::ranges::find(p.path_heads, n) != p.path_heads.end())
        continue;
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
Result<void> run(Iterator& it, const ctx::ContextPtr& ctx, const ctx::Options& opt, const StatementRef& stm,
                 std::vector<Iterable> entries, const Plan& plan, bool distinct) {
  if (plan.way == Plan::Way::Record) return run_record(it, ctx, opt, stm, std::move(entries), plan, distinct);
  return run_identity(it, ctx, opt, stm, std::move(entries), plan, distinct);
}

}  // namespace engine::dbs::iter::ordered_limit
