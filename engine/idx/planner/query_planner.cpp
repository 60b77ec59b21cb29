#include "engine/idx/planner/query_planner.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "engine/idx/hnsw/index.h"
#include "engine/idx/given_kinds.h"
#include "engine/idx/mtree/index.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/stack.h"
#include "engine/sql/statement/clauses.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/payload.h"

namespace engine::idx::planner {

namespace {

using Op = IndexOperator;
using IxKind = sql::Index;
using VK = sql::ValueKind;

bool unique_index(const sql::DefineIndexStatement& d) { return std::holds_alternative<IxKind::Uniq>(d.index.v); }

// A unique index leaves out every entry of NONE and NULL alone.
bool nullish_entry(const sql::Value& v) {
  if (v.is_nullish()) return true;
  if (!v.is_array()) return false;
  const sql::Array& a = v.as_array();
  return a.empty() || sql::deep_or(true, [&] { return nullish_entry(a.front()); });
}

// Whether the linked records' option holds for NONE: the value a path
// through a link gives where the linked record is gone.
bool holds_for_none(const IndexOption& o) {
  const auto& op = o.op->v;
  if (const auto* e = std::get_if<Op::Equality>(&op)) return e->value->is_nullish();
  if (const auto* x = std::get_if<Op::Exactness>(&op)) return x->value->is_nullish();
  if (const auto* u = std::get_if<Op::Union>(&op))
    return !u->value->is_array() || std::ranges::any_of(u->value->as_array(), [](const sql::Value& v) { return v.is_nullish(); });
  if (const auto* r = std::get_if<Op::RangePart>(&op)) {
    using O = sql::Operator;
    if (std::holds_alternative<O::LessThan>(r->op.v) || std::holds_alternative<O::LessThanOrEqual>(r->op.v)) return true;
    return r->value->is_nullish();
  }
  return false;
}

struct Reach {
  const std::vector<IndexDefinition>& defs;
  const std::vector<IndexShape>& shapes;

  // Whether the index holds an entry for every record the option can match.
  bool option(const IndexOption& o) const {
    if (o.ir >= defs.size()) return true;
    if (const auto* j = std::get_if<Op::Join>(&o.op->v)) {
      // Every record the path reads through holds one link, to a record of
      // a table the join reads: a record holding anything else, an array
      // of links (whose path reads an array) or a link to a record that is
      // gone is found by no linked record.
      const auto& links = shapes[o.ir].link_tables;
      if (!links || !shapes[o.ir].no_arrays) return false;
      for (const std::string& tb : *links) {
        const bool joined = std::ranges::any_of(j->options, [&](const IndexOption& e) {
          return e.ir < defs.size() && defs[e.ir]->what == tb;
        });
        if (!joined) return false;
      }
      return sql::deep_or(false, [&] {
        return std::ranges::all_of(j->options, [&](const IndexOption& e) {
          return !holds_for_none(e) && option(e) && linked_range(e);
        });
      });
    }
    if (!unique_index(*defs[o.ir])) return true;
    if (const auto* e = std::get_if<Op::Equality>(&o.op->v)) return !nullish_entry(*e->value);
    if (const auto* e = std::get_if<Op::Exactness>(&o.op->v)) return !nullish_entry(*e->value);
    if (const auto* u = std::get_if<Op::Union>(&o.op->v)) {
      if (!u->value->is_array()) return true;
      return std::ranges::none_of(u->value->as_array(), [](const sql::Value& v) { return nullish_entry(v); });
    }
    // The whole index in order: a unique index defined before it kept NONE
    // and NULL alone would leave those records out.
    if (std::holds_alternative<Op::Order>(o.op->v)) return shapes[o.ir].every_record;
    return true;
  }

  bool range(IndexReference ir, const RangeBounds& r) const {
    if (ir >= defs.size() || !unique_index(*defs[ir])) return true;
    if (r.from.value.is_none() || r.from.value.kind() <= VK::Null) return false;
    // A record holding an empty array has no entry.
    const bool past_arrays = r.to.value.is_none() || r.to.value.kind() >= VK::Array;
    return shapes[ir].no_arrays || !(r.from.value.kind() <= VK::Array && past_arrays);
  }

  // A comparison of the linked records, read as the range of its bound.
  bool linked_range(const IndexOption& o) const {
    const auto* r = std::get_if<Op::RangePart>(&o.op->v);
    if (r == nullptr) return true;
    using O = sql::Operator;
    RangeBounds bounds;
    const bool upper = std::holds_alternative<O::LessThan>(r->op.v) || std::holds_alternative<O::LessThanOrEqual>(r->op.v);
    (upper ? bounds.to : bounds.from).value = sql::deep_or(sql::Value(), [&] { return *r->value; });
    return range(o.ir, bounds);
  }

  bool single_read(const IndexOption& o) const {
    if (o.ir >= defs.size() || shapes[o.ir].no_arrays) return true;
    // A record's array in a later column gives its first value a key per element.
    if (!shapes[o.ir].one_entry_a_value) return false;
    const auto& op = o.op->v;
    if (const auto* e = std::get_if<Op::Equality>(&op)) {
      // Read again among the regular expressions an array may hold too.
      const sql::Value& v = *e->value;
      const bool matched = v.is_strand() || v.is(VK::Uuid) || v.is(VK::Thing);
      return key_canonical(v) && !(matched && shapes[o.ir].regexes);
    }
    if (const auto* x = std::get_if<Op::Exactness>(&op)) return key_canonical(*x->value);
    return false;
  }
};

bool is_first_order_plain(const StatementContext& stx) {
  const sql::Ordering* o = stx.order();
  if (o == nullptr) return false;
  const auto* list = std::get_if<sql::OrderList>(&o->v);
  if (list == nullptr || list->orders.size() != 1) return false;
  const sql::Order& first = list->orders.front();
  return first.direction && !first.collate && !first.numeric;
}

// Each full-text index a MATCHES option uses is opened once for the whole
// query; each condition's query text is analysed once, here.
Result<void> add_full_text_entries(StatementContext& stx, const Tree& tree, QueryExecutor::Parts& parts,
                                   bool answers) {
  for (const auto& [e, o] : tree.index_options) {
    if (!e || o.ir >= tree.index_definitions.size()) continue;
    const sql::DefineIndexStatement& def = *tree.index_definitions[o.ir];
    const auto* search = std::get_if<IxKind::Search>(&def.index.v);
    const auto* m = std::get_if<Op::Matches>(&o.op->v);
    if (search == nullptr || m == nullptr || parts.match_expressions.contains(e)) continue;
    auto& index = parts.fulltext_indexes[o.ir];
    if (!index) {
      auto ikb = std::make_shared<const key::IndexNames>(key::IndexNames{stx.ns(), stx.db(), def.what, def.name});
      index = std::make_shared<const FtIndex>(
          TRY(FtIndex::make(stx.ctx(), stx.opt(), search->v.az, std::move(ikb), search->v, AccessMode::Read)));
    }
    ft::MatchEntry match;
    if (answers) std::tie(match.terms, match.term_set) = TRY(index->extract_terms(stx.ctx(), stx.opt(), m->query));
    else match = TRY(index->match_entry(stx.ctx(), stx.opt(), m->query));
    auto entry = std::make_shared<const FullTextEntry>(FullTextEntry{o, index, std::move(match)});
    if (m->reference) parts.match_refs.insert_or_assign(*m->reference, entry);
    parts.match_expressions.insert_or_assign(e, std::move(entry));
  }
  return {};
}

// Each vector index a nearest-neighbour option uses is opened once; each
// condition is searched once, here, with the rest of the WHERE clause as
// the filter of its candidates.
Result<void> add_knn_results(StatementContext& stx, const Tree& tree, QueryExecutor::Parts& parts) {
  std::map<IndexReference, std::unique_ptr<mtree::MTreeIndex>> mtrees;
  std::map<IndexReference, std::shared_ptr<hnsw::HnswIndex>> hnsws;
  for (const auto& [e, o] : tree.index_options) {
    if (!e || o.ir >= tree.index_definitions.size()) continue;
    const sql::DefineIndexStatement& def = *tree.index_definitions[o.ir];
    if (const auto* m = std::get_if<IxKind::MTree>(&def.index.v)) {
      const auto* knn = std::get_if<Op::Knn>(&o.op->v);
      if (knn == nullptr) continue;
      auto& index = mtrees[o.ir];
      if (!index) {
        auto ikb = std::make_shared<const key::IndexNames>(key::IndexNames{stx.ns(), stx.db(), def.what, def.name});
        auto tx = TRY(stx.ctx()->tx());
        index = std::make_unique<mtree::MTreeIndex>(
            TRY(mtree::MTreeIndex::make(stx.ctx()->index_stores(), *tx, std::move(ikb), m->v, AccessMode::Read)));
      }
      KnnResults found = TRY(QueryExecutor::mtree_knn_result(stx.ctx(), stx.opt(), *index, *knn->vector, knn->k,
                                                             tree.knn_condition));
      parts.mtree_results.insert_or_assign(e, std::move(found));
    } else if (const auto* h = std::get_if<IxKind::Hnsw>(&def.index.v)) {
      const auto* ann = std::get_if<Op::Ann>(&o.op->v);
      if (ann == nullptr) continue;
      auto& index = hnsws[o.ir];
      if (!index) {
        const auto& stores = stx.ctx()->index_stores();
        if (!stores) return fail(err::unreachable("No index stores"));
        index = TRY(hnsw::HnswIndex::get_or_create(*stores, *stx.ctx(), stx.opt(), def, h->v));
      }
      KnnResults found = TRY(QueryExecutor::hnsw_knn_result(stx.ctx(), stx.opt(), *index, *ann->vector, ann->k,
                                                            ann->ef, tree.knn_condition));
      parts.hnsw_results.insert_or_assign(e, std::move(found));
    }
  }
  return {};
}

}  // namespace

namespace {

// What the table's executor is built from. Answering only, the indexes'
// shapes are not read (no access is built) and a MATCHES condition keeps
// its query's terms but not their documents.
Result<QueryExecutor::Parts> executor_parts(StatementContext& stx, const std::string& tb, Tree& tree, bool answers) {
  QueryExecutor::Parts parts;
  parts.table = tb;
  parts.answers_only = answers;
  if (!answers) {
    parts.shapes.reserve(tree.index_definitions.size());
    for (std::size_t r = 0; r < tree.index_definitions.size(); ++r)
      parts.shapes.push_back(*TRY(tree.shape(stx, static_cast<IndexReference>(r))));
  }
  // Match references name one full-text condition each.
  std::set<std::uint8_t> references;
  for (const auto& [e, o] : tree.index_options) {
    if (o.ir >= tree.index_definitions.size()) continue;
    if (!std::holds_alternative<IxKind::Search>(tree.index_definitions[o.ir]->index.v)) continue;
    const auto* m = std::get_if<Op::Matches>(&o.op->v);
    if (m == nullptr || !m->reference) continue;
    if (!references.insert(*m->reference).second) return fail(err::DuplicatedMatchRef(*m->reference));
  }
  parts.indexes = tree.index_definitions;
  TRY(add_full_text_entries(stx, tree, parts, answers));
  TRY(add_knn_results(stx, tree, parts));
  for (const SharedExpression& e : tree.knn_brute_force_order) {
    const BruteForceKnnParams& bp = tree.knn_brute_force_expressions.at(e);
    auto list = std::make_shared<ctx::LockedKnnList>();
    list->list.k = bp.k;
    parts.knn_expressions.insert_or_assign(e, BruteForceKnn{sql::Value(bp.idiom), bp.vector, bp.distance, std::move(list)});
    parts.knn_order.push_back(e);
  }
  if (!parts.knn_order.empty() && tree.knn_candidates)
    parts.knn_candidates = std::make_shared<const sql::Value>(std::move(*tree.knn_candidates));
  return parts;
}

}  // namespace

void QueryPlanner::collect_nearest(bool brute_force) {
  // A table with a brute-force condition needs its candidates collected
  // before the main pass, however it is read, and so does every table
  // planned after it: the stages serve the whole statement.
  brute_force_ = brute_force_ || brute_force;
  if (brute_force_) {
    set_stages({ctx::PlannerStage{ctx::PlannerStage::CollectNearest{}}, ctx::PlannerStage{ctx::PlannerStage::BuildNearest{}}});
  } else {
    set_stages({ctx::PlannerStage{ctx::PlannerStage::FinalPass{}}});
  }
}

Result<bool> QueryPlanner::prepare_answers(StatementContext& stx, std::string tb) {
  Tree tree = TRY(Tree::build(stx, tb));
  QueryExecutor exe(TRY(executor_parts(stx, tb, tree, true)));
  if (!exe.answers_conditions()) return false;
  const bool brute_force = exe.collects_nearest();
  executors_.insert_or_assign(std::move(tb), std::make_shared<QueryExecutor>(std::move(exe)));
  collect_nearest(brute_force);
  return brute_force;
}

Result<void> QueryPlanner::get_iterable(StatementContext& stx, std::string tb, std::vector<PlannedIterable>& out) {
  Tree tree = TRY(Tree::build(stx, tb));
  QueryExecutor::Parts parts = TRY(executor_parts(stx, tb, tree, false));
  const bool brute_force = !parts.knn_order.empty();
  Plan plan = TRY(PlanBuilder::build(tree, stx, tb));
  QueryExecutor exe(std::move(parts));
  const Reach reach{exe.indexes(), exe.shapes()};
  const bool reachable = std::visit(
      [&](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, Plan::SingleIndex>) return reach.option(p.option);
        else if constexpr (std::is_same_v<P, Plan::SingleRange>) return reach.range(p.ir, p.range);
        else if constexpr (std::is_same_v<P, Plan::MultiIndex>)
          return std::ranges::all_of(p.options, [&](const auto& e) { return reach.option(e.second); }) &&
                 std::ranges::all_of(p.ranges, [&](const auto& r) { return reach.range(r.first, r.second); });
        else return true;
      },
      plan.v);
  // Index entries hold the present; a read at a past version scans, and
  // so does every read where a test turned the index accesses off.
  const bool past = stx.opt().version.has_value();
  const bool off = !stx.opt().fast_paths.on(ctx::FastPath::IndexAccess);
  if ((!reachable || past || off) && !std::holds_alternative<Plan::TableScan>(plan.v))
    plan = Plan{Plan::TableScan{std::nullopt, TRY(stx.keys_only(tb))}};
  if (auto* s = std::get_if<Plan::TableScan>(&plan.v)) {
    if (s->reason) add_fallback_reason(*s->reason);
    add_executor(tb, std::nullopt, std::move(exe), out);
    out.push_back(PlannedIterable{PlannedIterable::Table{tb, s->keys_only}});
  } else if (auto* si = std::get_if<Plan::SingleIndex>(&plan.v)) {
    const bool unioned = std::holds_alternative<Op::Union>(si->option.op->v);
    if (unioned || !reach.single_read(si->option)) require_distinct();
    const bool ordered = !si->expression && si->option.ir < exe.indexes().size() &&
                         exe.shape(si->option.ir)->key_ordered && exe.shape(si->option.ir)->no_arrays &&
                         is_first_order_plain(stx);
    const IteratorRef r = exe.add_entry(IteratorEntry{IteratorEntry::Single{si->expression, si->option}});
    add_executor(tb, r, std::move(exe), out);
    if (ordered) order_iterators_.emplace_back(tb, r);
  } else if (auto* mi = std::get_if<Plan::MultiIndex>(&plan.v)) {
    std::vector<IteratorRef> refs;
    for (auto& [e, o] : mi->options) refs.push_back(exe.add_entry(IteratorEntry{IteratorEntry::Single{e, o}}));
    for (auto& [ir, range] : mi->ranges)
      refs.push_back(exe.add_entry(
          IteratorEntry{IteratorEntry::Range{std::move(range.exprs), ir, std::move(range.from), std::move(range.to)}}));
    require_distinct();
    add_executor(tb, std::nullopt, std::move(exe), out);
    for (IteratorRef r : refs) out.push_back(PlannedIterable{PlannedIterable::Index{tb, r}});
  } else {
    auto& sr = std::get<Plan::SingleRange>(plan.v);
    if (sr.ir >= exe.indexes().size() || !exe.shape(sr.ir)->no_arrays) require_distinct();
    const IteratorRef r = exe.add_entry(
        IteratorEntry{IteratorEntry::Range{std::move(sr.range.exprs), sr.ir, std::move(sr.range.from),
                                           std::move(sr.range.to)}});
    add_executor(tb, r, std::move(exe), out);
  }
  collect_nearest(brute_force);
  return {};
}

void QueryPlanner::add_executor(std::string tb, std::optional<IteratorRef> irf, QueryExecutor exe,
                                std::vector<PlannedIterable>& out) {
  executors_.insert_or_assign(tb, std::make_shared<QueryExecutor>(std::move(exe)));
  if (irf) out.push_back(PlannedIterable{PlannedIterable::Index{std::move(tb), *irf}});
}

ctx::KnnBruteForceResults QueryPlanner::build_nearest_results() {
  ctx::KnnBruteForceResults out;
  for (const auto& [tb, exe] : executors_) out.insert_or_assign(tb, exe->build_nearest_results());
  return out;
}

bool QueryPlanner::is_ordered(std::string_view tb, std::uint16_t ir) const {
  return std::ranges::any_of(order_iterators_, [&](const auto& o) { return o.first == tb && o.second == ir; });
}

std::shared_ptr<ctx::QueryExecutor> QueryPlanner::executor(std::string_view tb) const {
  auto it = executors_.find(tb);
  return it == executors_.end() ? nullptr : it->second;
}

ctx::QueryExecutor* QueryPlanner::find_executor(std::string_view tb) const {
  auto it = executors_.find(tb);
  return it == executors_.end() ? nullptr : it->second.get();
}

std::shared_ptr<const QueryExecutor> QueryPlanner::get_query_executor(std::string_view tb) const {
  auto it = executors_.find(tb);
  return it == executors_.end() ? nullptr : it->second;
}

sql::Value explain(const IndexOption& o, const std::vector<IndexDefinition>& defs) {
  sql::Object out;
  if (o.ir < defs.size()) out.insert_or_assign("index", sql::Value(std::string_view(defs[o.ir]->name)));
  auto op_text = [](const sql::Operator& op) {
    std::string t;
    op.fmt(t);
    return sql::Value(std::string_view(t));
  };
  auto single = [](const sql::Value& v) {
    if (v.is_array() && v.as_array().size() == 1) return v.as_array().front();
    return v;
  };
  auto numbers = [](const SharedVector& vec) {
    sql::Array a;
    if (vec)
      for (const sql::Number& n : *vec) a.push_back(sql::Value(n));
    return sql::Value(std::move(a));
  };
  using O = sql::Operator;
  std::visit(
      [&](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, Op::Equality>) {
          out.insert_or_assign("operator", op_text(O{O::Equal{}}));
          out.insert_or_assign("value", single(*x.value));
        } else if constexpr (std::is_same_v<X, Op::Exactness>) {
          out.insert_or_assign("operator", op_text(O{O::Exact{}}));
          out.insert_or_assign("value", single(*x.value));
        } else if constexpr (std::is_same_v<X, Op::Union>) {
          out.insert_or_assign("operator", sql::Value(std::string_view("union")));
          out.insert_or_assign("value", *x.value);
        } else if constexpr (std::is_same_v<X, Op::Join>) {
          out.insert_or_assign("operator", sql::Value(std::string_view("join")));
          sql::Array joins;
          for (const IndexOption& e : x.options) joins.push_back(sql::deep_or(sql::Value(), [&] { return explain(e, defs); }));
          out.insert_or_assign("joins", sql::Value(std::move(joins)));
        } else if constexpr (std::is_same_v<X, Op::RangePart>) {
          out.insert_or_assign("operator", op_text(x.op));
          out.insert_or_assign("value", *x.value);
        } else if constexpr (std::is_same_v<X, Op::Matches>) {
          out.insert_or_assign("operator", op_text(O{O::Matches{x.reference}}));
          out.insert_or_assign("value", sql::Value(std::string_view(x.query)));
        } else if constexpr (std::is_same_v<X, Op::Knn>) {
          out.insert_or_assign("operator", op_text(O{O::Knn{x.k, std::nullopt}}));
          out.insert_or_assign("value", numbers(x.vector));
        } else if constexpr (std::is_same_v<X, Op::Ann>) {
          out.insert_or_assign("operator", op_text(O{O::Ann{x.k, x.ef}}));
          out.insert_or_assign("value", numbers(x.vector));
        } else {
          out.insert_or_assign("operator", sql::Value(std::string_view("Order")));
        }
      },
      o.op->v);
  return sql::Value(std::move(out));
}

Result<bool> answer_match(const ctx::ContextPtr& ctx, const ctx::Options& opt, const sql::Thing& rid,
                          const sql::Expression& e, const sql::Value& l, const sql::Value& r) {
  const sql::Cond cond{sql::Value(e)};
  StatementContext stx = TRY(StatementContext::for_condition(ctx, opt, cond));
  Tree tree = TRY(Tree::build(stx, rid.tb));
  const QueryExecutor::Parts parts = TRY(executor_parts(stx, rid.tb, tree, true));
  auto it = parts.match_expressions.find(e);
  if (it == parts.match_expressions.end()) return fail(err::NoIndexFoundForMatch(sql::Value(e)));
  return match_by_value(ctx, opt, *it->second, l, r);
}

}  // namespace engine::idx::planner
