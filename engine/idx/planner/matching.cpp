// Which indexes list a path, which records it reaches through a record
// link, and what an index can answer of a comparison.
#include <algorithm>
#include <limits>

#include "engine/idx/given_kinds.h"
#include "engine/idx/planner/tree_builder.h"
#include "engine/key/index.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/statement/clauses.h"
#include "engine/sql/statement/define.h"

namespace engine::idx::planner {

namespace {

// Null when the node is not a computed value, such as another field; the callers then offer no
// vector, text or containment look-up.
const sql::Value* computed_value(const ConditionNode& n) {
  const auto* c = std::get_if<ConditionNode::Computed>(&n.v);
  return c != nullptr ? c->value.get() : nullptr;
}

template <class Op>
bool is_op(const sql::Operator& o) {
  return std::holds_alternative<Op>(o.v);
}

bool is_regex(const sql::Value& v) { return v.is(sql::ValueKind::Regex); }

// The index keeps each record's array of its first column as one entry.
bool flattened_first(const sql::DefineIndexStatement& def) {
  // Only a flatten at the very end of the first column's path counts; one earlier in the path, or
  // in a later column, does not.
  if (def.cols.v.empty()) return false;
  const auto& parts = def.cols.v.front().parts;
  return !parts.empty() && std::holds_alternative<sql::Part::Flatten>(parts.back().v);
}

// Index references are 16 bits wide: past that many (path, index) pairs a
// path matches no further index rather than a wrong one.
constexpr std::size_t kMaxDefinitions = std::size_t(std::numeric_limits<IndexReference>::max()) + 1;

// An index whose background build has not finished (or ended in error)
// answers nothing yet: queries read its table as WITH NOINDEX does, and
// `building_out` gets it.
Result<kvs::List<sql::DefineIndexStatement>> complete_indexes(kvs::Transaction& tx, std::string_view ns,
                                                              std::string_view db,
                                                              kvs::List<sql::DefineIndexStatement> all,
                                                              std::vector<sql::DefineIndexStatement>& building_out) {
  std::vector<bool> building(all->size());
  bool any = false;
  for (std::size_t i = 0; i < all->size(); ++i) {
    const sql::DefineIndexStatement& ix = (*all)[i];
    // The presence of this key alone marks an index as unfinished; its content is not looked at
    // here. Storage errors end the whole call.
    building[i] = TRY(tx.get(key::index::ib(ns, db, ix.what, ix.name))).has_value();
    any = any || building[i];
  }
  // The usual case hands back the shared list itself, without copying a definition.
  if (!any) return all;
  std::vector<sql::DefineIndexStatement> kept;
  for (std::size_t i = 0; i < all->size(); ++i)
    (building[i] ? building_out : kept).push_back((*all)[i]);
  return std::make_shared<const std::vector<sql::DefineIndexStatement>>(std::move(kept));
}

}  // namespace

// Reads a table's indexes and fields once per builder. It has to succeed before table_schemas_ is
// searched for the table, because the callers use the result of find without testing it.
Result<void> TreeBuilder::load_table_schema(std::string_view tb) {
  if (table_schemas_.contains(tb)) return {};
  auto tx = TRY(stx_.ctx()->tx());
  std::vector<sql::DefineIndexStatement> building;
  auto indexes =
      TRY(complete_indexes(*tx, stx_.ns(), stx_.db(), TRY(tx->all_tb_indexes(stx_.ns(), stx_.db(), tb)), building));
  auto fields = TRY(tx->all_tb_fields(stx_.ns(), stx_.db(), tb));
  // Stored only after all reads succeeded, so a failed call leaves no half-filled schema and a
  // later call reads again.
  table_schemas_.emplace(std::string(tb), TableSchema{std::move(indexes), std::move(fields), std::move(building)});
  return {};
}

// Classifies a path of the statement's table: an index column first, then a path through a record
// link, else a plain field. An index on the whole path therefore wins over a join through the
// link, and resolve_record_link is not even asked.
Result<Node> TreeBuilder::resolve_idiom(SharedIdiom i) {
  TRY(load_table_schema(table_));
  const TableSchema& schema = table_schemas_.find(table_)->second;
  Node node;
  IndexRefs refs = resolve_index_refs(table_, *i, schema);
  if (!refs.empty()) {
    node = ConditionNode::make(ConditionNode::IndexedField{i, std::move(refs)});
  } else if (auto record = TRY(resolve_record_link(schema, *i))) {
    node = ConditionNode::make(ConditionNode::RecordField{i, std::move(*record)});
  } else {
    node = ConditionNode::make(ConditionNode::NonIndexedField{i});
  }
  // The path is moved only here, after the node has taken its own copy of the pointer.
  resolved_idioms_.insert_or_assign(std::move(i), node);
  return node;
}

// Gives (index reference, column position) pairs for the indexes of `tb` that have the path as a
// column. With an index on (a, b), the path b yields position 1; the option look-ups later skip
// it, since they take position 0 only.
IndexRefs TreeBuilder::resolve_index_refs(std::string_view tb, const sql::Idiom& i, const TableSchema& schema) {
  auto& by_path = idiom_index_refs_.try_emplace(std::string(tb)).first->second;
  // Besides saving work, the cache keeps a repeated path from registering its indexes again under
  // new references.
  if (auto it = by_path.find(i); it != by_path.end()) return it->second;
  const auto* with = stx_.with() ? std::get_if<sql::With::Index>(&stx_.with()->v) : nullptr;
  IndexRefs refs;
  for (std::size_t d = 0; d < schema.indexes->size(); ++d) {
    const sql::DefineIndexStatement& def = (*schema.indexes)[d];
    const auto& cols = def.cols.v;
    for (std::size_t p = 0; p < cols.size(); ++p) {
      if (!(cols[p] == i)) continue;
      // The cap leaves only the column loop, but the size no longer changes, so later indexes stop
      // here too. The last reference given out is 65535.
      if (tree_.index_definitions.size() >= kMaxDefinitions) break;
      const auto r = static_cast<IndexReference>(tree_.index_definitions.size());
      // An index named in WITH INDEX has its reference noted. The list is created at the first
      // such match, so it stays absent when no named index lists a path.
      if (with != nullptr && std::ranges::find(with->v, def.name) != with->v.end()) {
        if (!tree_.with_index_refs) tree_.with_index_refs.emplace();
        tree_.with_index_refs->push_back(r);
      }
      tree_.index_definitions.push_back(IndexDefinition(schema.indexes, &def));
      // Both lists grow together, so one reference finds an index's definition and its shape.
      // References are shared by all tables of the tree, linked ones included.
      tree_.index_shapes.emplace_back();
      refs.emplace_back(r, p);
      // An index gives a path at most one reference, at the first column equal to it.
      break;
    }
  }
  // An empty result is stored as well, so a path without indexes is not searched for again.
  by_path.insert_or_assign(std::make_shared<const sql::Idiom>(i), refs);
  return refs;
}

Result<std::optional<RecordOptions>> TreeBuilder::resolve_record_link(const TableSchema& schema,
                                                                      const sql::Idiom& i) {
  for (const sql::DefineFieldStatement& f : *schema.fields) {
    if (!f.kind) continue;
    const auto* link = std::get_if<sql::Kind::Record>(&f.kind->v);
    if (link == nullptr) continue;
    const auto& name = f.name.parts;
    // The length is compared first because std::equal reads as many parts of the path as the
    // field's name has.
    if (name.size() > i.parts.size() || !std::equal(name.begin(), name.end(), i.parts.begin())) continue;
    // The path is the link itself and nothing follows it on the linked record, so there is no join
    // to describe.
    if (name.size() == i.parts.size()) return std::nullopt;
    const sql::Idiom local(std::vector<sql::Part>(i.parts.begin(), i.parts.begin() + name.size()));
    auto remote = std::make_shared<const sql::Idiom>(std::vector<sql::Part>(i.parts.begin() + name.size(), i.parts.end()));
    TRY(load_table_schema(table_));
    RecordOptions out;
    out.locals = resolve_index_refs(table_, local, table_schemas_.find(table_)->second);
    for (const sql::Table& t : link->tables) {
      TRY(load_table_schema(t.name));
      // A link may name several tables; each gets its own references for the same remote path, in
      // the order the link names them.
      out.remotes.emplace_back(remote, resolve_index_refs(t.name, *remote, table_schemas_.find(t.name)->second));
    }
    return out;
  }
  return std::nullopt;
}

// Finds an option for one side of a comparison. A plain field goes straight to
// lookup_index_option; a linked path needs an index on every linked table and one on the local
// link field, which are then combined into a Join.
Result<std::optional<IndexOption>> TreeBuilder::lookup_index_options(const sql::Operator& o, const SharedIdiom& i,
                                                                     const ConditionNode& n,
                                                                     const SharedExpression& e, IdiomPosition p,
                                                                     const IndexRefs& locals,
                                                                     const RecordOptions* record) {
  if (record == nullptr) return lookup_index_option(locals, o, i, n, e, p);
  std::vector<IndexOption> remotes;
  for (const auto& [idiom, refs] : record->remotes) {
    auto found = TRY(lookup_index_option(refs, o, idiom, n, e, p));
    // One linked table without an option rules out the join: its matching records could not be
    // found through the other tables' indexes.
    if (!found) return std::nullopt;
    remotes.push_back(std::move(*found));
  }
  // The join finds local records by the link they hold, so the link must be the first column of an
  // ordinary or unique index; the first that fits is taken.
  for (const auto& [r, col] : locals) {
    if (col != 0 || r >= tree_.index_definitions.size()) continue;
    const auto& kind = tree_.index_definitions[r]->index.v;
    if (!std::holds_alternative<sql::Index::Idx>(kind) && !std::holds_alternative<sql::Index::Uniq>(kind)) continue;
    return IndexOption{r, i, 0, std::make_shared<const IndexOperator>(IndexOperator{IndexOperator::Join{std::move(remotes)}}),
                       p};
  }
  return std::nullopt;
}

// Takes the first reference whose index can answer the operator, so the order of the index
// definitions decides between several candidates. The option is also recorded in the tree under
// its expression; without a match nothing is recorded.
Result<std::optional<IndexOption>> TreeBuilder::lookup_index_option(const IndexRefs& refs, const sql::Operator& o,
                                                                    const SharedIdiom& i, const ConditionNode& n,
                                                                    const SharedExpression& e, IdiomPosition p) {
  const sql::Value* v = computed_value(n);
  // Only a containment asks what the index holds.
  const bool containment = v != nullptr && (is_op<sql::Operator::Contain>(o) ||
                                            (is_op<sql::Operator::Inside>(o) && p == IdiomPosition::Right));
  for (const auto& [r, col] : refs) {
    // Entries are found by their leading column, so with an index on (a, b) a condition on b alone
    // gets no option here.
    if (col != 0 || r >= tree_.index_definitions.size()) continue;
    std::optional<IndexOperator> op;
    const auto& kind = tree_.index_definitions[r]->index.v;
    if (std::holds_alternative<sql::Index::Idx>(kind) || std::holds_alternative<sql::Index::Uniq>(kind)) {
      const sql::DefineIndexStatement& def = *tree_.index_definitions[r];
      // Evaluated for containments only, because holds_elements may have to ask for the index's
      // shape, which can fail.
      const bool elements = containment && TRY(holds_elements(r));
      op = eval_index_operator(o, n, p, elements, flattened_first(def));
    } else if (std::holds_alternative<sql::Index::Search>(kind)) {
      if (const auto* m = std::get_if<sql::Operator::Matches>(&o.v); m && v)
        op = IndexOperator{IndexOperator::Matches{v->as_raw_string(), m->reference}};
    }
    if (const auto* m = std::get_if<sql::Index::MTree>(&tree_.index_definitions[r]->index.v); m && v) {
      // A nearest-neighbour operator that names its own distance is left to eval_bruteforce_knn;
      // the tree index answers only the form without one.
      if (const auto* k = std::get_if<sql::Operator::Knn>(&o.v); k && !k->distance) {
        // A value that is no vector of numbers fails the planning here instead of moving on to the
        // next index.
        auto vec = std::make_shared<const std::vector<sql::Number>>(TRY(to_number_vector(*v)));
        tree_.knn_expressions.insert(e);
        op = IndexOperator{IndexOperator::Knn{std::move(vec), k->k}};
      }
    } else if (const auto* h = std::get_if<sql::Index::Hnsw>(&tree_.index_definitions[r]->index.v); h && v) {
      if (const auto* a = std::get_if<sql::Operator::Ann>(&o.v)) {
        auto vec = std::make_shared<const std::vector<sql::Number>>(TRY(to_number_vector(*v)));
        tree_.knn_expressions.insert(e);
        op = IndexOperator{IndexOperator::Ann{std::move(vec), a->k, a->ef}};
      }
    }
    if (!op) continue;
    IndexOption option{r, i, 0, std::make_shared<const IndexOperator>(std::move(*op)), p};
    tree_.index_options.emplace_back(e, option);
    return option;
  }
  return std::nullopt;
}

// Tells whether an equality on the index's first column also finds the records whose array holds
// the value as an element. A path such as items.*.name qualifies by its form; other paths depend
// on the index's shape.
Result<bool> TreeBuilder::holds_elements(IndexReference r) {
  const sql::DefineIndexStatement& def = *tree_.index_definitions[r];
  // A flattened column keeps the array as one entry, so no single element can be looked up in it.
  if (def.cols.v.empty() || flattened_first(def)) return false;
  const auto& parts = def.cols.v.front().parts;
  auto all = std::ranges::find_if(parts, [](const sql::Part& x) { return std::holds_alternative<sql::Part::All>(x.v); });
  // From the first `All` part on, only further `All` or field steps are accepted; another kind of
  // part sends the question to the shape.
  const bool through_elements = all != parts.end() && std::all_of(all, parts.end(), [](const sql::Part& x) {
    return std::holds_alternative<sql::Part::All>(x.v) || std::holds_alternative<sql::Part::Field>(x.v);
  });
  if (through_elements) return true;
  return !TRY(tree_.shape(stx_, r))->containers;
}

// Turns a comparison with a computed value into what an ordinary or unique index is asked for, or
// nothing if its entries cannot answer it. `p` is the field's side, and several operators change
// meaning with it.
std::optional<IndexOperator> TreeBuilder::eval_index_operator(const sql::Operator& o, const ConditionNode& n,
                                                              IdiomPosition p, bool elements, bool flattened) {
  const auto* c = std::get_if<ConditionNode::Computed>(&n.v);
  if (c == nullptr) return std::nullopt;
  const SharedValue& v = c->value;
  const bool left = p == IdiomPosition::Left;
  // With the field on the right the comparison is mirrored: 5 < age is kept as age > 5, so the
  // stored operator reads from the field's side.
  auto range = [&](sql::Operator on_left, sql::Operator on_right) {
    return IndexOperator{IndexOperator::RangePart{left ? std::move(on_left) : std::move(on_right), v}};
  };
  // A regular expression equals every text it matches, which no key finds;
  // an array's element is looked for in a geometry by containment; and
  // CONTAINSALL of nothing holds for every record, entries or none.
  auto union_of_array = [&](bool in_arrays) -> std::optional<IndexOperator> {
    // The array must be the right operand, since a Union looks up its elements one by one as
    // values of the field.
    if (!left || !v->is_array() || (in_arrays && flattened)) return std::nullopt;
    const sql::Array& a = v->as_array();
    if (std::ranges::any_of(a, is_regex)) return std::nullopt;
    if (in_arrays && std::ranges::any_of(a, [](const sql::Value& e) { return e.is(sql::ValueKind::Geometry); }))
      return std::nullopt;
    // CONTAINSANY and INSIDE with an empty array pass this test and give a Union of nothing, which
    // agrees with their being false for every record.
    if (is_op<sql::Operator::ContainAll>(o) && a.empty()) return std::nullopt;
    return IndexOperator{IndexOperator::Union{v}};
  };
  // The field holds the value: only an element's equality finds that.
  auto element = [&]() -> std::optional<IndexOperator> {
    if (!elements || is_regex(*v)) return std::nullopt;
    return IndexOperator{IndexOperator::Equality{v}};
  };
  using O = sql::Operator;
  if (is_op<O::Equal>(o)) {
    if (is_regex(*v)) return std::nullopt;
    return IndexOperator{IndexOperator::Equality{v}};
  }
  // Unlike the equality above, exactness accepts a regular expression as the operand.
  if (is_op<O::Exact>(o)) return IndexOperator{IndexOperator::Exactness{v}};
  if (is_op<O::Contain>(o)) {
    if (!left) return std::nullopt;
    return element();
  }
  if (is_op<O::ContainAll>(o) || is_op<O::ContainAny>(o)) return union_of_array(true);
  if (is_op<O::Inside>(o)) {
    // A value INSIDE the field says the same as the field CONTAINS the value, so both take the
    // element look-up.
    if (!left) return element();
    // Here the field equals one of the listed values, so the limits on geometries and flattened
    // columns do not apply.
    return union_of_array(false);
  }
  if (is_op<O::LessThan>(o)) return range(O{O::LessThan{}}, O{O::MoreThan{}});
  if (is_op<O::LessThanOrEqual>(o)) return range(O{O::LessThanOrEqual{}}, O{O::MoreThanOrEqual{}});
  if (is_op<O::MoreThan>(o)) return range(O{O::MoreThan{}}, O{O::LessThan{}});
  if (is_op<O::MoreThanOrEqual>(o)) return range(O{O::MoreThanOrEqual{}}, O{O::LessThanOrEqual{}});
  return std::nullopt;
}

// A nearest-neighbour condition that only a vector index answers (<|k,ef|>
// over HNSW, <|k|> over an M-tree), on the first column of such an index
// whose build has not finished, and of no finished one of its kind:
// measured record by record with the index's distance, as the scan does
// with a distance given, rather than answered by no index at all.
std::optional<std::pair<std::uint32_t, sql::Distance>> TreeBuilder::unbuilt_index_knn(const sql::Idiom& i,
                                                                                       const sql::Operator& o) {
  const auto* ann = std::get_if<sql::Operator::Ann>(&o.v);
  const auto* knn = std::get_if<sql::Operator::Knn>(&o.v);
  if (ann == nullptr && (knn == nullptr || knn->distance)) return std::nullopt;
  // Under WITH NOINDEX an index's distance is not borrowed either.
  if (const sql::With* w = stx_.with(); w && std::holds_alternative<sql::With::NoIndex>(w->v)) return std::nullopt;
  // The schema is only looked up, not loaded: the result is empty unless the table's schema was
  // read before, as resolve_idiom does.
  auto schema = table_schemas_.find(table_);
  if (schema == table_schemas_.end()) return std::nullopt;
  // The distance of a definition that fits both the path and the operator's kind of index, else
  // null. A null thus also serves as the test for no fit.
  const auto distance = [&](const sql::DefineIndexStatement& def) -> const sql::Distance* {
    if (def.cols.v.empty() || !(def.cols.v.front() == i)) return nullptr;
    if (ann != nullptr) {
      const auto* h = std::get_if<sql::Index::Hnsw>(&def.index.v);
      return h != nullptr ? &h->v.distance : nullptr;
    }
    const auto* m = std::get_if<sql::Index::MTree>(&def.index.v);
    return m != nullptr ? &m->v.distance : nullptr;
  };
  // A finished index of the kind must be ruled out before the unfinished ones are tried, as it can
  // answer the condition itself.
  for (const sql::DefineIndexStatement& def : *schema->second.indexes)
    if (distance(def) != nullptr) return std::nullopt;
  // The first fitting unfinished index supplies the distance. Of <|k,ef|> only k is kept, since a
  // record-by-record measure has no use for the search width.
  for (const sql::DefineIndexStatement& def : schema->second.building)
    if (const sql::Distance* d = distance(def)) return std::pair(ann != nullptr ? ann->k : knn->k, *d);
  return std::nullopt;
}

// Registers a nearest-neighbour condition to be measured record by record. The expression must be
// binary, or std::get throws; a side that is not a computed value registers nothing.
Result<void> TreeBuilder::eval_bruteforce_knn(const sql::Idiom& i, const ConditionNode& n,
                                              const SharedExpression& e) {
  const auto& b = std::get<sql::Expression::Binary>(e->v);
  const sql::Value* v = computed_value(n);
  if (v == nullptr) return {};
  std::optional<std::pair<std::uint32_t, sql::Distance>> measured;
  // A distance written in the operator comes first; otherwise an unfinished index may supply one.
  if (const auto* k = std::get_if<sql::Operator::Knn>(&b.o.v); k != nullptr && k->distance)
    measured.emplace(k->k, **k->distance);
  else
    measured = unbuilt_index_knn(i, b.o);
  if (!measured) return {};
  auto vec = std::make_shared<const std::vector<sql::Number>>(TRY(to_number_vector(*v)));
  tree_.knn_expressions.insert(e);
  // Tested before the map is written, or the expression would already be found and never reach the
  // order list. A repeated call replaces the parameters but keeps the first position.
  if (!tree_.knn_brute_force_expressions.contains(e)) tree_.knn_brute_force_order.push_back(e);
  tree_.knn_brute_force_expressions.insert_or_assign(
      e, BruteForceKnnParams{measured->first, i, std::move(vec), std::move(measured->second)});
  return {};
}

}  // namespace engine::idx::planner
