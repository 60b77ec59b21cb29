/*
 * Turns a statement's condition and its first ORDER entry into the tree the planner chooses
 * indexes from. Tree::build runs a TreeBuilder, which walks one shared copy of the condition
 * through the eval_ methods; they classify each operand, compute those that need no record, and
 * attach an index option to a comparison where one is found. The walk also fills the
 * nearest-neighbour sets, the leaf counts and the AND flags, so the residual condition, the
 * candidate filter and the summary flags are derived only after it. A builder is good for one
 * build, since the finished tree is moved out of it.
 */
#include "engine/idx/planner/tree.h"

#include <algorithm>

#include "engine/eval/compute.h"
#include "engine/idx/planner/rewriter.h"
#include "engine/idx/planner/tree_builder.h"
#include "engine/sql/stack.h"
#include "engine/sql/statement/statement.h"
#include "engine/sql/payload.h"

namespace engine::idx::planner {

namespace {

// `<|k|>` names no distance: only an M-tree index answers it, and a
// statement that no M-tree serves would otherwise match no record at all.
Result<void> unserved_knn(const sql::Operator& o, const sql::Expression& e) {
  const auto* k = std::get_if<sql::Operator::Knn>(&o.v);
  if (k == nullptr || k->distance) return {};
  return fail(err::FeatureNotYetImplemented("a nearest-neighbour condition '" + sql::excerpt(sql::Value(e)) +
                                            "' that no M-tree index serves: use <|k,ef|> over an HNSW index, or "
                                            "<|k,DISTANCE|> without an index"));
}

using K = sql::ValueKind;

// Marks an operand that is no field. It is only a promise to try: compute() later swaps it for its
// value, or leaves it as it is when the value reads the record.
Node computable() { return ConditionNode::make(ConditionNode::Computable{}); }

bool is_computable(const ConditionNode& n) { return std::holds_alternative<ConditionNode::Computable>(n.v); }

// The pointer belongs to the node, so it is good only while the node lives. Null for every node
// that is not a field.
const sql::Idiom* field_idiom(const ConditionNode& n) {
  if (const auto* f = std::get_if<ConditionNode::IndexedField>(&n.v)) return f->idiom.get();
  if (const auto* f = std::get_if<ConditionNode::RecordField>(&n.v)) return f->idiom.get();
  if (const auto* f = std::get_if<ConditionNode::NonIndexedField>(&n.v)) return f->idiom.get();
  return nullptr;
}

bool starts_with_param(const sql::Idiom& i) {
  if (i.parts.empty()) return false;
  const auto* s = std::get_if<sql::Part::Start>(&i.parts.front().v);
  return s != nullptr && s->v.is(K::Param);
}

// Declared ahead because the helpers below and this function call each other for nested values.
bool record_read_in(const sql::Value& v);

bool any_record_read(const std::vector<sql::Value>& vs) {
  for (const sql::Value& v : vs)
    if (record_read_in(v)) return true;
  return false;
}

bool record_read_in_id(const sql::Id& id) {
  if (const auto* a = std::get_if<sql::Box<sql::Array>>(&id.v)) return any_record_read(**a);
  if (const auto* o = std::get_if<sql::Box<sql::Object>>(&id.v)) {
    for (const auto& [k, x] : **o)
      if (record_read_in(x)) return true;
    return false;
  }
  if (const auto* r = std::get_if<sql::Box<sql::IdRange>>(&id.v)) {
    // An open end gives a null bound, which reads nothing.
    const sql::Id* b = (*r)->beg.value();
    const sql::Id* e = (*r)->end.value();
    return (b != nullptr && record_read_in_id(*b)) || (e != nullptr && record_read_in_id(*e));
  }
  return false;
}

// Where parts and destructures read the element they filter or pick from,
// not the record, so only the values a path computes from the record count.
bool record_read_in_parts(const std::vector<sql::Part>& parts) {
  for (const sql::Part& p : parts) {
    if (const auto* x = std::get_if<sql::Part::Value>(&p.v); x && record_read_in(x->v)) return true;
    if (const auto* m = std::get_if<sql::Part::Method>(&p.v); m && any_record_read(m->args)) return true;
  }
  return false;
}

// Tells whether a value needs the current record, and so cannot be computed while planning. The
// doubtful cases answer true, and so does running out of stack: a wrong true only loses an index,
// while a wrong false would compute the value with no record at hand.
bool record_read_in(const sql::Value& v) {
  return sql::deep_or(true, [&]() -> bool {
    switch (v.kind()) {
      case K::Idiom:
        // `a.b` starts at the record and counts at once. `$p.b` starts at a parameter and counts
        // only if a computed part or a method argument reads the record.
        return !starts_with_param(v.as_idiom()) || record_read_in_parts(v.as_idiom().parts);
      case K::Array:
        return any_record_read(v.as_array());
      case K::Object:
        for (const auto& [k, x] : v.as_object())
          if (record_read_in(x)) return true;
        return false;
      case K::Thing:
        return record_read_in_id(v.get<sql::Thing>().id);
      case K::Cast:
        return record_read_in(v.get<sql::Cast>().value);
      case K::Range: {
        const auto& r = v.get<sql::Range>();
        const sql::Value* b = r.beg.value();
        const sql::Value* e = r.end.value();
        return (b != nullptr && record_read_in(*b)) || (e != nullptr && record_read_in(*e));
      }
      case K::Function: {
        const auto& f = v.get<sql::Function>();
        // The body of a custom function is not looked into, so it counts as reading the record
        // even when its arguments are constants.
        if (std::holds_alternative<sql::Function::Custom>(f.v)) return true;
        if (const auto* a = std::get_if<sql::Function::Anonymous>(&f.v); a && record_read_in(a->callee)) return true;
        return std::visit([](const auto& c) { return any_record_read(c.args); }, f.v);
      }
      case K::Model:
        return any_record_read(v.get<sql::Model>().args);
      case K::Closure:
        return record_read_in(v.get<sql::Closure>().body);
      case K::Expression: {
        const auto& e = v.get<sql::Expression>();
        if (const auto* u = std::get_if<sql::Expression::Unary>(&e.v)) return record_read_in(u->v);
        const auto& b = std::get<sql::Expression::Binary>(e.v);
        return record_read_in(b.l) || record_read_in(b.r);
      }
      case K::Subquery: {
        // For parentheses around a value the value decides; a statement inside them always counts.
        const auto* inner = std::get_if<sql::Subquery::Value>(&v.get<sql::Subquery>().v);
        return inner == nullptr || record_read_in(inner->v);
      }
      case K::Block:
      case K::Future:
      case K::Query:
        return true;
      default:
        return false;
    }
  });
}

}  // namespace

bool reads_record(const sql::Value& v) { return record_read_in(v); }

// Hashes an expression from the remembered hashes of its operands, so a chain of n levels costs
// about n steps instead of hashing the whole subtree again at each level. The memory is keyed by
// address: an expression must stay in place and unchanged while this object is used.
std::uint64_t ExpressionHashes::of(const sql::Expression& e) {
  if (auto it = known_.find(&e); it != known_.end()) return it->second;
  // Past the last stack every such expression shares one hash: slower
  // lookups, never a wrong one.
  const std::uint64_t h = sql::deep_or(std::uint64_t{0}, [&] {
    base::hash::FastHasher f = state_.fast();
    if (const auto* u = std::get_if<sql::Expression::Unary>(&e.v)) {
      // The 0 or 1 keeps the unary and binary forms apart before their contents are mixed in.
      f.index(0);
      u->o.hash(f);
      f.u64(of_value(u->v));
    } else {
      const auto& b = std::get<sql::Expression::Binary>(e.v);
      f.index(1);
      f.u64(of_value(b.l));
      b.o.hash(f);
      f.u64(of_value(b.r));
    }
    return f.finish();
  });
  known_.emplace(&e, h);
  return h;
}

// Sends expressions, also those in parentheses, back through of() so that their remembered hashes
// are used; anything else hashes itself in full. The kind goes in first, so `(x)` and `x` are
// hashed differently.
std::uint64_t ExpressionHashes::of_value(const sql::Value& v) {
  base::hash::FastHasher f = state_.fast();
  f.index(v.kind_index());
  if (const auto* e = v.get_if<sql::Expression>()) {
    f.u64(of(*e));
  } else if (const auto* s = v.get_if<sql::Subquery>(); s && std::holds_alternative<sql::Subquery::Value>(s->v)) {
    const sql::Value& inner = std::get<sql::Subquery::Value>(s->v).v;
    f.u64(sql::deep_or(std::uint64_t{0}, [&] { return of_value(inner); }));
  } else {
    v.hash(f);
  }
  return f.finish();
}

TreeBuilder::TreeBuilder(StatementContext& stx, std::string_view table)
    : stx_(stx), table_(table), resolved_expressions_(0, MemoHash{&hashes_}) {
  if (const sql::Ordering* o = stx.order()) {
    if (const auto* list = std::get_if<sql::OrderList>(&o->v); list && !list->orders.empty())
      first_order_ = &list->orders.front();
  }
  if (const sql::With* w = stx.with()) {
    if (const auto* ix = std::get_if<sql::With::Index>(&w->v)) {
      // Set but still empty: its presence alone says that WITH INDEX was given. From then on
      // count_index_leaves accepts only the indexes listed in it.
      tree_.with_index_refs.emplace();
      tree_.with_index_refs->reserve(ix->v.size());
    }
  }
}

Result<Tree> TreeBuilder::build() {
  if (const sql::Cond* c = stx_.cond()) {
    // One copy of the condition owns every expression and path the tree
    // shares, however often they are shared.
    auto cond = std::make_shared<const sql::Value>(TRY(c->v.try_copy()));
    owners_.push_back(cond);
    // The whole condition is group 0; each pair of parentheses inside gets a group of its own.
    tree_.root = TRY(sql::deep([&] { return eval_value(0, *cond, cond); }));
    // Has to follow the walk, which is what collects these expressions. When the rewriter gives
    // nothing back, knn_condition stays unset.
    if (!tree_.knn_expressions.empty()) {
      Rewriter rw(tree_.knn_expressions);
      if (auto v = TRY(rw.rewrite(*cond))) tree_.knn_condition = sql::Cond{std::move(*v)};
      // Only a brute-force search picks its neighbours from the records scanned, so only then is a
      // filter on the candidates needed.
      if (!tree_.knn_brute_force_expressions.empty())
        tree_.knn_candidates = TRY(candidate_filter(*cond, tree_.knn_expressions));
    }
  }
  if (first_order_ != nullptr && first_order_->direction) {
    Node n = TRY(resolve_idiom(std::make_shared<const sql::Idiom>(first_order_->value)));
    if (const auto* f = std::get_if<ConditionNode::IndexedField>(&n->v)) {
      for (const auto& [r, col] : f->refs) {
        // Entries are sorted by the first column before any other, so an index on (a, b) can serve
        // ORDER BY a but not ORDER BY b.
        if (col != 0) continue;
        // Only plain and unique indexes hold their entries in value order.
        const auto& kind = tree_.index_definitions[r]->index.v;
        if (!std::holds_alternative<sql::Index::Idx>(kind) && !std::holds_alternative<sql::Index::Uniq>(kind))
          continue;
        tree_.order_option = IndexOption::make(r, f->idiom, IndexOperator{IndexOperator::Order{}});
        break;
      }
    }
  }
  // Unset when the condition has neither AND nor OR, as in `a = 1`, or when there is no condition;
  // both count as all AND.
  tree_.all_and = all_and_.value_or(true);
  // With an index on a alone, `a = 1` has 2 leaves and 2 indexed ones, which gives true. `a = 1
  // AND b = 2` has 4 leaves and 2 indexed ones, which gives false.
  tree_.all_expressions_with_index = leaf_nodes_count_ > 0 && leaf_nodes_count_ == leaf_nodes_with_index_count_;
  return std::move(tree_);
}

// Reads the shape on first use and keeps it in the tree, so later calls for the same index need no
// transaction. The pointer leads into the tree's own storage and must not outlive it. A failed
// read leaves the slot empty, and the next call tries again.
Result<const IndexShape*> Tree::shape(StatementContext& stx, IndexReference r) {
  std::optional<IndexShape>& s = index_shapes.at(r);
  if (!s) {
    auto tx = TRY(stx.ctx()->tx());
    s = TRY(read_shape(*tx, stx.ns(), stx.db(), *index_definitions.at(r)));
  }
  return &*s;
}

Result<Tree> Tree::build(StatementContext& stx, std::string_view table) {
  TreeBuilder b(stx, table);
  return b.build();
}

// Classifies one operand or condition. Constants, parameters and function calls are counted as
// leaves and marked computable without a look inside; whether they read the record is checked
// later, in compute(). Kinds with no case here become an Unsupported node, not an error, so the
// rest of the condition can still be planned.
Result<Node> TreeBuilder::eval_value(GroupReference g, const sql::Value& v, const Owner& owner) {
  switch (v.kind()) {
    case K::None:
    case K::Null:
    case K::Bool:
    case K::Number:
    case K::Strand:
    case K::Duration:
    case K::Datetime:
    case K::Uuid:
    case K::Geometry:
    case K::Thing:
    case K::Param:
    case K::Constant:
    case K::Function:
      ++leaf_nodes_count_;
      return computable();
    case K::Array:
      return eval_array(v.as_array());
    case K::Idiom:
      return eval_idiom(g, v, owner);
    case K::Subquery:
      return eval_subquery(v, owner);
    case K::Expression:
      return eval_expression(g, v.get<sql::Expression>(), owner);
    default:
      return ConditionNode::make(ConditionNode::Unsupported{"Unsupported value: " + v.to_string()});
  }
}

// Makes the node of a comparison or of an AND or OR: both operands first, then their values, then
// an index option, then the nearest-neighbour bookkeeping. The order matters, since each step
// reads what the one before it left.
Result<Node> TreeBuilder::eval_expression(GroupReference g, const sql::Expression& e, const Owner& owner) {
  const auto* b = std::get_if<sql::Expression::Binary>(&e.v);
  if (b == nullptr) {
    ++leaf_nodes_count_;
    // The operand of a NOT gets no nodes, so its nearest-neighbour comparisons would go unnoticed
    // without this separate walk.
    if (std::holds_alternative<sql::Operator::Not>(std::get<sql::Expression::Unary>(e.v).o.v))
      TRY(negated_bruteforce_knn(std::get<sql::Expression::Unary>(e.v).v, owner));
    return ConditionNode::make(ConditionNode::Unsupported{"unary expressions not supported"});
  }
  // A comparison met again in the same group is the node made for it; in
  // another group it answers for that group too, whose ranges and ANDs are
  // its own, and is made again there: (a > 1 AND a < 0) OR a > 1 holds where
  // a > 1 does.
  if (auto it = resolved_expressions_.find(e); it != resolved_expressions_.end()) {
    const auto* made = std::get_if<ConditionNode::Expression>(&it->second->v);
    if (made == nullptr || made->group == g) return it->second;
  }
  check_boolean_operator(g, b->o);
  Node left = TRY(sql::deep([&] { return eval_value(g, b->l, owner); }));
  Node right = TRY(sql::deep([&] { return eval_value(g, b->r, owner); }));
  // In `a > 1 + 2` the operand `1 + 2` ends here as computable, and the comparison above it then
  // computes it as a whole, to 3. This has to come before the compute() calls below, which would
  // replace the marks it tests.
  if (is_computable(*left) && is_computable(*right)) return computable();
  // Points at the expression inside the owner's value and shares its ownership, so nothing is
  // copied and the expression lives as long as any node that uses it.
  SharedExpression shared(owner, &e);
  left = compute(b->l, std::move(left));
  right = compute(b->r, std::move(right));
  std::optional<IndexOption> option;
  // An indexed field brings the references of its own indexes. A record field brings its local
  // references together with the full options behind them.
  auto lookup = [&](const ConditionNode& field, const ConditionNode& other,
                    IdiomPosition p) -> Result<std::optional<IndexOption>> {
    if (const auto* f = std::get_if<ConditionNode::IndexedField>(&field.v))
      return lookup_index_options(b->o, f->idiom, other, shared, p, f->refs, nullptr);
    const auto& r = std::get<ConditionNode::RecordField>(field.v);
    return lookup_index_options(b->o, r.idiom, other, shared, p, r.options.locals, &r.options);
  };
  auto indexed = [](const ConditionNode& n) {
    return std::holds_alternative<ConditionNode::IndexedField>(n.v) ||
           std::holds_alternative<ConditionNode::RecordField>(n.v);
  };
  // The left side has precedence: the right one is looked up only when the left is no indexed
  // field. The position passed along tells `a < 5` from `5 < a`.
  if (indexed(*left)) option = TRY(lookup(*left, *right, IdiomPosition::Left));
  else if (indexed(*right)) option = TRY(lookup(*right, *left, IdiomPosition::Right));
  if (const sql::Idiom* i = field_idiom(*left)) TRY(eval_bruteforce_knn(*i, *right, shared));
  else if (const sql::Idiom* i = field_idiom(*right)) TRY(eval_bruteforce_knn(*i, *left, shared));
  // Comes after both ways of answering the comparison have been tried; earlier, it would refuse
  // ones that an index or brute force serves.
  if (!option && !tree_.knn_brute_force_expressions.contains(shared)) TRY(unserved_knn(b->o, e));
  count_index_leaves(option);
  Node node = ConditionNode::make(
      ConditionNode::Expression{g, std::move(left), std::move(right), shared, std::move(option)});
  // The latest node replaces one made for another group, so a repeat in that earlier group is made
  // anew. `shared` may be moved only here, after the node has taken its copy.
  resolved_expressions_.insert_or_assign(std::move(shared), node);
  return node;
}

// Finds the nearest-neighbour comparisons under a NOT, going through parentheses, further NOTs,
// AND and OR, and hands those with a distance to brute force. One without a distance fails the
// build. It stops at any other operator and at a statement in parentheses.
Result<void> TreeBuilder::negated_bruteforce_knn(const sql::Value& v, const Owner& owner) {
  return sql::deep([&]() -> Result<void> {
    if (const auto* s = v.get_if<sql::Subquery>()) {
      const auto* inner = std::get_if<sql::Subquery::Value>(&s->v);
      return inner != nullptr ? negated_bruteforce_knn(inner->v, owner) : Result<void>{};
    }
    const auto* e = v.get_if<sql::Expression>();
    if (e == nullptr) return {};
    if (const auto* u = std::get_if<sql::Expression::Unary>(&e->v))
      return std::holds_alternative<sql::Operator::Not>(u->o.v) ? negated_bruteforce_knn(u->v, owner) : Result<void>{};
    const auto& b = std::get<sql::Expression::Binary>(e->v);
    if (std::holds_alternative<sql::Operator::And>(b.o.v) || std::holds_alternative<sql::Operator::Or>(b.o.v)) {
      TRY(negated_bruteforce_knn(b.l, owner));
      return negated_bruteforce_knn(b.r, owner);
    }
    const auto* k = std::get_if<sql::Operator::Knn>(&b.o.v);
    if (k == nullptr) return {};
    // A negated condition is never searched in an index.
    if (!k->distance) return unserved_knn(b.o, *e);
    // An empty node means that this side is no path into the record. The path is resolved
    // directly, not through eval_idiom, so it does not add to the leaf count.
    auto field = [&](const sql::Value& side) -> Result<Node> {
      if (!side.is(K::Idiom) || starts_with_param(side.as_idiom())) return Node();
      return resolve_idiom(SharedIdiom(owner, &side.as_idiom()));
    };
    const SharedExpression shared(owner, e);
    Node left = TRY(field(b.l));
    // The left side is tried first; the right one is resolved only when the left gives no field.
    if (const sql::Idiom* i = left ? field_idiom(*left) : nullptr)
      return eval_bruteforce_knn(*i, *compute(b.r, computable()), shared);
    Node right = TRY(field(b.r));
    if (const sql::Idiom* i = right ? field_idiom(*right) : nullptr)
      return eval_bruteforce_knn(*i, *compute(b.l, computable()), shared);
    return {};
  });
}

// Replaces a computable mark by the value itself and passes every other node through. The record
// check has to come first, because evaluation is given no document. A value that fails to compute
// becomes an Unsupported node and planning goes on.
Node TreeBuilder::compute(const sql::Value& v, Node n) {
  if (!is_computable(*n) || reads_record(v)) return n;
  auto r = eval::compute(v, stx_.ctx(), stx_.opt(), nullptr);
  if (!r) return ConditionNode::make(ConditionNode::Unsupported{"Unsupported value: " + v.to_string()});
  return ConditionNode::make(ConditionNode::Computed{std::make_shared<const sql::Value>(std::move(*r))});
}

Result<Node> TreeBuilder::eval_idiom(GroupReference g, const sql::Value& path, const Owner& owner) {
  // Counted before the lookup, so a path used twice counts as two leaves although it is resolved
  // once.
  ++leaf_nodes_count_;
  const sql::Idiom& i = path.as_idiom();
  if (auto it = resolved_idioms_.find(i); it != resolved_idioms_.end()) return it->second;
  if (starts_with_param(i)) {
    if (record_read_in_parts(i.parts)) return computable();
    // The parameter's value is planned in place of the path, so a value that is itself a path or
    // an expression is classified like a written one. An error here ends the build, unlike one in
    // compute().
    auto v = std::make_shared<const sql::Value>(
        TRY(sql::deep([&] { return eval::compute(path, stx_.ctx(), stx_.opt(), nullptr); })));
    // Nodes may point into this value, which is no part of the condition's copy, so the builder
    // has to keep it alive.
    owners_.push_back(v);
    return sql::deep([&] { return eval_value(g, *v, v); });
  }
  return resolve_idiom(SharedIdiom(owner, &i));
}

// Counts the array as a single leaf and computes it element by element: `[1, 2 + 3]` becomes `[1,
// 5]`. If any element reads the record, the whole array stays uncomputed. An element that fails to
// compute ends the build.
Result<Node> TreeBuilder::eval_array(const sql::Array& a) {
  ++leaf_nodes_count_;
  if (any_record_read(a)) return computable();
  sql::Array out;
  out.reserve(a.size());
  for (const sql::Value& e : a)
    out.push_back(TRY(sql::deep([&] { return eval::compute(e, stx_.ctx(), stx_.opt(), nullptr); })));
  return ConditionNode::make(ConditionNode::Computed{std::make_shared<const sql::Value>(std::move(out))});
}

Result<Node> TreeBuilder::eval_subquery(const sql::Value& v, const Owner& owner) {
  ++group_sequence_;
  const auto* inner = std::get_if<sql::Subquery::Value>(&v.get<sql::Subquery>().v);
  if (inner == nullptr) return ConditionNode::make(ConditionNode::Unsupported{"Unsupported subquery: " + v.to_string()});
  // Taken before going deeper, since parentheses further inside advance the counter again.
  const GroupReference g = group_sequence_;
  return sql::deep([&] { return eval_value(g, inner->v, owner); });
}

// Keeps two answers: whether the whole condition is joined by AND alone, and the same for each
// group. For `(a = 1 OR b = 2) AND c = 3` the outer group stays true, while the inner group and
// the whole become false.
void TreeBuilder::check_boolean_operator(GroupReference g, const sql::Operator& o) {
  if (std::holds_alternative<sql::Operator::Or>(o.v) || std::holds_alternative<sql::Operator::Neg>(o.v)) {
    all_and_ = false;
    tree_.all_and_groups.insert_or_assign(g, false);
    return;
  }
  // Tests whether the flag is unset, not whether it is false, so an AND met after an OR does not
  // turn the answer back to true.
  if (std::holds_alternative<sql::Operator::And>(o.v) && !all_and_) all_and_ = true;
  // Leaves an existing entry alone, so a group marked false by an OR stays false.
  tree_.all_and_groups.emplace(g, true);
}

void TreeBuilder::count_index_leaves(const std::optional<IndexOption>& o) {
  if (!o) return;
  if (tree_.with_index_refs && std::ranges::find(*tree_.with_index_refs, o->ir) == tree_.with_index_refs->end())
    return;
  // Both operands of the comparison were counted as leaves, so one option covers two.
  leaf_nodes_with_index_count_ += 2;
}

// Looks for a full-text or nearest-neighbour operator anywhere in a value, including function
// arguments, casts and the parts of a path. Running out of stack answers true, as if one had been
// found. A statement in parentheses is not searched and answers false.
bool names_index_operator(const sql::Value& v) {
  using O = sql::Operator;
  return sql::deep_or(true, [&]() -> bool {
    auto any = [](const auto& vs) { return std::ranges::any_of(vs, [](const sql::Value& e) { return names_index_operator(e); }); };
    if (const auto* e = v.get_if<sql::Expression>()) {
      if (const auto* u = std::get_if<sql::Expression::Unary>(&e->v)) return names_index_operator(u->v);
      const auto& b = std::get<sql::Expression::Binary>(e->v);
      if (std::holds_alternative<O::Matches>(b.o.v) || std::holds_alternative<O::Knn>(b.o.v) ||
          std::holds_alternative<O::Ann>(b.o.v))
        return true;
      return names_index_operator(b.l) || names_index_operator(b.r);
    }
    if (const auto* s = v.get_if<sql::Subquery>()) {
      const auto* inner = std::get_if<sql::Subquery::Value>(&s->v);
      return inner != nullptr && names_index_operator(inner->v);
    }
    if (const auto* f = v.get_if<sql::Function>())
      return std::visit([&](const auto& call) { return any(call.args); }, f->v);
    if (const auto* a = v.get_if<sql::Array>()) return any(*a);
    if (const auto* o = v.get_if<sql::Object>())
      return std::ranges::any_of(*o, [](const auto& kv) { return names_index_operator(kv.second); });
    if (const auto* c = v.get_if<sql::Cast>()) return names_index_operator(c->value);
    if (const auto* i = v.get_if<sql::Idiom>()) {
      return std::ranges::any_of(i->parts, [&](const sql::Part& p) {
        if (const auto* w = std::get_if<sql::Part::Where>(&p.v)) return names_index_operator(w->cond);
        if (const auto* x = std::get_if<sql::Part::Value>(&p.v)) return names_index_operator(x->v);
        if (const auto* x = std::get_if<sql::Part::Start>(&p.v)) return names_index_operator(x->v);
        if (const auto* m = std::get_if<sql::Part::Method>(&p.v)) return any(m->args);
        return false;
      });
    }
    return false;
  });
}

}  // namespace engine::idx::planner
