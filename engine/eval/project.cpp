#include "engine/eval/project.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "engine/eval/compute.h"
#include "engine/eval/path_env.h"
#include "engine/sql/clause.h"
#include "engine/sql/path_ops.h"
#include "engine/sql/value_ops.h"
#include "engine/syn/expr.h"
#include "engine/sql/payload.h"

namespace engine::eval {

using sql::Function;
using sql::Idiom;
using sql::Part;
using sql::Value;
using sql::path_ops::Doc;

namespace {


const std::vector<Value>* call_args(const Function& f) {
  if (const auto* n = std::get_if<Function::Normal>(&f.v)) return &n->args;
  if (const auto* c = std::get_if<Function::Custom>(&f.v)) return &c->args;
  return nullptr;
}

// The path itself where to_idiom would give it back unchanged: every part
// one that a field's name keeps.
const Idiom* named_by_itself(const Value& expr) {
  if (!expr.is(sql::ValueKind::Idiom)) return nullptr;
  for (const Part& p : expr.as_idiom().parts)
    if (!std::holds_alternative<Part::Field>(p.v) && !std::holds_alternative<Part::Graph>(p.v) &&
        !std::holds_alternative<Part::Start>(p.v))
      return nullptr;
  return &expr.as_idiom();
}

bool is_aliased_graph(const Part& p) {
  const auto* g = std::get_if<Part::Graph>(&p.v);
  return g && g->g->alias.has_value();
}

struct Projection {
  const ctx::ContextPtr& ctx;
  const ctx::Options& opt;
  const Doc* doc;
  ContextPathEnv env;
  Value out;
  bool single;
  // A write waiting for `*` to be the record itself, handed over once every
  // field is computed; a name made for this record goes with it.
  struct Pending {
    const Idiom* at;
    Idiom made;
    Value x;
  };
  std::vector<Pending>* pending = nullptr;

  // Writes `x` at `at`, a name that outlives the record's output.
  Result<void> put(const Idiom& at, Value x) {
    if (pending) {
      pending->push_back({&at, Idiom(), std::move(x)});
      return {};
    }
    return sql::path_ops::set(out, env, at.parts, std::move(x));
  }
  Result<void> put_made(Idiom at, Value x) {
    if (pending) {
      pending->push_back({nullptr, std::move(at), std::move(x)});
      return {};
    }
    return sql::path_ops::set(out, env, at.parts, std::move(x));
  }
  // The whole output in the VALUE form of one field.
  Result<void> whole(Value x) {
    out = std::move(x);
    return {};
  }

  // The first argument of a type::field(s) call: a parameter evaluated with
  // the current document, anything else as written.
  Result<std::pair<Value, bool>> first_arg(const Function& f, std::string_view name) {
    const auto* args = call_args(f);
    if (!args || args->empty())
      return fail(err::InvalidArguments(std::string(name), "The function expects 1 argument."));
    const Value& a = args->front();
    if (a.is(sql::ValueKind::Param)) return std::pair{TRY(compute(a, ctx, opt, doc)), true};
    return std::pair{TRY(a.try_copy()), false};
  }

  Result<void> fields(const Value& call, const Function& f) {
    Value x = TRY(compute_catch_return(call, ctx, opt, doc));
    if (single) return whole(std::move(x));
    auto [names, from_param] = TRY(first_arg(f, "type::fields"));
    if (!x.is_array()) return fail(err::TryFrom(x, "Vec<Value>"));
    if (!names.is_array()) return fail(err::TryFrom(names, "Vec<Value>"));
    auto& xs = x.as_array();
    const auto& ns = names.as_array();
    for (std::size_t i = 0; i < xs.size() && i < ns.size(); ++i) {
      TRY(put_made(TRY(text_path(ns[i].as_raw_string(), from_param, "type::fields")), std::move(xs[i])));
    }
    return {};
  }

  Result<void> field(const Value& call, const Function& f, const std::optional<Idiom>& alias) {
    Value x = TRY(compute_catch_return(call, ctx, opt, doc));
    if (single) return whole(std::move(x));
    auto [name, from_param] = TRY(first_arg(f, "type::field"));
    if (alias) return put(*alias, std::move(x));
    return put_made(TRY(text_path(name.as_raw_string(), from_param, "type::field")), std::move(x));
  }

  // A path with aliased graph steps yields a value at each such step and
  // one at its end; every value is written, whatever the VALUE form says.
  Result<void> multi_yield(const Idiom& p, const std::optional<Idiom>& alias) {
    std::vector<std::pair<std::span<const Part>, Value>> pieces;
    const std::span<const Part> parts(p.parts);
    std::size_t begin = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (!is_aliased_graph(parts[i]) && i + 1 != parts.size()) continue;
      const auto piece = parts.subspan(begin, i + 1 - begin);
      begin = i + 1;
      const Value& start = pieces.empty() ? doc->value : pieces.back().second;
      Value got = TRY(sql::path_ops::get(start, env, doc, piece));
      got = TRY(compute_catch_return(got, ctx, opt, doc));
      pieces.emplace_back(piece, TRY(sql::value_ops::flatten(std::move(got))));
    }
    for (auto& [piece, v] : pieces) {
      const Part& last = piece.back();
      if (is_aliased_graph(last)) {
        if (alias) TRY(put(*alias, TRY(v.try_copy())));
        TRY(put(*std::get<Part::Graph>(last.v).g->alias, std::move(v)));
      } else {
        TRY(put(alias ? *alias : p, std::move(v)));
      }
    }
    return {};
  }

  Result<void> single_field(const sql::Field::Single& s, bool group) {
    // An alias is written to as it stands, and so is a path that is its own
    // name; only another field needs its name made, once per record.
    std::optional<Idiom> made;
    const Idiom* name_at = s.alias ? &*s.alias : named_by_itself(s.expr);
    if (name_at == nullptr) name_at = &made.emplace(sql::path_ops::to_idiom(s.expr));
    auto write = [&](Value x) -> Result<void> {
      if (single) return whole(std::move(x));
      return made ? put_made(std::move(*made), std::move(x)) : put(*name_at, std::move(x));
    };
    const Function* f = s.expr.get_if<Function>();
    if (group && f && is_aggregate(*f)) {
      const auto& args = std::get<Function::Normal>(f->v).args;
      // Without arguments the call itself gives the per-record value; a
      // RETURN inside it is not caught here.
      Value x = args.empty() ? TRY(compute(s.expr, ctx, opt, doc)) : TRY(compute_catch_return(args[0], ctx, opt, doc));
      return write(std::move(x));
    }
    if (s.expr.is(sql::ValueKind::Idiom) && std::ranges::any_of(s.expr.as_idiom().parts, is_aliased_graph))
      return multi_yield(s.expr.as_idiom(), s.alias);
    if (f && is_call_named(*f, "type::fields")) return fields(s.expr, *f);
    if (f && is_call_named(*f, "type::field")) return field(s.expr, *f, s.alias);
    return write(TRY(compute_catch_return(s.expr, ctx, opt, doc)));
  }
};

}  // namespace

Result<Value> compute_fields(const sql::Fields& fields, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                             const Doc* doc, bool group, const std::function<Value()>& record) {
  const Doc empty;
  if (!doc) doc = &empty;
  const ctx::Options o = opt.with_futures(true);
  const auto& list = fields.fields;
  const auto is_all = [](const sql::Field& f) { return std::holds_alternative<sql::Field::All>(f.v); };
  const bool all = std::ranges::any_of(list, is_all);
  Projection p{ctx, o, doc, ContextPathEnv(ctx, o), Value(), fields.value_only && list.size() == 1 && !all};
  std::vector<Projection::Pending> pending;
  const bool handed = all && record;
  if (handed) {
    pending.reserve(list.size());
    p.pending = &pending;
  } else {
    p.out = all ? TRY(compute_catch_return(doc->value, ctx, o, doc)) : Value(sql::Object{});
  }
  for (const sql::Field& f : list) {
    if (const auto* s = std::get_if<sql::Field::Single>(&f.v)) TRY(p.single_field(*s, group));
  }
  if (handed) {
    // Each field read the record as it was; the writes go in their order
    // onto the record itself, as they would onto its copy.
    p.out = record();
    for (Projection::Pending& w : pending)
      TRY(sql::path_ops::set(p.out, p.env, (w.at ? *w.at : w.made).parts, std::move(w.x)));
  }
  return std::move(p.out);
}

}  // namespace engine::eval
