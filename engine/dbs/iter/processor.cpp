#include "engine/dbs/iter/processor.h"

#include <algorithm>
#include <utility>

#include "engine/cnf/settings.h"
#include "engine/ctx/planner.h"
#include "engine/eval/stored.h"
#include "engine/idx/planner/executor.h"
#include "engine/key/thing.h"
#include "engine/kvs/tx/scanner.h"
#include "engine/kvs/tx/transaction.h"

namespace engine::dbs::iter {

namespace {


bool should_stop(const ctx::ContextPtr& ctx) { return ctx->done() != ctx::Done::None; }

// The context a table's records are read under: with the planner's
// executor for the table, when there is one.
ctx::ContextPtr table_context(const ctx::ContextPtr& ctx, std::string_view tb) {
  const auto& planner = ctx->query_planner();
  if (!planner) return ctx;
  std::shared_ptr<ctx::QueryExecutor> exe = planner->executor(tb);
  if (!exe) return ctx;
  ctx::Context c = ctx::Context::child(ctx);
  c.set_query_executor(std::move(exe));
  return ctx::Context::freeze(std::move(c));
}

Result<void> check_table(kvs::Transaction& tx, const ctx::Options& opt, std::string_view tb) {
  const std::string_view ns = TRY(opt.selected_ns());
  const std::string_view db = TRY(opt.selected_db());
  return tx.check_ns_db_tb(ns, db, tb, opt.strict);
}

// A record read by its key; NONE when nothing is stored. Stored bytes that
// do not decode end the record with the decoder's error.
Result<sql::Value> point_read(kvs::Transaction& tx, const ctx::Options& opt, std::string_view tb,
                              const sql::Id& id) {
  const std::string_view ns = TRY(opt.selected_ns());
  const std::string_view db = TRY(opt.selected_db());
  auto bytes = TRY(tx.get(key::thing::encode(ns, db, tb, id), opt.version));
  if (!bytes) return sql::Value();
  return eval::value_from_stored(std::move(*bytes));
}

Result<doc::SharedThing> thing_of_key(std::span<const std::uint8_t> k) {
  key::thing::Thing t = TRY(key::thing::decode(k));
  return std::make_shared<const sql::Thing>(sql::Thing{std::string(t.tb), std::move(t.id)});
}

doc::ProcessedRecord plain(doc::SharedThing rid, sql::Value v) {
  doc::ProcessedRecord r;
  r.rid = std::move(rid);
  r.source = doc::ProcessedRecord::Plain{std::move(v)};
  return r;
}

// One range of keys (or pairs) handed on as candidates made by `make`. A
// stop ends the range with success, dropping what the scan read.
template <class Item, class Make>
Result<void> scan_range(CandidateCollector& c, const ctx::ContextPtr& ctx, std::shared_ptr<kvs::Transaction> tx,
                        kvs::Range r, kvs::Version version, Make make) {
  kvs::Scanner<Item> scanner(std::move(tx), std::move(r), version);
  for (;;) {
    auto item = scanner.next();
    if (item && !*item) return {};
    if (should_stop(ctx)) return {};
    if (!item) return fail(std::move(item.error()));
    TRY(c.collect(make(std::move(**item))));
  }
}

// A range of stored pairs handed on in batches of the collector's size, or
// of kvs::kFetchBytes past one pair, read as a scan reads them: the pairs'
// bytes are copied once, into a buffer the collector keeps; after each
// batch, the collector may take the rest of the range and read it its own
// way. A stop is seen between reads, and drops the pairs read but not
// handed on.
Result<void> scan_pairs(CandidateCollector& c, const ctx::ContextPtr& ctx, kvs::Transaction& tx, kvs::Range r,
                        kvs::Version version) {
  const std::uint32_t fetch = std::min(cnf::NORMAL_FETCH_SIZE.get(), cnf::MAX_STREAM_BATCH_SIZE.get());
  kvs::PairBuffer pairs;
  for (;;) {
    if (should_stop(ctx)) return {};
    const std::size_t had = pairs.size();
    const std::size_t want = c.pair_batch();
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(fetch, want > had ? want - had : 1));
    const std::size_t held = pairs.bytes();
    const bool more = TRY(tx.scan_into(r, n, held < kvs::kFetchBytes ? kvs::kFetchBytes - held : 1, version, pairs));
    // As a scanner: a read that stopped short of its bounds, or an empty
    // one, ends the range.
    const std::size_t got = pairs.size() - had;
    const bool last = !more || got == 0;
    if (!last) {
      const auto k = pairs.key(pairs.size() - 1);
      r.start.assign(k.begin(), k.end());
      r.start.push_back(0x00);
    }
    if (pairs.size() >= want || pairs.bytes() >= kvs::kFetchBytes || (last && !pairs.empty())) {
      TRY(c.collect_pairs(pairs));
      if (!last && TRY(c.collect_rest(r))) return {};
    }
    if (last) return {};
  }
}

Result<void> gather_table(CandidateCollector& c, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                          const Iterable::Table& t) {
  const std::string_view ns = TRY(opt.selected_ns());
  const std::string_view db = TRY(opt.selected_db());
  auto tx = TRY(ctx->tx());
  TRY(tx->check_ns_db_tb(ns, db, t.tb, opt.strict));
  kvs::Range r{TRY(key::thing::prefix(ns, db, t.tb)), TRY(key::thing::suffix(ns, db, t.tb))};
  if (t.keys_only)
    return scan_range<kvs::Key>(c, ctx, std::move(tx), std::move(r), opt.version,
                                [](kvs::Key k) { return Candidate{Candidate::TableKey{std::move(k)}}; });
  if (c.pair_batch() > 0) return scan_pairs(c, ctx, *tx, std::move(r), opt.version);
  return scan_range<kvs::Pair>(c, ctx, std::move(tx), std::move(r), opt.version, [](kvs::Pair p) {
    return Candidate{Candidate::RecordPair{std::move(p.first), std::move(p.second)}};
  });
}

Result<void> gather_range(CandidateCollector& c, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                          const Iterable::Range& rg) {
  auto tx = TRY(ctx->tx());
  kvs::Range r = TRY(processor::range_bounds(*tx, opt, rg.tb, rg.range));
  if (rg.keys_only)
    return scan_range<kvs::Key>(c, ctx, std::move(tx), std::move(r), opt.version,
                                [](kvs::Key k) { return Candidate{Candidate::RangeKey{std::move(k)}}; });
  if (c.pair_batch() > 0) return scan_pairs(c, ctx, *tx, std::move(r), opt.version);
  return scan_range<kvs::Pair>(c, ctx, std::move(tx), std::move(r), opt.version, [](kvs::Pair p) {
    return Candidate{Candidate::RecordPair{std::move(p.first), std::move(p.second)}};
  });
}

Result<void> gather_edges(CandidateCollector& c, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                          const sql::Edges& e) {
  const std::string_view ns = TRY(opt.selected_ns());
  const std::string_view db = TRY(opt.selected_db());
  std::vector<kvs::Range> ranges = TRY(processor::edge_ranges(ns, db, e));
  auto tx = TRY(ctx->tx());
  TRY(tx->check_ns_db_tb(ns, db, e.from.tb, opt.strict));
  for (kvs::Range& r : ranges) {
    TRY(scan_range<kvs::Pair>(c, ctx, tx, std::move(r), opt.version,
                              [](kvs::Pair p) { return Candidate{Candidate::EdgeKey{std::move(p.first)}}; }));
  }
  return {};
}

}  // namespace

Result<void> CandidateCollector::collect_pairs(kvs::PairBuffer& pairs) {
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto k = pairs.key(i);
    const auto v = pairs.val(i);
    TRY(collect(Candidate{Candidate::RecordPair{kvs::Key(k.begin(), k.end()), kvs::Val(v.begin(), v.end())}}));
  }
  pairs.clear();
  return {};
}

Prefilter::Verdict IteratorCollector::judge(std::span<const std::uint8_t> key, std::span<const std::uint8_t> val) {
  if (!pre_) return Prefilter::Verdict::Unknown;
  const Prefilter::Verdict verdict = pre_->judge(ctx_, opt_, key, val, *scratch_);
  if (verdict == Prefilter::Verdict::Fails) it_.dropped();
  return verdict;
}

void IteratorCollector::pass(doc::ProcessedRecord rec, Prefilter::Verdict verdict) {
  rec.cond_holds = verdict == Prefilter::Verdict::Holds;
  it_.process_record(ctx_, opt_, stm_, std::move(rec));
}

Result<void> IteratorCollector::collect(Candidate c) {
  // The rest of a batch fetched before a stop is not read.
  if (should_stop(ctx_)) return {};
  auto verdict = Prefilter::Verdict::Unknown;
  if (const auto* p = std::get_if<Candidate::RecordPair>(&c.v)) {
    verdict = screen(p->key, p->val);
    if (verdict == Prefilter::Verdict::Fails) return {};
  }
  pass(TRY(processor::process(c, opt_, *tx_)), verdict);
  return {};
}

std::uint32_t IteratorCollector::pair_batch() const {
  return std::min(cnf::NORMAL_FETCH_SIZE.get(), cnf::MAX_STREAM_BATCH_SIZE.get());
}

Result<void> IteratorCollector::collect_pairs(kvs::PairBuffer& pairs) {
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    // As collect: the rest of a batch fetched before a stop is not read.
    if (should_stop(ctx_)) break;
    const auto key = pairs.key(i);
    const auto val = pairs.val(i);
    const Prefilter::Verdict verdict = screen(key, val);
    if (verdict == Prefilter::Verdict::Fails) continue;
    pass(TRY(processor::process_stored(key, val)), verdict);
  }
  pairs.clear();
  return {};
}

namespace processor {

Result<void> gather(CandidateCollector& c, const ctx::ContextPtr& ctx, const ctx::Options& opt, Iterable it) {
  if (should_stop(ctx)) return {};
  return std::visit(
      [&]<class T>(T& t) -> Result<void> {
        if constexpr (std::is_same_v<T, Iterable::Value>) {
          if (t.v.is_none() || t.v.is_null()) return {};
          return c.collect(Candidate{std::move(t)});
        } else if constexpr (std::is_same_v<T, Iterable::Edges>) {
          return gather_edges(c, ctx, opt, t.e);
        } else if constexpr (std::is_same_v<T, Iterable::Table>) {
          return gather_table(c, table_context(ctx, t.tb), opt, t);
        } else if constexpr (std::is_same_v<T, Iterable::Range>) {
          return gather_range(c, ctx, opt, t);
        } else if constexpr (std::is_same_v<T, Iterable::Index>) {
          return gather_index(c, table_context(ctx, t.tb), opt, t);
        } else {
          return c.collect(Candidate{std::move(t)});
        }
      },
      it.v);
}

Result<doc::ProcessedRecord> process_stored(std::span<const std::uint8_t> key, std::span<const std::uint8_t> val) {
  doc::SharedThing rid = TRY(thing_of_key(key));
  sql::Value v = TRY(eval::value_from_stored(val));
  return plain(std::move(rid), std::move(v));
}

Result<sql::Value> read_record(kvs::Transaction& tx, const ctx::Options& opt, const sql::Thing& id) {
  return point_read(tx, opt, id.tb, id.id);
}

Result<doc::ProcessedRecord> process(Candidate& c, const ctx::Options& opt, kvs::Transaction& tx) {
  using R = doc::ProcessedRecord;
  return std::visit(
      [&]<class T>(T& k) -> Result<R> {
        if constexpr (std::is_same_v<T, Candidate::EdgeKey>) {
          key::graph::Graph g = TRY(key::graph::decode(k.key));
          TRY(opt.selected_ns());
          TRY(opt.selected_db());
          sql::Value v = TRY(point_read(tx, opt, g.ft, g.fk));
          return plain(std::make_shared<const sql::Thing>(sql::Thing{std::string(g.ft), std::move(g.fk)}),
                       std::move(v));
        } else if constexpr (std::is_same_v<T, Candidate::RangeKey> || std::is_same_v<T, Candidate::TableKey>) {
          return plain(TRY(thing_of_key(k.key)), sql::Value(sql::Null{}));
        } else if constexpr (std::is_same_v<T, Candidate::Relatable>) {
          TRY(check_table(tx, opt, k.edge.tb));
          sql::Value v = TRY(point_read(tx, opt, k.edge.tb, k.edge.id));
          R r;
          r.rid = std::make_shared<const sql::Thing>(std::move(k.edge));
          doc::SharedValue data;
          if (k.data) data = std::make_shared<const sql::Value>(std::move(*k.data));
          r.source = R::Relatable{std::move(k.from), std::move(v), std::move(k.to), std::move(data)};
          return r;
        } else if constexpr (std::is_same_v<T, Candidate::Thing>) {
          TRY(check_table(tx, opt, k.id.tb));
          sql::Value v = TRY(point_read(tx, opt, k.id.tb, k.id.id));
          return plain(std::make_shared<const sql::Thing>(std::move(k.id)), std::move(v));
        } else if constexpr (std::is_same_v<T, Candidate::Yield>) {
          TRY(check_table(tx, opt, k.tb));
          R r = plain(nullptr, sql::Value());
          r.generate = std::move(k.tb);
          return r;
        } else if constexpr (std::is_same_v<T, Candidate::Value>) {
          return plain(nullptr, std::move(k.v));
        } else if constexpr (std::is_same_v<T, Candidate::Defer>) {
          TRY(check_table(tx, opt, k.id.tb));
          return plain(std::make_shared<const sql::Thing>(std::move(k.id)), sql::Value());
        } else if constexpr (std::is_same_v<T, Candidate::Mergeable>) {
          TRY(check_table(tx, opt, k.id.tb));
          R r;
          r.rid = std::make_shared<const sql::Thing>(std::move(k.id));
          r.source = R::Mergeable{sql::Value(), std::make_shared<const sql::Value>(std::move(k.data))};
          return r;
        } else if constexpr (std::is_same_v<T, Candidate::RecordPair>) {
          return process_stored(k.key, k.val);
        } else {
          static_assert(std::is_same_v<T, Candidate::IndexHit>);
          sql::Value v = k.e.value ? *k.e.value : TRY(read_record(tx, opt, *k.e.rid));
          R r = plain(std::move(k.e.rid), std::move(v));
          r.iter_record = std::make_shared<const idx::IteratorRecord>(k.e.origin);
          return r;
        }
      },
      c.v);
}

Result<kvs::Range> range_bounds(kvs::Transaction& tx, const ctx::Options& opt, std::string_view tb,
                                const sql::IdRange& r) {
  const std::string_view ns = TRY(opt.selected_ns());
  const std::string_view db = TRY(opt.selected_db());
  TRY(tx.check_ns_db_tb(ns, db, tb, opt.strict));
  kvs::Range out;
  if (const sql::Id* id = r.beg.value()) {
    out.start = TRY(key::thing::encode(ns, db, tb, *id));
    if (r.beg.is_excluded()) out.start.push_back(0x00);
  } else {
    out.start = TRY(key::thing::prefix(ns, db, tb));
  }
  if (const sql::Id* id = r.end.value()) {
    out.end = TRY(key::thing::encode(ns, db, tb, *id));
    if (!r.end.is_excluded()) out.end.push_back(0x00);
  } else {
    out.end = TRY(key::thing::suffix(ns, db, tb));
  }
  return out;
}

Result<std::optional<kvs::Range>> keys_only_range(kvs::Transaction& tx, const ctx::Options& opt,
                                                  const Iterable& it) {
  if (const auto* t = std::get_if<Iterable::Table>(&it.v); t && t->keys_only) {
    const std::string_view ns = TRY(opt.selected_ns());
    const std::string_view db = TRY(opt.selected_db());
    TRY(tx.check_ns_db_tb(ns, db, t->tb, opt.strict));
    return kvs::Range{TRY(key::thing::prefix(ns, db, t->tb)), TRY(key::thing::suffix(ns, db, t->tb))};
  }
  if (const auto* r = std::get_if<Iterable::Range>(&it.v); r && r->keys_only)
    return TRY(range_bounds(tx, opt, r->tb, r->range));
  return std::optional<kvs::Range>();
}

Result<std::vector<kvs::Range>> edge_ranges(std::string_view ns, std::string_view db, const sql::Edges& e) {
  const std::string_view tb = e.from.tb;
  const sql::Id& id = e.from.id;
  std::vector<kvs::Range> out;
  if (e.what.empty()) {
    if (e.dir == sql::Dir::Both)
      out.push_back({TRY(key::graph::prefix(ns, db, tb, id)), TRY(key::graph::suffix(ns, db, tb, id))});
    else
      out.push_back({TRY(key::graph::prefix_direction(ns, db, tb, id, e.dir)),
                     TRY(key::graph::suffix_direction(ns, db, tb, id, e.dir))});
    return out;
  }
  for (const sql::Table& ft : e.what) {
    for (sql::Dir d : {sql::Dir::In, sql::Dir::Out}) {
      if (e.dir != sql::Dir::Both && e.dir != d) continue;
      out.push_back({TRY(key::graph::prefix_edge_table(ns, db, tb, id, d, ft.name)),
                     TRY(key::graph::suffix_edge_table(ns, db, tb, id, d, ft.name))});
    }
  }
  return out;
}

Result<void> gather_index(CandidateCollector& c, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                          const Iterable::Index& ix) {
  {
    auto tx = TRY(ctx->tx());
    TRY(check_table(*tx, opt, ix.tb));
  }
  if (!ix.exe) return fail(err::QueryNotExecutedDetail("No QueryExecutor has been found."));
  std::optional<idx::planner::ThingIterator> iter = TRY(ix.exe->new_iterator(opt, ix.ir));
  if (!iter) return fail(err::QueryNotExecutedDetail("No iterator has been found."));
  auto tx = TRY(ctx->tx());
  return index_loop(c, ctx, *tx, *iter);
}

}  // namespace processor

}  // namespace engine::dbs::iter
