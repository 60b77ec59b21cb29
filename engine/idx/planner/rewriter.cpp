/*
 * Rebuilds a condition tree with the nearest-neighbour comparisons of a given set replaced by
 * constants, and derives from a statement's condition the part that can be tested on a candidate
 * before those comparisons are answered. The Rewriter methods call each other down the value tree
 * and return a full copy, or an empty optional as soon as they meet something they cannot look
 * into. candidate_filter runs filter_part over the logical operators, which uses the Rewriter at
 * the leaves only to learn whether a comparison of the set is inside. Errors of copying travel
 * separately, through Result.
 */
#include "engine/idx/planner/rewriter.h"

#include "engine/sql/stack.h"
#include "engine/sql/statement/statement.h"

namespace engine::idx::planner {

namespace {

// Only nearest-neighbour comparisons are ever replaced: the others need no
// lookup, which would walk the whole expression.
bool may_be_knn(const sql::Expression::Binary& b) {
  return std::holds_alternative<sql::Operator::Knn>(b.o.v) || std::holds_alternative<sql::Operator::Ann>(b.o.v);
}

// Three outcomes: an error, an empty optional when the tree holds something that cannot be
// inspected, or the rewritten copy. Callers have to pass the empty optional upwards, since a
// partly rewritten tree would look complete.
template <class T>
using Rewritten = Result<std::optional<T>>;

}  // namespace

Rewritten<sql::Value> Rewriter::rewrite(const sql::Value& v) const {
  return sql::deep([&]() -> Rewritten<sql::Value> {
    switch (v.kind()) {
      case sql::ValueKind::Expression: {
        const auto& e = v.get<sql::Expression>();
        if (const auto* u = std::get_if<sql::Expression::Unary>(&e.v)) {
          auto x = TRY(rewrite(u->v));
          if (!x) return std::nullopt;
          return sql::Value(sql::Expression{sql::Expression::Unary{u->o, std::move(*x)}});
        }
        // Whatever is not Unary has to be Binary here; std::get throws on any other alternative.
        const auto& b = std::get<sql::Expression::Binary>(e.v);
        // The whole comparison becomes true, operands included, so they are not visited. A
        // comparison with a nearest-neighbour operator that is not in the set goes on below and is
        // rebuilt like any other binary.
        if (may_be_knn(b) && knn_.contains(e)) return sql::Value(true);
        auto l = TRY(rewrite(b.l));
        if (!l) return std::nullopt;
        auto r = TRY(rewrite(b.r));
        if (!r) return std::nullopt;
        return sql::Value(sql::Expression{sql::Expression::Binary{std::move(*l), b.o, std::move(*r)}});
      }
      case sql::ValueKind::Array: {
        auto xs = TRY(rewrite_values(v.as_array()));
        if (!xs) return std::nullopt;
        return sql::Value(sql::Array(std::move(*xs)));
      }
      case sql::ValueKind::Object: {
        auto o = TRY(rewrite_object(v.as_object()));
        if (!o) return std::nullopt;
        return sql::Value(std::move(*o));
      }
      case sql::ValueKind::Thing: {
        const auto& t = v.get<sql::Thing>();
        auto id = TRY(rewrite_id(t.id));
        if (!id) return std::nullopt;
        return sql::Value(sql::Thing{t.tb, std::move(*id)});
      }
      case sql::ValueKind::Idiom: {
        auto parts = TRY(rewrite_idiom(v.as_idiom().parts));
        if (!parts) return std::nullopt;
        return sql::Value(sql::Idiom(std::move(*parts)));
      }
      case sql::ValueKind::Cast: {
        const auto& c = v.get<sql::Cast>();
        auto x = TRY(rewrite(c.value));
        if (!x) return std::nullopt;
        return sql::Value(sql::Cast{c.kind, std::move(*x)});
      }
      case sql::ValueKind::Range: {
        const auto& r = v.get<sql::Range>();
        auto bound = [&](const sql::Bound<sql::Value>& b) -> Rewritten<sql::Bound<sql::Value>> {
          const sql::Value* x = b.value();
          // An open end has nothing to rewrite, yet it must come back as a value: an empty
          // optional here would give up on the whole range.
          if (x == nullptr) return sql::Bound<sql::Value>::unbounded();
          auto y = TRY(rewrite(*x));
          if (!y) return std::nullopt;
          return b.is_excluded() ? sql::Bound<sql::Value>::excluded(std::move(*y))
                                 : sql::Bound<sql::Value>::included(std::move(*y));
        };
        auto beg = TRY(bound(r.beg));
        if (!beg) return std::nullopt;
        auto end = TRY(bound(r.end));
        if (!end) return std::nullopt;
        return sql::Value(sql::Range{std::move(*beg), std::move(*end)});
      }
      case sql::ValueKind::Function: {
        const auto& f = v.get<sql::Function>();
        return std::visit(
            [&](const auto& call) -> Rewritten<sql::Value> {
              using C = std::decay_t<decltype(call)>;
              auto args = TRY(rewrite_values(call.args));
              if (!args) return std::nullopt;
              if constexpr (std::is_same_v<C, sql::Function::Script>) {
                return sql::Value(sql::Function{C{call.script, std::move(*args)}});
              } else if constexpr (std::is_same_v<C, sql::Function::Anonymous>) {
                // The callee is not an argument and is copied by try_copy, whose failure is
                // returned as the error of the whole rewrite.
                return sql::Value(sql::Function{C{TRY(call.callee.try_copy()), std::move(*args)}});
              } else {
                return sql::Value(sql::Function{C{call.name, std::move(*args)}});
              }
            },
            f.v);
      }
      case sql::ValueKind::Model: {
        const auto& m = v.get<sql::Model>();
        auto args = TRY(rewrite_values(m.args));
        if (!args) return std::nullopt;
        return sql::Value(sql::Model{m.name, m.version, std::move(*args)});
      }
      case sql::ValueKind::Subquery: {
        // Parentheses around a value are only parentheses.
        const auto* inner = std::get_if<sql::Subquery::Value>(&v.get<sql::Subquery>().v);
        // Only the plain value form is looked into; any other subquery gives up, like the kinds
        // grouped below.
        if (inner == nullptr) return std::nullopt;
        auto x = TRY(rewrite(inner->v));
        if (!x) return std::nullopt;
        return sql::Value(sql::Subquery{sql::Subquery::Value{std::move(*x)}});
      }
      // These are not descended into, so whether they hold a comparison stays unknown. Giving up
      // makes filter_part treat the part as blind instead of assuming it has none.
      case sql::ValueKind::Block:
      case sql::ValueKind::Edges:
      case sql::ValueKind::Future:
      case sql::ValueKind::Query:
        return std::nullopt;
      default:
        // The remaining kinds are copied without a look inside. A kind that can hold nested
        // expressions needs its own case, or a comparison in it would survive and the copy would
        // still equal the source.
        return std::optional<sql::Value>(TRY(v.try_copy()));
    }
  });
}

// All or nothing: one element that cannot be rewritten empties the result. An empty list is a
// success and gives an empty vector, which is not the same as the empty optional.
Rewritten<std::vector<sql::Value>> Rewriter::rewrite_values(const std::vector<sql::Value>& vs) const {
  std::vector<sql::Value> out;
  out.reserve(vs.size());
  for (const sql::Value& v : vs) {
    auto x = TRY(rewrite(v));
    if (!x) return std::nullopt;
    out.push_back(std::move(*x));
  }
  return out;
}

Rewritten<sql::Object> Rewriter::rewrite_object(const sql::Object& o) const {
  sql::Object out;
  for (const auto& [k, v] : o) {
    auto x = TRY(rewrite(v));
    if (!x) return std::nullopt;
    // Entries arrive in the source object's own order, so each belongs at the end; the hint only
    // saves the search.
    out.emplace_hint(out.end(), k, std::move(*x));
  }
  return out;
}

// Only array, object and range ids can hold values or further ids; other ids are returned as
// copies. A range recurses into this method for each bound and keeps whether it was included or
// excluded.
Rewritten<sql::Id> Rewriter::rewrite_id(const sql::Id& id) const {
  return sql::deep([&]() -> Rewritten<sql::Id> {
    if (const auto* a = std::get_if<sql::Box<sql::Array>>(&id.v)) {
      auto xs = TRY(rewrite_values(**a));
      if (!xs) return std::nullopt;
      return sql::Id(sql::Array(std::move(*xs)));
    }
    if (const auto* o = std::get_if<sql::Box<sql::Object>>(&id.v)) {
      auto x = TRY(rewrite_object(**o));
      if (!x) return std::nullopt;
      return sql::Id(std::move(*x));
    }
    if (const auto* r = std::get_if<sql::Box<sql::IdRange>>(&id.v)) {
      auto bound = [&](const sql::Bound<sql::Id>& b) -> Rewritten<sql::Bound<sql::Id>> {
        const sql::Id* x = b.value();
        if (x == nullptr) return sql::Bound<sql::Id>::unbounded();
        auto y = TRY(rewrite_id(*x));
        if (!y) return std::nullopt;
        return b.is_excluded() ? sql::Bound<sql::Id>::excluded(std::move(*y))
                               : sql::Bound<sql::Id>::included(std::move(*y));
      };
      auto beg = TRY(bound((*r)->beg));
      if (!beg) return std::nullopt;
      auto end = TRY(bound((*r)->end));
      if (!end) return std::nullopt;
      return sql::Id(sql::IdRange{std::move(*beg), std::move(*end)});
    }
    return id;
  });
}

Rewritten<std::vector<sql::Part>> Rewriter::rewrite_idiom(const std::vector<sql::Part>& parts) const {
  return sql::deep([&]() -> Rewritten<std::vector<sql::Part>> {
    std::vector<sql::Part> out;
    out.reserve(parts.size());
    for (const sql::Part& p : parts) {
      // Stays empty when a branch below could not rewrite its part, so the single check after the
      // chain covers them all.
      std::optional<sql::Part> x;
      if (const auto* w = std::get_if<sql::Part::Where>(&p.v)) {
        auto c = TRY(rewrite(w->cond));
        if (c) x = sql::Part(sql::Part::Where{std::move(*c)});
      } else if (const auto* val = std::get_if<sql::Part::Value>(&p.v)) {
        auto c = TRY(rewrite(val->v));
        if (c) x = sql::Part(sql::Part::Value{std::move(*c)});
      } else if (const auto* s = std::get_if<sql::Part::Start>(&p.v)) {
        auto c = TRY(rewrite(s->v));
        if (c) x = sql::Part(sql::Part::Start{std::move(*c)});
      } else if (const auto* m = std::get_if<sql::Part::Method>(&p.v)) {
        auto args = TRY(rewrite_values(m->args));
        if (args) x = sql::Part(sql::Part::Method{m->name, std::move(*args)});
      } else if (const auto* d = std::get_if<sql::Part::Destructure>(&p.v)) {
        auto ds = TRY(rewrite_destructure(d->parts));
        if (ds) x = sql::Part(sql::Part::Destructure{std::move(*ds)});
      } else if (const auto* r = std::get_if<sql::Part::Recurse>(&p.v); r && r->path) {
        auto inner = TRY(rewrite_idiom(r->path->parts));
        if (inner) x = sql::Part(sql::Part::Recurse{r->depth, sql::Idiom(std::move(*inner))});
      } else if (std::holds_alternative<sql::Part::Graph>(p.v)) {
        return std::nullopt;
      } else {
        // Parts without a nested value to visit, among them a Recurse that has no path, are
        // copied.
        x = p;
      }
      if (!x) return std::nullopt;
      out.push_back(std::move(*x));
    }
    return out;
  });
}

// Mutually recursive with rewrite_idiom: an aliased part carries a path of its own, a nested
// destructure more parts. The other forms are copied.
Rewritten<std::vector<sql::DestructurePart>> Rewriter::rewrite_destructure(
    const std::vector<sql::DestructurePart>& parts) const {
  return sql::deep([&]() -> Rewritten<std::vector<sql::DestructurePart>> {
    std::vector<sql::DestructurePart> out;
    out.reserve(parts.size());
    for (const sql::DestructurePart& p : parts) {
      if (const auto* a = std::get_if<sql::DestructurePart::Aliased>(&p.v)) {
        auto path = TRY(rewrite_idiom(a->path.parts));
        if (!path) return std::nullopt;
        out.push_back(sql::DestructurePart::Aliased{a->name, sql::Idiom(std::move(*path))});
      } else if (const auto* d = std::get_if<sql::DestructurePart::Destructure>(&p.v)) {
        auto nested = TRY(rewrite_destructure(d->parts));
        if (!nested) return std::nullopt;
        out.push_back(sql::DestructurePart::Destructure{d->name, std::move(*nested)});
      } else {
        out.push_back(p);
      }
    }
    return out;
  });
}

namespace {

// One part of a candidate filter: a constant, a condition to evaluate, or
// blind (the part cannot be told apart from the comparisons it holds).
struct FilterPart {
  // Exactly one of the three states holds: a constant, a condition, or blind. Code that has ruled
  // out two of them may dereference the third.
  std::optional<bool> constant;
  std::optional<sql::Value> cond;
  bool blind = false;

  static FilterPart of(bool b) { return FilterPart{b, std::nullopt, false}; }
  static FilterPart blinded() { return FilterPart{std::nullopt, std::nullopt, true}; }
};

using O = sql::Operator;

// Blindness on either side wins, even under AND beside a usable condition, so it spreads to the
// root.
FilterPart both(FilterPart l, FilterPart r, bool conjunction) {
  if (l.blind || r.blind) return FilterPart::blinded();
  // Under AND a false side decides and a true one drops out; under OR the
  // other way round.
  for (FilterPart* p : {&l, &r}) {
    if (p->constant && *p->constant != conjunction) return FilterPart::of(!conjunction);
  }
  // Constants left at this point are neutral for the operator, so the other side is the answer, be
  // it a condition or a constant too. With a = 1 AND true the result is a = 1.
  if (l.constant) return r;
  if (r.constant) return l;
  sql::Operator op = conjunction ? O{O::And{}} : O{O::Or{}};
  return FilterPart{std::nullopt, sql::Value(sql::Expression{sql::Expression::Binary{std::move(*l.cond), op,
                                                                                      std::move(*r.cond)}}),
                    false};
}

// `positive` tells whether an even number of NOTs encloses `v`. A comparison of the set takes the
// value that lets the most candidates through: true when positive, false under one NOT. So NOT
// (knn OR a = 1) becomes NOT (false OR a = 1), which folds to NOT a = 1, while NOT (knn AND a = 1)
// folds to true and filters nothing.
Result<FilterPart> filter_part(const sql::Value& v, bool positive, const Rewriter& rw,
                               const sql::SharedKeySet<sql::Expression>& knn) {
  return sql::deep([&]() -> Result<FilterPart> {
    if (const auto* e = v.get_if<sql::Expression>()) {
      if (const auto* u = std::get_if<sql::Expression::Unary>(&e->v); u && std::holds_alternative<O::Not>(u->o.v)) {
        FilterPart inner = TRY(filter_part(u->v, !positive, rw, knn));
        if (inner.blind) return inner;
        if (inner.constant) return FilterPart::of(!*inner.constant);
        return FilterPart{std::nullopt,
                          sql::Value(sql::Expression{sql::Expression::Unary{u->o, std::move(*inner.cond)}}), false};
      }
      if (const auto* b = std::get_if<sql::Expression::Binary>(&e->v)) {
        const bool conjunction = std::holds_alternative<O::And>(b->o.v);
        if (conjunction || std::holds_alternative<O::Or>(b->o.v)) {
          FilterPart l = TRY(filter_part(b->l, positive, rw, knn));
          FilterPart r = TRY(filter_part(b->r, positive, rw, knn));
          return both(std::move(l), std::move(r), conjunction);
        }
        if ((std::holds_alternative<O::Knn>(b->o.v) || std::holds_alternative<O::Ann>(b->o.v)) && knn.contains(*e))
          return FilterPart::of(positive);
      }
    }
    if (const auto* s = v.get_if<sql::Subquery>()) {
      // The parentheses are dropped, as the tree itself keeps the grouping; this lets AND, OR and
      // NOT inside them be split too.
      if (const auto* inner = std::get_if<sql::Subquery::Value>(&s->v)) return filter_part(inner->v, positive, rw, knn);
    }
    // Anything else is evaluated as it stands, unless a comparison hides in it.
    auto copy = TRY(rw.rewrite(v));
    // A copy that differs from its source had a comparison replaced. Within a function argument,
    // say, neither true nor false is known to be the lenient choice, so the replaced copy is not
    // used as a condition.
    if (!copy || !(*copy == v)) return FilterPart::blinded();
    return FilterPart{std::nullopt, std::move(*copy), false};
  });
}

}  // namespace

Result<std::optional<sql::Value>> candidate_filter(const sql::Value& cond,
                                                   const sql::SharedKeySet<sql::Expression>& knn) {
  // Built from the same set filter_part receives: with another one, a comparison could pass the
  // leaf check and remain in the filter.
  const Rewriter rw(knn);
  FilterPart f = TRY(filter_part(cond, true, rw, knn));
  // An empty optional means there is no condition to test candidates with, either because the
  // structure was blind or because it folded to true, as a = 1 OR knn does.
  if (f.blind || (f.constant && *f.constant)) return std::optional<sql::Value>();
  if (f.constant) return std::optional<sql::Value>(sql::Value(false));
  return std::move(f.cond);
}

}  // namespace engine::idx::planner
