#pragma once
// The record under processing: what the iterator hands over for one record,
// the statement it is processed for, and the document with its four
// copy-on-write views that every step reads and changes. The document also
// reaches the catalogue entries of the record's table (its definition and
// the lists hanging from it); no step reads the catalogue by itself.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "base/debug_text.h"
#include "engine/ctx/context.h"
#include "engine/ctx/iterator_record.h"
#include "engine/ctx/options.h"
#include "engine/kvs/cache/tx.h"
#include "engine/sql/path_env.h"
#include "engine/sql/statement/statement.h"

namespace engine::doc {

using Doc = sql::path_ops::Doc;
using SharedValue = std::shared_ptr<const sql::Value>;
using SharedThing = std::shared_ptr<const sql::Thing>;
using IterRecord = std::shared_ptr<const idx::IteratorRecord>;
template <class T>
using List = kvs::cache::List<T>;
template <class T>
using Shared = std::shared_ptr<const T>;

// The data statement a record is processed for. Only Select to Insert have
// a flow; the others reach the output step of live queries and the
// statements that show records.
enum class StatementKind : std::uint8_t { Live, Show, Select, Create, Upsert, Update, Relate, Delete, Insert, Access };

class StatementRef {
 public:
  using Target = std::variant<const sql::LiveStatement*, const sql::ShowStatement*, const sql::SelectStatement*,
                              const sql::CreateStatement*, const sql::UpsertStatement*, const sql::UpdateStatement*,
                              const sql::RelateStatement*, const sql::DeleteStatement*, const sql::InsertStatement*,
                              const sql::AccessStatement*>;

  // The statement is borrowed; it outlives every document made for it.
  template <class S>
    requires std::is_constructible_v<Target, const S*>
  StatementRef(const S& s) : target_(&s) {}

  StatementKind kind() const { return static_cast<StatementKind>(target_.index()); }
  const Target& target() const { return target_; }
  template <class S>
  const S* get_if() const {
    auto* p = std::get_if<const S*>(&target_);
    return p ? *p : nullptr;
  }

  // Live, Show and Select view records; every later kind edits them.
  bool is_view() const { return kind() <= StatementKind::Select; }
  // The data clause of CREATE, UPSERT, UPDATE and RELATE; INSERT's ON
  // DUPLICATE KEY UPDATE; none for the others.
  const sql::Data* data() const;
  // The WHERE condition of LIVE, SELECT, UPSERT, UPDATE and DELETE.
  const sql::Cond* cond() const;
  // The RETURN clause of the writing statements.
  const sql::Output* output() const;
  // Whether the statement writes the whole record with CONTENT.
  bool is_content() const;

  // "Create(...)": the kind's name and the statement's diagnostic text.
  void debug(base::DebugOut& o) const;
  std::string debug() const;

 private:
  Target target_;
};

// What the statement brings for a record besides the record itself.
struct WorkPlain {};
struct WorkInsert {
  SharedValue data;
};
struct WorkRelate {
  sql::Thing from;
  sql::Thing to;
  SharedValue data;  // nullptr: none
};
using DocumentWork = std::variant<WorkPlain, WorkInsert, WorkRelate>;

// What the iterator hands to the pipeline for one record. The value is the
// record as stored (NONE when it does not exist); the pipeline takes it over.
struct ProcessedRecord {
  struct Plain {
    sql::Value value;
  };
  struct Mergeable {
    sql::Value value;
    SharedValue data;
  };
  struct Relatable {
    sql::Thing from;
    sql::Value value;
    sql::Thing to;
    SharedValue data;  // nullptr: none
  };
  SharedThing rid;
  IterRecord iter_record;
  std::optional<std::string> generate;
  std::variant<Plain, Mergeable, Relatable> source;
  // The statement's condition was already found true on this very record.
  bool cond_holds = false;
};

// One view of the record: read through the shared record while there is
// one; the first change takes a copy of its own. The view's record carries
// the record id, so evaluation reads it without a copy.
class RecordView {
 public:
  RecordView() = default;
  RecordView(std::shared_ptr<const Doc> shared, SharedThing rid, IterRecord iter)
      : shared_(std::move(shared)), rid_(std::move(rid)), iter_(std::move(iter)) {}

  const sql::Value& value() const { return doc().value; }
  // The view as the current document of an evaluation.
  const Doc& doc() const { return shared_ ? *shared_ : owned_; }
  // The value for change: a shared record is copied into the view first.
  sql::Value& value_mut();
  // A shared handle on the value; an owned value moves into a shared record
  // (no copy) that the view keeps reading.
  SharedValue value_shared();
  // Replaces the value, dropping what the view held.
  void set_value(sql::Value v);
  // Empties the view, as a default one.
  void clear();
  // The value, leaving the view empty: moved out of an owned value, or out of
  // the shared record `movable` when this view holds its last handle; copied
  // from any other.
  sql::Value take(const Doc* movable);

  const SharedThing& rid() const { return rid_; }
  const IterRecord& iter_record() const { return iter_; }
  bool is_shared() const { return shared_ != nullptr; }

 private:
  std::shared_ptr<const Doc> shared_;
  Doc owned_;
  SharedThing rid_;
  IterRecord iter_;
};

// Which reduced views Document::reduced rebuilds.
enum class ReduceMode : std::uint8_t { Initial, Current, Both };

class Document {
 public:
  // All four views share `value`; `id` starts as `rid`.
  Document(SharedThing rid, IterRecord iter_record, std::optional<std::string> generate, sql::Value value,
           DocumentWork work, bool retry);
  // The document of a processed record.
  static Document from(ProcessedRecord r, bool retry);

  SharedThing id_ptr;
  DocumentWork work;
  RecordView initial;
  RecordView current;
  RecordView initial_reduced;
  RecordView current_reduced;
  std::optional<std::string> generate;
  bool retry = false;
  // Got past the statement's WHERE check, or took a way that has none. An
  // UPSERT makes its fallback record only when no record did, whatever
  // their output.
  bool matched = false;
  // See ProcessedRecord::cond_holds.
  bool cond_holds = false;
  // The row did not happen (INSERT IGNORE met a stored record): its
  // attempt is undone as a failed one is, though the statement goes on.
  bool discarded = false;

  // Unchanged while `initial` and `current` hold equal values.
  bool changed() const;
  // The record did not exist before the statement.
  bool is_new() const { return initial.value().is_none(); }
  bool is_relation_work() const { return std::holds_alternative<WorkRelate>(work); }

  // The current value as the output that ends the document's run, the views
  // emptied: the record itself when only the views held it, else a copy.
  sql::Value take_current();

  // The record id; `Unreachable` when the document has none.
  Result<SharedThing> id() const;
  Result<sql::Thing> owned_id() const;

  // The table of the record, defined on the spot when missing and the
  // session may edit tables (not in strict mode: `TbNotFound`).
  Result<Shared<sql::DefineTableStatement>> table(const ctx::ContextPtr& ctx, const ctx::Options& opt) const;
  // The lists of the record's table, through the datastore cache when the
  // context carries one. The field list is read at the options' version.
  Result<List<sql::DefineFieldStatement>> table_fields(const ctx::ContextPtr& ctx, const ctx::Options& opt) const;
  Result<List<sql::DefineTableStatement>> table_views(const ctx::ContextPtr& ctx, const ctx::Options& opt) const;
  Result<List<sql::DefineIndexStatement>> table_indexes(const ctx::ContextPtr& ctx, const ctx::Options& opt) const;
  Result<List<sql::DefineEventStatement>> table_events(const ctx::ContextPtr& ctx, const ctx::Options& opt) const;
  Result<List<sql::LiveStatement>> table_lives(const ctx::ContextPtr& ctx, const ctx::Options& opt) const;

 private:
  Document(std::shared_ptr<const Doc> made, SharedThing& rid, IterRecord& iter, std::optional<std::string> gen,
           DocumentWork work, bool retry);
  static std::shared_ptr<const Doc> made_doc(sql::Value value, const SharedThing& rid, const IterRecord& iter);

  // The record the views were made sharing; made mutable, so that it may be
  // moved from once nothing else holds it.
  const Doc* made_ = nullptr;

  // The last answer of table(): each step of a document asks again, and it
  // holds while the same transaction's cache has not been cleared (which
  // every change of a definition does) and the names are the same.
  struct TableSeen {
    std::uint64_t tx_serial = 0;
    std::uint64_t generation = 0;
    std::string ns, db, tb;
    Shared<sql::DefineTableStatement> def;
  };
  mutable std::optional<TableSeen> table_seen_;
};

// A definition that is a view reading from the record's table.
bool is_view_of(const sql::DefineTableStatement* def, const SharedThing& rid);

// Puts `rid` under the record's "id"; a record holds it there already on
// most of a write's steps, and is left as it is when the id there is the
// same one (of a table and a number, text or uuid: kinds equal only when
// written alike).
void set_record_id(sql::Value& record, const sql::Thing& rid);

}  // namespace engine::doc
