/*
 * Carries one record through a data statement, from the iterator's hand-over to the value given as
 * output. Document::from turns a processed record into a Document whose four views start on one
 * shared record, and a view gets a copy of its own only when it is changed, so the values before
 * and after can be compared. take_current ends that run and leaves the views empty, so nothing may
 * read them afterwards. Steps reach the table's lists through table(), which remembers its last
 * answer, and then through one helper that asks the datastore cache before the transaction.
 * StatementRef answers questions about clauses with pointers into the borrowed statement.
 */
#include "engine/doc/document.h"

#include "base/describe_debug.h"
#include "engine/doc/permit.h"
#include "engine/eval/data_id.h"
#include "engine/kvs/cache/ds.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/value_ops.h"

namespace engine::doc {

// ---------------------------------------------------------------- StatementRef

const sql::Data* StatementRef::data() const {
  // The pointer goes into the statement itself, so it is good only as long as the statement lives.
  // A null result has two meanings that callers can't tell apart: the clause was left out, or this
  // kind of statement has none.
  auto opt = [](const std::optional<sql::Data>& d) { return d ? &*d : nullptr; };
  if (auto* s = get_if<sql::CreateStatement>()) return opt(s->data);
  if (auto* s = get_if<sql::UpsertStatement>()) return opt(s->data);
  if (auto* s = get_if<sql::UpdateStatement>()) return opt(s->data);
  if (auto* s = get_if<sql::RelateStatement>()) return opt(s->data);
  // For INSERT this is only the update clause; the row being inserted travels in WorkInsert::data
  // instead.
  if (auto* s = get_if<sql::InsertStatement>()) return opt(s->update);
  return nullptr;
}

const sql::Cond* StatementRef::cond() const {
  auto opt = [](const std::optional<sql::Cond>& c) { return c ? &*c : nullptr; };
  if (auto* s = get_if<sql::LiveStatement>()) return opt(s->cond);
  if (auto* s = get_if<sql::SelectStatement>()) return opt(s->cond);
  if (auto* s = get_if<sql::UpsertStatement>()) return opt(s->cond);
  if (auto* s = get_if<sql::UpdateStatement>()) return opt(s->cond);
  if (auto* s = get_if<sql::DeleteStatement>()) return opt(s->cond);
  return nullptr;
}

// SELECT, LIVE and SHOW fall through to null, so a caller must read null as "no RETURN clause" and
// not as an error.
const sql::Output* StatementRef::output() const {
  auto opt = [](const std::optional<sql::Output>& o) { return o ? &*o : nullptr; };
  if (auto* s = get_if<sql::CreateStatement>()) return opt(s->output);
  if (auto* s = get_if<sql::UpsertStatement>()) return opt(s->output);
  if (auto* s = get_if<sql::UpdateStatement>()) return opt(s->output);
  if (auto* s = get_if<sql::RelateStatement>()) return opt(s->output);
  if (auto* s = get_if<sql::DeleteStatement>()) return opt(s->output);
  if (auto* s = get_if<sql::InsertStatement>()) return opt(s->output);
  return nullptr;
}

// Goes through data(), so it is false for a statement without a data clause, and for INSERT it
// looks at the update clause, not at the inserted row.
bool StatementRef::is_content() const {
  const sql::Data* d = data();
  return d && std::holds_alternative<sql::Data::ContentExpression>(d->v);
}

void StatementRef::debug(base::DebugOut& o) const {
  // Indexed by the variant's position, so the names must keep the order of Target, as
  // StatementKind must for kind(). A CREATE sits at index 3 in all three; a kind added in the
  // middle of one has to be added at the same place in the others.
  static constexpr std::string_view kNames[] = {"Live",   "Show",   "Select", "Create", "Upsert",
                                                "Update", "Relate", "Delete", "Insert", "Access"};
  base::DebugTuple t(o, kNames[target_.index()]);
  t.item([&] { std::visit([&](const auto* s) { base::debug(o, *s); }, target_); });
  t.finish();
}

std::string StatementRef::debug() const {
  std::string out;
  base::DebugOut o(out, false);
  debug(o);
  return out;
}

// ---------------------------------------------------------------- RecordView

sql::Value& RecordView::value_mut() {
  // Moving the handle out makes shared_ null, which is what switches doc() over to owned_. The
  // local handle keeps the source record alive during the copy, even if this view held the last
  // one. A view that already owns its record skips this, so repeated changes copy once.
  if (shared_) {
    std::shared_ptr<const Doc> s = std::move(shared_);
    owned_ = *s;
  }
  return owned_.value;
}

SharedValue RecordView::value_shared() {
  // An owned record moves into a new shared one and leaves an empty Doc behind. A later
  // value_mut() then copies again, so a handle given out here never sees the view's later changes.
  if (!shared_) {
    auto made = std::make_shared<Doc>(std::exchange(owned_, Doc{}));
    made->self = made;
    shared_ = std::move(made);
  }
  // The handle points at the value but shares ownership of the whole record, so the record lives
  // on while a caller keeps the value, even after the view is cleared.
  return SharedValue(shared_, &shared_->value);
}

void RecordView::clear() {
  // A shared view owns nothing of its own.
  if (shared_) shared_.reset();
  else owned_ = Doc{};
  // The view's own handles go as well, but Document::id_ptr is a separate handle, so id() still
  // answers after the views are cleared.
  rid_.reset();
  iter_.reset();
}

void RecordView::set_value(sql::Value v) {
  // Only the id and origin are carried over from the shared record. Its value is about to be
  // replaced, so going through value_mut() here would copy it for nothing. A view that owns its
  // record has both in place already.
  if (shared_) {
    owned_.id = shared_->id;
    owned_.origin = shared_->origin;
    shared_.reset();
  }
  owned_.value = std::move(v);
}

sql::Value RecordView::take(const Doc* movable) {
  // Taking the handle out of the view first empties it, and leaves this local one as the view's
  // only share in the count tested below.
  std::shared_ptr<const Doc> s = std::move(shared_);
  if (!s) return std::move(owned_.value);
  // The record was made non-const for this; a sole handle means no one else
  // reads it.
  if (s.get() == movable && s.use_count() == 1) return std::move(const_cast<Doc&>(*s).value);
  // Someone else still holds the record, or it is one that value_shared() made and not `movable`,
  // so its value is copied and the record stays intact for other readers.
  return s->value;
}

// ---------------------------------------------------------------- Document

// The views are made in place: each takes its handles once, with no empty
// view built first and assigned over.
Document::Document(SharedThing rid, IterRecord iter_record, std::optional<std::string> gen, sql::Value value,
                   DocumentWork w, bool retry_)
    : Document(made_doc(std::move(value), rid, iter_record), rid, iter_record, std::move(gen), std::move(w), retry_) {}

// `rid` and `iter` are taken by reference, so that the record is made from
// them before the last view moves them away.
Document::Document(std::shared_ptr<const Doc> made, SharedThing& rid, IterRecord& iter,
                   std::optional<std::string> gen, DocumentWork w, bool retry_)
    : id_ptr(rid),
      work(std::move(w)),
      initial(made, rid, iter),
      current(made, rid, iter),
      initial_reduced(made, rid, iter),
      current_reduced(std::move(made), std::move(rid), std::move(iter)),
      generate(std::move(gen)),
      retry(retry_),
      made_(&initial.doc()) {}

// Copies the id out of `rid`, so it must run while the handle is still filled; without a rid the
// record's id stays unset. All four views begin on the record returned here.
std::shared_ptr<const Doc> Document::made_doc(sql::Value value, const SharedThing& rid, const IterRecord& iter) {
  auto made = std::make_shared<Doc>();
  made->value = std::move(value);
  if (rid) made->id.emplace(*rid);
  made->origin = iter;
  made->self = made;
  return made;
}

// The stored value always goes to the views, and what the statement brings goes into `work`:
// nothing for Plain, the row's data for Mergeable, both ends and the data for Relatable. The parts
// are moved out of `r`, which is this function's own copy.
Document Document::from(ProcessedRecord r, bool retry) {
  const bool holds = r.cond_holds;
  Document d = std::visit(
      [&](auto& s) -> Document {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, ProcessedRecord::Plain>) {
          return Document(std::move(r.rid), std::move(r.iter_record), std::move(r.generate), std::move(s.value),
                          WorkPlain{}, retry);
        } else if constexpr (std::is_same_v<S, ProcessedRecord::Mergeable>) {
          return Document(std::move(r.rid), std::move(r.iter_record), std::move(r.generate), std::move(s.value),
                          WorkInsert{std::move(s.data)}, retry);
        } else {
          return Document(std::move(r.rid), std::move(r.iter_record), std::move(r.generate), std::move(s.value),
                          WorkRelate{std::move(s.from), std::move(s.to), std::move(s.data)}, retry);
        }
      },
      r.source);
  // The constructor doesn't take this flag, so it is set afterwards; without this line the
  // document would keep the default false.
  d.cond_holds = holds;
  return d;
}

sql::Value Document::take_current() {
  // The other three views must let go first. On an unchanged document all four share one record,
  // so the count would be 4 and take() would copy; after these calls it is 1, unless a step kept a
  // handle, and the value is moved out.
  initial.clear();
  initial_reduced.clear();
  current_reduced.clear();
  return current.take(made_);
}

// Compares whole values, not whether a view was written to: a record { n: 1 } set to { n: 1 }
// again counts as unchanged.
bool Document::changed() const { return !initial.value().eq(current.value()); }

Result<SharedThing> Document::id() const {
  if (!id_ptr) return fail(err::unreachable("Expected a document id to be present"));
  return id_ptr;
}

Result<sql::Thing> Document::owned_id() const {
  if (!id_ptr) return fail(err::unreachable("Expected a document id to be present"));
  return *id_ptr;
}

Result<Shared<sql::DefineTableStatement>> Document::table(const ctx::ContextPtr& ctx,
                                                               const ctx::Options& opt) const {
  // The check of the last definition read, done many times a record, takes
  // no handle on the transaction or the id.
  if (const auto& s = table_seen_; s && id_ptr) {
    kvs::Transaction* t = ctx->tx_if_set();
    // A mismatch here is no failure: it falls through to the full lookup below, which also turns a
    // missing transaction, id, namespace or database into an error.
    if (t && s->tx_serial == t->serial() && s->generation == t->cache().generation() && s->tb == id_ptr->tb) {
      auto ns = opt.selected_ns();
      auto db = opt.selected_db();
      if (ns && db && s->db == *db && s->ns == *ns) return s->def;
    }
  }
  auto tx = TRY(ctx->tx());
  SharedThing rid = TRY(id());
  std::string_view ns = TRY(opt.selected_ns());
  std::string_view db = TRY(opt.selected_db());
  // Read before the lookup, so that if the cache is cleared in between, the answer is filed under
  // the older generation and is not used again.
  const std::uint64_t generation = tx->cache().generation();
  if (const auto& s = table_seen_; s && s->tx_serial == tx->serial() && s->generation == generation &&
                                   s->tb == rid->tb && s->db == db && s->ns == ns)
    return s->def;
  auto def = tx->get_tb(ns, db, rid->tb);
  if (def) {
    // The names are copied into strings because `ns` and `db` are only views, while the remembered
    // answer outlives this call.
    table_seen_.emplace(TableSeen{tx->serial(), generation, std::string(ns), std::string(db), rid->tb, *def});
    return def;
  }
  // Only a missing table leads on to defining one; every other error goes back to the caller as it
  // is.
  if (!def.error().is(err::Kind::TbNotFound)) return def;
  TRY(may_define_table(opt));
  ns = TRY(opt.selected_ns());
  db = TRY(opt.selected_db());
  // This answer is not put in table_seen_; the next call looks the table up again and remembers it
  // then.
  return tx->ensure_tb_for_document(ns, db, rid->tb, opt.strict);
}

namespace {

using kvs::cache::ds::DatastoreCacheKey;
using kvs::cache::ds::DatastoreCacheKeyRef;
using kvs::cache::ds::Entry;
using kvs::cache::ds::KeyKind;

// One list of the record's table: from the datastore cache under the
// table's stamp for it, else read through the transaction (and cached).
template <class T, class Read, class Wrap, class Unwrap>
Result<List<T>> table_list(const Document& doc, const ctx::ContextPtr& ctx, const ctx::Options& opt, KeyKind kind,
                           sql::Uuid sql::DefineTableStatement::*stamp, Read read, Wrap wrap, Unwrap unwrap) {
  // `stamp` picks the uuid in the table's definition that belongs to this kind of list. `read`
  // fetches the list from a transaction, while `wrap` and `unwrap` turn it into a cache entry and
  // back, so both must fit `kind`.
  std::string_view ns = TRY(opt.selected_ns());
  std::string_view db = TRY(opt.selected_db());
  auto def = TRY(doc.table(ctx, opt));
  const auto& cache = ctx->cache();
  if (!cache) {
    auto tx = TRY(ctx->tx());
    return read(*tx, ns, db, def->name);
  }
  // The stamp is part of the key, so a definition carrying a new stamp misses the entry stored
  // under the old one and the list is read afresh. Nothing has to remove the old entry for that.
  // The key's table name comes from `def`, which stays held until the end.
  DatastoreCacheKeyRef key{kind, ns, db, def->name, (*def).*stamp};
  std::optional<Entry> entry = cache->get(key);
  if (!entry) {
    auto tx = TRY(ctx->tx());
    List<T> list = TRY(read(*tx, ns, db, def->name));
    // The result is taken from the entry that insert() hands back, not from the list just read. A
    // failed read returns before this, so errors are never cached.
    return unwrap(cache->insert(DatastoreCacheKey::from_ref(key), wrap(list)));
  }
  return unwrap(std::move(*entry));
}

}  // namespace

Result<List<sql::DefineFieldStatement>> Document::table_fields(const ctx::ContextPtr& ctx,
                                                              const ctx::Options& opt) const {
  return table_list<sql::DefineFieldStatement>(
      *this, ctx, opt, KeyKind::Fds, &sql::DefineTableStatement::cache_fields_ts,
      [&](kvs::Transaction& tx, std::string_view ns, std::string_view db, std::string_view tb) {
        return tx.all_tb_fields(ns, db, tb, opt.version);
      },
      [](auto l) { return Entry::fds(std::move(l)); }, [](Entry e) { return std::move(e).try_into_fds(); });
}

Result<List<sql::DefineTableStatement>> Document::table_views(const ctx::ContextPtr& ctx,
                                                             const ctx::Options& opt) const {
  return table_list<sql::DefineTableStatement>(
      *this, ctx, opt, KeyKind::Fts, &sql::DefineTableStatement::cache_tables_ts,
      [](kvs::Transaction& tx, std::string_view ns, std::string_view db, std::string_view tb) {
        return tx.all_tb_views(ns, db, tb);
      },
      [](auto l) { return Entry::fts(std::move(l)); }, [](Entry e) { return std::move(e).try_into_fts(); });
}

Result<List<sql::DefineIndexStatement>> Document::table_indexes(const ctx::ContextPtr& ctx,
                                                               const ctx::Options& opt) const {
  return table_list<sql::DefineIndexStatement>(
      *this, ctx, opt, KeyKind::Ixs, &sql::DefineTableStatement::cache_indexes_ts,
      [](kvs::Transaction& tx, std::string_view ns, std::string_view db, std::string_view tb) {
        return tx.all_tb_indexes(ns, db, tb);
      },
      [](auto l) { return Entry::ixs(std::move(l)); }, [](Entry e) { return std::move(e).try_into_ixs(); });
}

Result<List<sql::DefineEventStatement>> Document::table_events(const ctx::ContextPtr& ctx,
                                                              const ctx::Options& opt) const {
  return table_list<sql::DefineEventStatement>(
      *this, ctx, opt, KeyKind::Evs, &sql::DefineTableStatement::cache_events_ts,
      [](kvs::Transaction& tx, std::string_view ns, std::string_view db, std::string_view tb) {
        return tx.all_tb_events(ns, db, tb);
      },
      [](auto l) { return Entry::evs(std::move(l)); }, [](Entry e) { return std::move(e).try_into_evs(); });
}

Result<List<sql::LiveStatement>> Document::table_lives(const ctx::ContextPtr& ctx, const ctx::Options& opt) const {
  return table_list<sql::LiveStatement>(
      *this, ctx, opt, KeyKind::Lvs, &sql::DefineTableStatement::cache_lives_ts,
      [](kvs::Transaction& tx, std::string_view ns, std::string_view db, std::string_view tb) {
        return tx.all_tb_lives(ns, db, tb);
      },
      [](auto l) { return Entry::lvs(std::move(l)); }, [](Entry e) { return std::move(e).try_into_lvs(); });
}

void set_record_id(sql::Value& record, const sql::Thing& rid) {
  // For these three kinds, equal ids are also written alike, so an equal id may stay as it is. Any
  // other kind of id is written each time, since one that compares equal could still differ in
  // form.
  const bool plain = std::holds_alternative<std::int64_t>(rid.id.v) || std::holds_alternative<std::string>(rid.id.v) ||
                     std::holds_alternative<sql::Uuid>(rid.id.v);
  if (const auto* o = record.get_if<sql::Object>(); o && plain) {
    // With rid tb:1, a record { id: tb:1, n: 5 } returns here untouched. One whose id is missing,
    // is no record id, or names another table or key goes on to the write below.
    if (auto it = o->find("id"); it != o->end())
      if (const auto* t = it->second.get_if<sql::Thing>(); t && t->tb == rid.tb && t->id.eq(rid.id)) return;
  }
  sql::value_ops::put(record, eval::id_path().parts, sql::Value(rid));
}

// Only table names are compared, not keys: for a view that reads from a and b, the record b:3
// gives true. A null definition, a null id and a table that is no view all give false.
bool is_view_of(const sql::DefineTableStatement* def, const SharedThing& rid) {
  if (!def || !rid || !def->view) return false;
  for (const auto& t : def->view->what)
    if (t.name == rid->tb) return true;
  return false;
}

}  // namespace engine::doc
