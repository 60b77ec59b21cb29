/*
 * Answers a planned query's index questions: it makes the iterators that read records through an
 * index, and tells whether a MATCHES or nearest-neighbour condition holds for a record, with its
 * score, highlights and offsets. Planned entries are numbered by add_entry, and new_iterator turns
 * such a number into a scan, a key list, a chain, a join or a replay of found records. Results of
 * vector index searches are handed in through Parts, while brute-force ones gather record by
 * record in lists guarded by a mutex. Match answers for the table's own indexes can be worked out
 * once and then looked up per record.
 */
#include "engine/idx/planner/executor.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/serial.h"
#include "engine/eval/compute.h"
#include "engine/idx/hnsw/index.h"
#include "engine/idx/mtree/index.h"
#include "engine/idx/planner/checker.h"
#include "engine/idx/vector/brute_force.h"
#include "engine/key/index.h"
#include "engine/kvs/tx/transaction.h"

#include "engine/sql/stack.h"
#include "engine/sql/value_ops.h"
#include "engine/sql/statement/define.h"

namespace engine::idx::planner {

namespace {

using IndexKind = sql::Index;

bool is_plain_index(const sql::DefineIndexStatement& d) { return std::holds_alternative<IndexKind::Idx>(d.index.v); }
bool is_unique_index(const sql::DefineIndexStatement& d) { return std::holds_alternative<IndexKind::Uniq>(d.index.v); }

Result<IndexKeys> keys_of(const ctx::Options& opt, const IndexDefinition& ix) {
  // A failed selection returns here, before the namespace and database are dereferenced.
  TRY(opt.selection());
  return IndexKeys{*opt.ns, *opt.db, ix};
}

// A unique index of one column keeps each value's entry under one key; on
// several columns a value of the first may start many entries.
bool point_reads(const IndexKeys& k) { return is_unique_index(*k.ix) && !k.composite(); }

// Makes the iterator of one key part. A point on a one-column unique index is a single key read;
// on other indexes it is the span of entries holding the value. A span part becomes a range scan.
Result<ThingIterator> part_iterator(const IndexKeys& k, IteratorRef irf, const KeyPart& part) {
  if (const auto* p = std::get_if<KeyPart::Point>(&part.v)) {
    if (point_reads(k)) return ThingIterator(UniqEqual{irf, TRY(k.unique_key(p->value))});
    return ThingIterator(IdxEqual{irf, TRY(k.point_begin(p->value)), TRY(k.point_end(p->value))});
  }
  const auto& s = std::get<KeyPart::Span>(part.v);
  IndexRangeScan scan;
  if (point_reads(k)) {
    // A side without a value is open, and its edge key bounds the scan there instead of a key
    // built from a value.
    scan.begin = s.lo.value ? TRY(k.unique_key(*s.lo.value)) : s.lo.edge;
    scan.end = s.hi.value ? TRY(k.unique_key(*s.hi.value)) : s.hi.edge;
  } else {
    scan.begin = TRY(k.lower(s.lo));
    scan.end = TRY(k.upper(s.hi));
  }
  // An exclusive bound is also noted as a key to leave out. For a span above 5, 5 itself excluded,
  // on a one-column unique index, begin and excluded_begin are both the key of 5.
  if (!s.lo.inclusive) scan.excluded_begin = scan.begin;
  if (!s.hi.inclusive) scan.excluded_end = scan.end;
  if (point_reads(k)) return ThingIterator(UniqRange{irf, std::move(scan), false});
  return ThingIterator(IdxRange{irf, std::move(scan)});
}

// Several parts are read one after the other through a chain, in the order given; a single part
// needs no chain around it.
Result<ThingIterator> parts_iterator(const IndexKeys& k, IteratorRef irf, const std::vector<KeyPart>& parts) {
  if (parts.size() == 1) return part_iterator(k, irf, parts.front());
  std::deque<ThingIterator> members;
  for (const KeyPart& p : parts) members.push_back(TRY(part_iterator(k, irf, p)));
  return make_chain(irf, std::move(members));
}

// Each element of the array is split into key parts as an equality of its own. A value that is not
// an array gives no elements, and so an iterator with nothing to read.
Result<ThingIterator> union_iterator(const IndexKeys& k, IteratorRef irf, const sql::Value& v, bool regexes) {
  std::vector<std::vector<KeyPart>> elements;
  if (v.is_array())
    for (const sql::Value& e : v.as_array()) elements.push_back(TRY(equality_parts(k, e, regexes)));
  // One-column unique indexes can read a plain list of keys, but just when every part is a point.
  // One span among the elements makes the whole union a chain with one member per element.
  if (point_reads(k)) {
    bool points = true;
    for (const auto& parts : elements)
      for (const KeyPart& p : parts) points = points && std::holds_alternative<KeyPart::Point>(p.v);
    if (points) {
      UniqUnion u{irf, {}};
      for (const auto& parts : elements)
        for (const KeyPart& p : parts) u.keys.push_back(TRY(k.unique_key(std::get<KeyPart::Point>(p.v).value)));
      return ThingIterator(std::move(u));
    }
    std::deque<ThingIterator> members;
    for (const auto& parts : elements) members.push_back(TRY(parts_iterator(k, irf, parts)));
    return make_chain(irf, std::move(members));
  }
  // On other indexes points and spans alike become pairs of begin and end keys, so one iterator
  // can work through them all.
  IdxUnion u{irf, std::nullopt, {}};
  for (const auto& parts : elements) {
    for (const KeyPart& p : parts) {
      if (const auto* pt = std::get_if<KeyPart::Point>(&p.v)) {
        u.pending.emplace_back(TRY(k.point_begin(pt->value)), TRY(k.point_end(pt->value)));
      } else {
        const auto& s = std::get<KeyPart::Span>(p.v);
        u.pending.emplace_back(TRY(k.lower(s.lo)), TRY(k.upper(s.hi)));
      }
    }
  }
  // The first pair becomes the current range and the rest stay pending. With no pairs, current
  // stays empty.
  if (!u.pending.empty()) {
    u.current = std::move(u.pending.front());
    u.pending.pop_front();
  }
  return ThingIterator(std::move(u));
}

// The results are copied into the iterator's own queue, so the executor's list stays whole for
// another iterator or a later lookup.
ThingIterator knn_iterator(IteratorRef irf, const KnnResults& results) {
  return ThingIterator(Knn{irf, std::deque<KnnResult>(results.begin(), results.end())});
}

}  // namespace

// Gathers the record ids of both kinds of vector index results into one set per expression, so
// that knn answers for a record by lookup instead of walking the results.
QueryExecutor::QueryExecutor(Parts p) : p_(std::move(p)) {
  for (const auto* results : {&p_.mtree_results, &p_.hnsw_results}) {
    for (const auto& [e, found] : *results) {
      // The set is created even when the search found nothing. Then knn finds an empty set and
      // answers false, instead of treating the expression as one no index has answered.
      Members& m = knn_members_[e];
      for (const KnnResult& r : found) m.insert(r.rid);
    }
  }
}

// The number returned is the entry's position, so entries must keep their order once their numbers
// have been given out.
IteratorRef QueryExecutor::add_entry(IteratorEntry e) {
  entries_.push_back(std::move(e));
  return static_cast<IteratorRef>(entries_.size() - 1);
}

const IteratorEntry* QueryExecutor::entry(IteratorRef irf) const {
  return irf < entries_.size() ? &entries_[irf] : nullptr;
}

const sql::DefineIndexStatement* QueryExecutor::definition(IndexReference ir) const {
  return ir < p_.indexes.size() ? p_.indexes[ir].get() : nullptr;
}

const IndexShape* QueryExecutor::shape(IndexReference ir) const {
  return ir < p_.shapes.size() ? &p_.shapes[ir] : nullptr;
}

const FtIndex* QueryExecutor::fulltext_index(IndexReference ir) const {
  auto it = p_.fulltext_indexes.find(ir);
  return it == p_.fulltext_indexes.end() ? nullptr : it->second.get();
}

const FullTextEntry* QueryExecutor::match_ref(std::uint8_t mr) const {
  auto it = p_.match_refs.find(mr);
  return it == p_.match_refs.end() ? nullptr : it->second.get();
}

// Finds the full-text entry of an expression, with a small per-thread memo in front of the map. A
// memo hit compares the expression's address before its content, which saves the map lookup for a
// condition asked again for row after row.
const FullTextEntry* QueryExecutor::match_expression(const sql::Expression& e) const {
  struct Found {
    std::uint64_t executor = 0;
    FoundMatch match;
  };
  thread_local std::array<Found, FoundMatches::kSize> found{};
  thread_local std::size_t next = 0;
  const std::uint64_t serial = found_->serial;
  // The order of the tests matters. The thread's memo outlives an executor, so the serial is
  // compared before the stored key pointer is followed. The content is compared last, because
  // another expression may since have come to stand at the same address.
  for (const Found& f : found)
    if (f.executor == serial && f.match.asked == &e && *f.match.key == e) return f.match.entry;
  auto it = p_.match_expressions.find(e);
  // A miss is not remembered, so an expression without an entry goes to the map on each call.
  if (it == p_.match_expressions.end()) return nullptr;
  found[next] = Found{serial, FoundMatch{&e, it->first.get(), it->second.get()}};
  // Slots are refilled in turn, so a new find replaces the oldest one of this thread, whichever
  // executor stored it.
  next = (next + 1) % FoundMatches::kSize;
  return it->second.get();
}

const KnnResults* QueryExecutor::mtree_result(const sql::Expression& e) const {
  auto it = p_.mtree_results.find(e);
  return it == p_.mtree_results.end() ? nullptr : &it->second;
}

const KnnResults* QueryExecutor::hnsw_result(const sql::Expression& e) const {
  auto it = p_.hnsw_results.find(e);
  return it == p_.hnsw_results.end() ? nullptr : &it->second;
}

namespace {

// A number's integer part (floats saturated, NaN 0; decimals beyond 64 bits
// 0) in its low 8 bits.
std::optional<std::uint8_t> match_reference(const sql::Value& v) {
  if (!v.is_number()) return std::nullopt;
  const sql::Number& n = v.as_number();
  std::int64_t i = 0;
  if (n.is_int()) {
    i = n.as_int();
  } else if (n.is_float()) {
    const double f = n.as_float();
    // The limits are tested before the cast, since converting a double outside the 64-bit range is
    // undefined. The upper literal rounds to 2^63 as a double, so >= is needed to catch that value
    // too.
    if (std::isnan(f)) i = 0;
    else if (f >= 9223372036854775807.0) i = std::numeric_limits<std::int64_t>::max();
    else if (f <= -9223372036854775808.0) i = std::numeric_limits<std::int64_t>::min();
    else i = static_cast<std::int64_t>(f);
  } else {
    i = n.as_decimal().trunc_to_i64().value_or(0);
  }
  // The number wraps modulo 256: 257 gives reference 1, and -1 gives 255.
  return static_cast<std::uint8_t>(static_cast<std::uint64_t>(i) & 0xff);
}

}  // namespace

// A range entry can stand for several expressions at once, so it is searched as a set, while a
// single entry has at most one. An unknown iterator number gives false.
bool QueryExecutor::is_iterator_of(std::uint16_t iterator, const sql::Expression& e) const {
  const IteratorEntry* ent = entry(iterator);
  if (ent == nullptr) return false;
  if (const auto* s = std::get_if<IteratorEntry::Single>(&ent->v)) return s->expression && *s->expression == e;
  const auto& r = std::get<IteratorEntry::Range>(ent->v);
  return r.exprs.find(e) != r.exprs.end();
}

const FullTextEntry* QueryExecutor::full_text_entry(const sql::Value& reference) const {
  const auto mr = match_reference(reference);
  return mr ? match_ref(*mr) : nullptr;
}

// Tests a MATCHES on the operand's value, without looking up the record's entry in the index. A
// query with missing terms, or with none, is false before either operand is looked at.
Result<bool> match_by_value(const ctx::ContextPtr& ctx, const ctx::Options& opt, const FullTextEntry& fte,
                            const sql::Value& l, const sql::Value& r) {
  // The record's own value is tested: the operand where the indexed path
  // stands holds it, the other one only the query text.
  if (fte.match.term_set.missing_terms || fte.match.term_set.terms.empty()) return false;
  // The position says on which side of the operator the indexed path stands. With no position
  // there is no operand to test and the answer is false.
  switch (fte.index_option.position) {
    case IdiomPosition::Left: return fte.index->matches_value(ctx, opt, l, fte.match);
    case IdiomPosition::Right: return fte.index->matches_value(ctx, opt, r, fte.match);
    case IdiomPosition::None: break;
  }
  return false;
}

// Decides how a MATCHES is answered. A condition on an index of the executor's own table is looked
// up by record id, first in the prepared answers and then in the index; one on another table's
// index is tested on the operand's value. Expressions without an entry go to answer_match or the
// base class.
Result<bool> QueryExecutor::matches(const ctx::ContextPtr& ctx, const ctx::Options& opt, const sql::Thing& rid,
                                    const sql::Expression& e, const sql::Value& l, const sql::Value& r) const {
  const FullTextEntry* fte = match_expression(e);
  // In this mode the record's index entry is not consulted: even a condition of the table's own
  // index is tested by value.
  if (p_.answers_only) {
    if (fte == nullptr) return answer_match(ctx, opt, rid, e, l, r);
    return match_by_value(ctx, opt, *fte, l, r);
  }
  if (fte == nullptr) return ctx::QueryExecutor::matches(ctx, opt, rid, e, l, r);
  const sql::DefineIndexStatement* def = definition(fte->index_option.ir);
  if (def != nullptr && def->what == p_.table) {
    // An empty optional means that no prepared answer applies and the index has to be asked. A
    // prepared false is an answer and is returned as such.
    if (const std::optional<bool> m = TRY(matched_record(ctx, opt, rid, *fte))) return *m;
    auto tx = TRY(ctx->tx());
    return fte->index->matches_record(*tx, rid, fte->match);
  }
  return match_by_value(ctx, opt, *fte, l, r);
}

// Makes the prepared answers on the first call and returns the same ones afterwards; null means
// there are none. The first test takes no lock, so calls after the first stay cheap.
const MatchedRecords* QueryExecutor::matched_records(kvs::Transaction& tx) const {
  if (matched_->made.load(std::memory_order_acquire)) return matched_->records.get();
  std::lock_guard lock(matched_->mu);
  // Another thread may have finished while this one waited for the lock. A relaxed load is enough
  // here, because the mutex already orders the two threads.
  if (matched_->made.load(std::memory_order_relaxed)) return matched_->records.get();
  // Sets the flag on every way out, so a failed or empty attempt is not repeated for the next row.
  // It is declared after the lock and so runs before the unlock, and its release store makes
  // records visible to a thread whose acquire load sees the flag.
  struct Made {
    std::atomic<bool>& made;
    ~Made() { made.store(true, std::memory_order_release); }
  } const done{matched_->made};
  std::vector<MatchedRecords::Condition> conditions;
  for (const auto& [e, fte] : p_.match_expressions) {
    const sql::DefineIndexStatement* def = definition(fte->index_option.ir);
    if (def == nullptr || def->what != p_.table || !fte->index) continue;
    // Expressions that share an entry take one place. Both lists grow together, so a condition's
    // position here is also its bit number in a record's answers.
    if (std::ranges::find(matched_->conditions, fte.get()) != matched_->conditions.end()) continue;
    // Conditions beyond the limit get no place, and matched_record then leaves them to the index.
    if (matched_->conditions.size() == MatchedRecords::kMost) break;
    matched_->conditions.push_back(fte.get());
    conditions.push_back(MatchedRecords::Condition{fte->index.get(), &fte->match});
  }
  if (conditions.empty()) return nullptr;
  // One that cannot be made leaves the rows to the index, which then
  // answers its own error.
  if (auto made = MatchedRecords::make(tx, conditions))
    matched_->records = std::make_shared<const MatchedRecords>(std::move(*made));
  return matched_->records.get();
}

// Looks up one record's prepared answer for one condition. An empty result means that the caller
// must ask the index: the fast path is off, nothing was prepared, the condition has no place or is
// not covered, or the stamps differ.
Result<std::optional<bool>> QueryExecutor::matched_record(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                                          const sql::Thing& rid, const FullTextEntry& fte) const {
  if (!opt.fast_paths.on(ctx::FastPath::MatchedRecords)) return std::optional<bool>();
  auto tx = TRY(ctx->tx());
  const MatchedRecords* m = matched_records(*tx);
  if (m == nullptr) return std::optional<bool>();
  const auto at = std::ranges::find(matched_->conditions, &fte);
  const auto k = static_cast<std::size_t>(at - matched_->conditions.begin());
  // The end test must come first, since k is no valid condition number when the entry was not
  // found. Answers made at another stamp of the transaction are not used for this one.
  if (at == matched_->conditions.end() || !m->covers(k) || tx->stamp() != m->stamp()) return std::optional<bool>();
  // A row asks each of its conditions in turn: the thread keeps the last
  // record's answers.
  struct Last {
    std::uint64_t executor = 0;
    Bytes key;
    std::uint64_t bits = 0;
  };
  thread_local Last last;
  const Bytes& key = *TRY(ft::stored_record_id(rid));
  // The serial is part of the test because the memo belongs to the thread: another executor may
  // ask about the same record key with other conditions, whose bits would mean something else.
  if (last.executor != found_->serial || last.key != key) {
    last.executor = found_->serial;
    last.key.assign(key.begin(), key.end());
    last.bits = m->conditions_of(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
  }
  // Bit k holds the answer of condition k. With bits 5, binary 101, conditions 0 and 2 match and
  // condition 1 does not.
  return (last.bits >> k & 1) != 0;
}

// As matches decides: a condition of this table's own index is answered
// by the record's entry in it.
const FullTextEntry* QueryExecutor::own_index_match(const sql::Expression& e) const {
  if (p_.answers_only) return nullptr;
  const FullTextEntry* fte = match_expression(e);
  if (fte == nullptr) return nullptr;
  const sql::DefineIndexStatement* def = definition(fte->index_option.ir);
  return def != nullptr && def->what == p_.table ? fte : nullptr;
}

bool QueryExecutor::matches_by_index(const sql::Expression& e) const { return own_index_match(e) != nullptr; }

// As matches_by_index and then matches decide, with the condition's entry
// found once: a row's every MATCHES condition comes this way.
Result<std::optional<bool>> QueryExecutor::match_by_index(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                                          const sql::Thing& rid, const sql::Expression& e) const {
  const FullTextEntry* fte = own_index_match(e);
  // Empty says that this table's indexes do not answer the condition, which is different from a
  // record that does not match.
  if (fte == nullptr) return std::optional<bool>();
  if (const std::optional<bool> m = TRY(matched_record(ctx, opt, rid, *fte))) return m;
  auto tx = TRY(ctx->tx());
  return TRY(fte->index->matches_record(*tx, rid, fte->match));
}

// Tells whether a record is among the nearest for an expression. Results of vector indexes are
// asked first, then those of brute-force searches, whose answer depends on whether the query is in
// its final pass.
Result<bool> QueryExecutor::knn(const ctx::ContextPtr& ctx, const ctx::Options&, const sql::Thing& rid,
                                const sql::path_ops::Doc&, const sql::Expression& e) const {
  if (auto it = knn_members_.find(e); it != knn_members_.end()) return it->second.contains(rid);
  const bool brute_force = p_.knn_expressions.contains(e);
  if (p_.answers_only && !brute_force)
    return fail(ctx::unanswered_nearest(e));
  const std::shared_ptr<ctx::IterationStage>& stage = ctx->iteration_stage();
  // By the final pass the nearest records are known, so a missing result map, table or expression
  // means that the record is not among them.
  if (stage && stage->stage.is_final()) {
    const auto& results = std::get<ctx::PlannerStage::FinalPass>(stage->stage.v).results;
    if (!results) return false;
    auto table = results->find(rid.tb);
    if (table == results->end()) return false;
    const ctx::KnnResultMap* found = table->second.get(e);
    return found != nullptr && found->contains(rid);
  }
  // While collecting, the candidates are offered by collect_nearest.
  return brute_force;
}

// Offers one record to the brute-force lists. It must run for the candidates before
// build_nearest_results reads those lists.
Result<void> QueryExecutor::collect_nearest(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                            const sql::Thing& rid, const sql::path_ops::Doc& doc) const {
  if (p_.knn_order.empty()) return {};
  // The candidates' condition is evaluated first, so that a record failing it cannot take one of
  // the places from a record that passes.
  if (p_.knn_candidates) {
    const sql::Value pass = TRY(eval::compute_catch_return(*p_.knn_candidates, ctx, opt, &doc));
    if (!sql::value_ops::is_truthy(pass)) return {};
  }
  // The record id is copied once at most, when the first list accepts the record, and that copy is
  // shared by the lists that take it.
  std::shared_ptr<const sql::Thing> shared;
  for (const SharedExpression& e : p_.knn_order) {
    auto it = p_.knn_expressions.find(*e);
    if (it == p_.knn_expressions.end()) continue;
    const BruteForceKnn& bf = it->second;
    const sql::Value v = TRY(eval::compute(bf.path, ctx, opt, &doc));
    // A record without a usable vector, or whose distance has no value, is
    // simply not among the nearest.
    auto numbers = to_number_vector(v);
    if (!numbers) continue;
    // The distance is worked out before the lock is taken, so threads wait on each other just for
    // the list update. NaN is dropped because it compares false with every number and would have
    // no place in an order by distance.
    auto d = vector::distance_brute_force(bf.distance, *bf.query, *numbers);
    if (!d || (d->is_float() && std::isnan(d->as_float()))) continue;
    // One lock covers both accepts and add, since another thread's record in between could change
    // what the list accepts.
    std::lock_guard lock(bf.list->mu);
    if (!bf.list->list.accepts(*d)) continue;
    if (!shared) shared = std::make_shared<const sql::Thing>(rid);
    bf.list->list.add(*d, shared);
  }
  return {};
}

// Runs an M-tree search with the condition checked during the search, not on its finished result,
// so rejected records do not use up the k places. The same checker has to resolve the results, as
// it holds the records read for the checks.
Result<KnnResults> QueryExecutor::mtree_knn_result(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                                   const mtree::MTreeIndex& index, std::span<const sql::Number> query,
                                                   std::uint32_t k, const std::optional<sql::Cond>& cond) {
  MTreeChecker checker = MTreeChecker::make(ctx, opt, cond);
  const vector::SharedVector q = TRY(index.query_vector(query));
  auto tx = TRY(ctx->tx());
  const KnnDocs docs = TRY(index.knn_search(*tx, q, k, checker));
  return checker.resolve_results(*tx, index, docs);
}

Result<KnnResults> QueryExecutor::hnsw_knn_result(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                                  hnsw::HnswIndex& index, std::span<const sql::Number> query,
                                                  std::uint32_t k, std::uint32_t ef,
                                                  const std::optional<sql::Cond>& cond) {
  HnswChecker checker(ctx, opt, cond);
  auto tx = TRY(ctx->tx());
  // The lock is held until the function returns, because resolve_results still reads the index's
  // documents after the search.
  const hnsw::HnswIndex::ReadLock held = TRY(index.lock_for_search(*tx, hnsw::HnswIndex::reads(opt)));
  vector::Vector v = TRY(vector::Vector::try_from_value(index.vector_type(), query));
  // The length is compared before the search, so a query vector of the wrong dimension fails with
  // both numbers in the error.
  if (v.len() != index.dimension())
    return fail(err::InvalidVectorDimension(std::uint64_t(v.len()), std::uint64_t(index.dimension())));
  const KnnDocs docs = TRY(index.knn_search(*tx, hnsw::HnswSearch{std::move(v).hash(), k, ef}, checker));
  return checker.resolve_results(*tx, index.docs(), docs);
}

// Pairs each brute-force expression with the list filled for it, in the order of knn_order, and
// builds the results that knn reads in the final pass.
ctx::TableKnnResults QueryExecutor::build_nearest_results() const {
  std::vector<ctx::KnnCondition> conditions;
  conditions.reserve(p_.knn_order.size());
  for (const SharedExpression& e : p_.knn_order)
    if (auto it = p_.knn_expressions.find(e); it != p_.knn_expressions.end())
      conditions.push_back(ctx::KnnCondition{e, it->second.list});
  return ctx::build_table_results(conditions);
}

namespace {

// What the statement's writes hold back for the index reaches the store
// before the index is read, under the transaction's own guard for its
// flush, so that the index's own reads run inside the step's refusal.
Result<void> flush_held_writes(kvs::Transaction& tx, const ft::FtIndex& index) {
  // With nothing held back there is no flush, and the prefix key is not built.
  if (!tx.holds_deferred()) return {};
  const key::IndexNames& n = *index.index_key_base();
  return tx.flush_under(TRY(key::index::index_prefix(n.ns, n.db, n.tb, n.ix)));
}

// The entry whose term documents tell which terms a record cannot hold,
// where that fast path is on.
const ft::MatchEntry* known(const FullTextEntry* fte, ctx::FastPaths paths) {
  return paths.on(ctx::FastPath::KnownTermDocs) ? &fte->match : nullptr;
}

}  // namespace

// Scores a record for the match reference given. A reference without an entry, or an entry without
// a scorer, gives an empty value and no error.
Result<sql::Value> QueryExecutor::score(const ctx::ContextPtr& ctx, const sql::Value& reference, const sql::Thing& rid,
                                        const sql::path_ops::RecordOrigin* origin) const {
  const FullTextEntry* fte = p_.answers_only ? nullptr : full_text_entry(reference);
  if (fte == nullptr || !fte->match.scorer) return sql::Value();
  // The row's document id spares a lookup by record id, but it counts within one index. It is
  // passed on just when the iterator that produced the row reads the index being scored.
  std::optional<ft::DocId> doc;
  if (origin != nullptr && origin->doc_id) {
    const IteratorEntry* from = entry(origin->iterator);
    const auto* s = from ? std::get_if<IteratorEntry::Single>(&from->v) : nullptr;
    if (s != nullptr && s->option.ir == fte->index_option.ir) doc = origin->doc_id;
  }
  auto tx = TRY(ctx->tx());
  // The flush has to come before the index is read, or the score would miss what this statement
  // wrote.
  TRY(flush_held_writes(*tx, *fte->index));
  return fte->index->score(*tx, rid, doc, fte->match);
}

// Finds where the query's terms occur in the record through the index, then marks those places in
// the text at the indexed path. Without an entry or without occurrences the value is empty.
Result<sql::Value> QueryExecutor::highlight(const ctx::ContextPtr& ctx, const sql::Thing& rid,
                                            const ctx::HighlightParams& p, const sql::Value& record) const {
  const FullTextEntry* fte = p_.answers_only ? nullptr : full_text_entry(p.reference);
  if (fte == nullptr) return sql::Value();
  auto tx = TRY(ctx->tx());
  TRY(flush_held_writes(*tx, *fte->index));
  // The index's reads and the marked text built from them, which may be
  // far larger than the record, are refused as they grow: the node caches
  // and the memos they fill stay whole at every block.
  std::optional<ft::Occurrences> found = TRY(fte->index->occurrences(*tx, rid, fte->match.terms, known(fte, p.paths)));
  if (!found) return sql::Value();
  return ft::highlight_occurrences(*found, p.prefix, p.suffix, p.partial, *fte->index_option.idiom, record,
                                   p.paths.on(ctx::FastPath::UnmarkedHighlight));
}

// Takes the same path as highlight up to the occurrences, but returns their positions and so needs
// no record value.
Result<sql::Value> QueryExecutor::offsets(const ctx::ContextPtr& ctx, const sql::Thing& rid,
                                          const sql::Value& reference, bool partial, ctx::FastPaths paths) const {
  const FullTextEntry* fte = p_.answers_only ? nullptr : full_text_entry(reference);
  if (fte == nullptr) return sql::Value();
  auto tx = TRY(ctx->tx());
  TRY(flush_held_writes(*tx, *fte->index));
  std::optional<ft::Occurrences> found = TRY(fte->index->occurrences(*tx, rid, fte->match.terms, known(fte, paths)));
  if (!found) return sql::Value();
  return ft::offsets_of(*found, partial);
}

// Makes the iterator of a numbered entry. An empty optional means that the entry gives no
// iterator, unlike an iterator that has nothing to read.
Result<std::optional<ThingIterator>> QueryExecutor::new_iterator(const ctx::Options& opt, IteratorRef irf) const {
  const IteratorEntry* e = entry(irf);
  if (e == nullptr) return std::nullopt;
  if (const auto* s = std::get_if<IteratorEntry::Single>(&e->v)) return new_single_iterator(opt, irf, s->option);
  const auto& r = std::get<IteratorEntry::Range>(e->v);
  return new_range_iterator(opt, irf, r.ir, r.from, r.to);
}

// Chooses the iterator by the kind of index first and by the operator second. Plain and unique
// indexes read key ranges, a search index walks the documents matching the terms, and vector
// indexes replay results found earlier.
Result<std::optional<ThingIterator>> QueryExecutor::new_single_iterator(const ctx::Options& opt, IteratorRef irf,
                                                                        const IndexOption& o) const {
  if (o.ir >= p_.indexes.size()) return std::nullopt;
  const IndexDefinition& ix = p_.indexes[o.ir];
  using Op = IndexOperator;
  const auto& op = o.op->v;
  if (is_plain_index(*ix) || is_unique_index(*ix)) {
    // An index without a recorded shape is taken to need the regex handling, the choice that
    // leaves nothing out.
    const bool regexes = o.ir >= p_.shapes.size() || p_.shapes[o.ir].regexes;
    if (const auto* eq = std::get_if<Op::Equality>(&op)) {
      const IndexKeys k = TRY(keys_of(opt, ix));
      return parts_iterator(k, irf, TRY(equality_parts(k, *eq->value, regexes)));
    }
    // Differs from the equality above in passing false for regexes, whatever the shape says.
    if (const auto* ex = std::get_if<Op::Exactness>(&op)) {
      const IndexKeys k = TRY(keys_of(opt, ix));
      return parts_iterator(k, irf, TRY(equality_parts(k, *ex->value, false)));
    }
    if (const auto* u = std::get_if<Op::Union>(&op))
      return union_iterator(TRY(keys_of(opt, ix)), irf, *u->value, regexes);
    if (const auto* j = std::get_if<Op::Join>(&op)) {
      // An option of a join can be a join itself, so this call can come back to
      // new_single_iterator; sql::deep wraps that recursion.
      std::deque<ThingIterator> outer =
          TRY(sql::deep([&] { return new_join_iterators(opt, irf, j->options); }));
      const IndexKeys k = TRY(keys_of(opt, ix));
      return make_join(irf, k.ns, k.db, ix, std::move(outer), point_reads(k));
    }
    if (std::holds_alternative<Op::Order>(op)) {
      const IndexKeys k = TRY(keys_of(opt, ix));
      // An order has no value to look for, so the scan runs from the first key of the index to the
      // last with no bound excluded.
      IndexRangeScan scan{TRY(k.first()), TRY(k.last()), std::nullopt, std::nullopt};
      if (point_reads(k)) return ThingIterator(UniqRange{irf, std::move(scan), false});
      return ThingIterator(IdxRange{irf, std::move(scan)});
    }
    return std::nullopt;
  }
  if (std::holds_alternative<IndexKind::Search>(ix->index.v)) {
    if (!std::holds_alternative<Op::Matches>(op)) return std::nullopt;
    // The terms are found through the entry's expression, so an entry without one cannot be read
    // through a search index.
    const auto* single = entry(irf) ? std::get_if<IteratorEntry::Single>(&entry(irf)->v) : nullptr;
    if (single == nullptr || !single->expression || fulltext_index(o.ir) == nullptr) return std::nullopt;
    const FullTextEntry* fte = match_expression(*single->expression);
    if (fte == nullptr) return std::nullopt;
    Matches m{irf, std::nullopt, 0};
    // Intersecting the terms' documents leaves those that hold all of them. Without a result, hits
    // stays empty and hits_left 0, and the iterator yields nothing.
    if (auto hits = ft::intersect_term_docs(*fte->match.term_docs)) {
      // The count is taken before the set is moved into the iterator on the next line.
      m.hits_left = hits->cardinality();
      m.hits.emplace(fulltext_index(o.ir)->doc_ids(), std::move(*hits));
    }
    return ThingIterator(std::move(m));
  }
  const auto* single = entry(irf) ? std::get_if<IteratorEntry::Single>(&entry(irf)->v) : nullptr;
  const bool mtree = std::holds_alternative<IndexKind::MTree>(ix->index.v);
  if (single != nullptr && single->expression) {
    // The search itself is not run here: its results must already be in Parts under this
    // expression, or the call ends in the error below. An empty result list is still a result and
    // gives an iterator without records.
    const KnnResults* r = mtree ? mtree_result(*single->expression) : hnsw_result(*single->expression);
    if (r != nullptr) return knn_iterator(irf, *r);
  }
  return fail(err::FeatureNotYetImplemented(std::string("vector index reads")));
}

Result<std::optional<ThingIterator>> QueryExecutor::new_range_iterator(const ctx::Options& opt, IteratorRef irf,
                                                                       IndexReference ir, const RangeValue& from,
                                                                       const RangeValue& to) const {
  if (ir >= p_.indexes.size()) return std::nullopt;
  const IndexDefinition& ix = p_.indexes[ir];
  if (!is_plain_index(*ix) && !is_unique_index(*ix)) return std::nullopt;
  const IndexKeys k = TRY(keys_of(opt, ix));
  // Without a recorded shape arrays are taken as possible, and range_parts is told so; just a
  // shape that rules them out turns this off.
  const bool arrays = ir >= p_.shapes.size() || !p_.shapes[ir].no_arrays;
  std::vector<KeyPart> parts = TRY(range_parts(k, from, to, arrays));
  // No parts means that no key can lie in the range. That is an iterator with nothing to read, not
  // an empty optional.
  if (parts.empty()) return make_chain(irf, {});
  return parts_iterator(k, irf, parts);
}

// Makes the iterators over the linked records that feed a join, one per option that gives one, in
// the order of the options.
Result<std::deque<ThingIterator>> QueryExecutor::new_join_iterators(const ctx::Options& opt, IteratorRef irf,
                                                                    const std::vector<IndexOption>& options) const {
  std::deque<ThingIterator> out;
  for (const IndexOption& o : options) {
    std::optional<ThingIterator> it;
    // A comparison of the linked records is the range of its one bound.
    if (const auto* r = std::get_if<IndexOperator::RangePart>(&o.op->v)) {
      using O = sql::Operator;
      // One of the two bounds stays at its default. For `< 5`, to becomes 5, not inclusive, and
      // from is left unset; for `>= 5`, from becomes 5, inclusive.
      RangeValue from, to;
      const bool inclusive =
          std::holds_alternative<O::LessThanOrEqual>(r->op.v) || std::holds_alternative<O::MoreThanOrEqual>(r->op.v);
      const bool upper = std::holds_alternative<O::LessThan>(r->op.v) || std::holds_alternative<O::LessThanOrEqual>(r->op.v);
      (upper ? to : from) = RangeValue{TRY(r->value->try_copy()), inclusive};
      it = TRY(new_range_iterator(opt, irf, o.ir, from, to));
    } else {
      it = TRY(new_single_iterator(opt, irf, o));
    }
    if (it) out.push_back(std::move(*it));
  }
  return out;
}

}  // namespace engine::idx::planner
