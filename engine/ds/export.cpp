/*
 * Turns one database, read through a single transaction, into script lines and pushes them into a
 * channel. ExportJob::run drives it: export_definitions writes the OPTION section and the
 * database-level sections, then export_table_sections walks the tables, writing for each selected
 * one its structure and then its records in batches. Text reaches the channel through send_line,
 * so a closed receiver surfaces there as an error that TRY carries up to run. What a record looks
 * like is decided in render_record_entry, which the plain and the versioned path share.
 */
#include "engine/ds/export.h"

#include <algorithm>
#include <utility>

#include "engine/cnf/settings.h"
#include "engine/key/thing.h"
#include "engine/kvs/api.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/rev/stored.h"
#include "engine/sql/fmt.h"
#include "engine/sql/fmt_statement.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/statement/statement.h"
#include "engine/sql/value.h"
#include "engine/sql/value_ops.h"

namespace engine::ds {

namespace {

using sql::Value;

constexpr std::string_view kRule = "-- ------------------------------";

// One line, sent before the next is formatted; the send waits for room.
Result<void> send_line(const ExportSender& out, std::string_view line) {
  ExportChunk chunk(line.begin(), line.end());
  chunk.push_back('\n');
  if (!out.send(std::move(chunk))) return fail(err::Channel(std::string("sending into a closed channel")));
  return {};
}

// Four chunks: rule, title, rule, blank line. The title is written as is, so a table name in it
// has to pass through ident first.
Result<void> header(const ExportSender& out, std::string_view title) {
  TRY(send_line(out, kRule));
  TRY(send_line(out, std::string("-- ") + std::string(title)));
  TRY(send_line(out, kRule));
  return send_line(out, "");
}

// The DEFINE text of one stored definition, as the statement renderer
// writes it, with its ";".
template <class Wrap, class Def>
std::string definition(const Def& d) {
  // Wrap is the DefineStatement alternative that holds a Def; the definition is copied into a
  // whole statement because that is what the renderer takes.
  sql::DefineStatement s{Wrap{d}};
  return sql::to_string(s) + ";";
}

// Nothing at all for an empty list.
template <class Wrap, class List>
Result<void> section(const ExportSender& out, std::string_view title, const List& items) {
  if (items->empty()) return {};
  TRY(header(out, title));
  for (const auto& item : *items) TRY(send_line(out, definition<Wrap>(item)));
  return send_line(out, "");
}

// Quotes a name where the language needs it: a table called select appears between backticks in
// the titles.
std::string ident(std::string_view name) {
  std::string s;
  sql::Out o(s);
  sql::fmt_ident(o, name);
  return s;
}

std::string text_of(const Value& v) {
  std::string s;
  sql::Out o(s);
  sql::fmt(o, v);
  return s;
}

// All three must hold: the marker is the boolean true, and both in and out are record ids. A
// marker of 1, or an out of 'x', leaves a plain record, which is written with INSERT instead of
// INSERT RELATION.
bool is_relation(const Value& v) {
  auto field = [&](const char* name) {
    const sql::Part part{sql::Part::Field{std::string(name)}};
    return sql::value_ops::pick(v, std::span<const sql::Part>(&part, 1));
  };
  const Value marker = field("__");
  const bool* flag = marker.get_if<bool>();
  return flag && *flag && field("in").is_thing() && field("out").is_thing();
}

// The order is table, fields, indexes, events. The blank line after a group is sent even when the
// group is empty, so a bare table has four blank lines after its definition.
Result<void> write_structure(kvs::Transaction& tx, const ExportSender& out, std::string_view ns, std::string_view db,
                             const sql::DefineTableStatement& tb) {
  TRY(header(out, "TABLE: " + ident(tb.name)));
  TRY(send_line(out, definition<sql::DefineStatement::Table>(tb)));
  TRY(send_line(out, ""));
  auto fields = TRY(tx.all_tb_fields(ns, db, tb.name));
  for (const auto& f : *fields) {
    // DEFINE FIELD of a collection writes its element definitions too, so
    // on import those already exist when their own line comes: written as
    // OVERWRITE, they take the exported form instead of failing the import.
    const bool element = std::ranges::any_of(f.name.parts, [](const sql::Part& p) {
      return std::holds_alternative<sql::Part::All>(p.v);
    });
    if (!element) {
      TRY(send_line(out, definition<sql::DefineStatement::Field>(f)));
      continue;
    }
    // Changes a copy, so the list read from the transaction stays as stored and just the exported
    // text gains OVERWRITE. A field tags[*] comes this way; tags itself does not.
    sql::DefineFieldStatement over = f;
    over.overwrite = true;
    TRY(send_line(out, definition<sql::DefineStatement::Field>(over)));
  }
  TRY(send_line(out, ""));
  auto indexes = TRY(tx.all_tb_indexes(ns, db, tb.name));
  for (const auto& i : *indexes) TRY(send_line(out, definition<sql::DefineStatement::Index>(i)));
  TRY(send_line(out, ""));
  auto events = TRY(tx.all_tb_events(ns, db, tb.name));
  for (const auto& e : *events) TRY(send_line(out, definition<sql::DefineStatement::Event>(e)));
  return send_line(out, "");
}

// A key or value under the table's record range that does not read ends the
// export: the script would otherwise lose the record without a word.
Result<key::thing::Thing> record_key(const kvs::Key& k) {
  auto t = key::thing::decode(k);
  if (!t) return fail(err::Internal("a record key of the export does not read: " + t.error().message()));
  return t;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string s;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) s += ", ";
    s += texts[i];
  }
  return s;
}

// Splits the batch into two lists and sends at most two lines, plain records before relations. A
// list that stays empty sends no statement.
Result<void> write_regular_batch(const ExportSender& out, const kvs::Batch& batch, std::uint32_t size) {
  std::vector<std::string> records, relations;
  records.reserve(size);
  relations.reserve(size);
  for (const auto& [k, v] : batch.values) {
    const key::thing::Thing key = TRY(record_key(k));
    auto value = rev::from_stored_value<Value>(v);
    if (!value) return fail(err::Internal("a record of the export does not read: " + value.error().message()));
    // With neither tombstone nor version the text lands in one of the two lists and the returned
    // string is empty, so it can be ignored.
    render_record_entry(key.tb, key.id, *value, relations, records, std::nullopt, std::nullopt);
  }
  if (!records.empty()) TRY(send_line(out, "INSERT [ " + joined(records) + " ];"));
  if (!relations.empty()) TRY(send_line(out, "INSERT RELATION [ " + joined(relations) + " ];"));
  return {};
}

// This engine's stores keep no record versions: a back end that does not
// refuse the read itself still gives none.
Result<std::vector<kvs::VersionedEntry>> versioned_batch(kvs::Transaction& tx, const kvs::Range& range,
                                                         std::uint32_t size, std::optional<kvs::Range>& next) {
  // Either the transaction refuses and TRY passes its error on, or the read succeeds and the
  // refusal is made below. An export with versions therefore stops right after the first table's
  // data header.
  TRY(tx.batch_versions(range, size));
  next.reset();
  return fail(err::UnsupportedVersionedQueries());
}

Result<void> write_data(kvs::Transaction& tx, const ExportConfig& config, const ExportSender& out,
                        std::string_view ns, std::string_view db, std::string_view tb) {
  TRY(header(out, "TABLE DATA: " + ident(tb)));
  // The setting is read when the first table's data is written and then kept for the life of the
  // process.
  static const std::uint32_t size = cnf::EXPORT_BATCH_SIZE.get();
  // A batch of nothing would never move on.
  const std::uint32_t batch_size = std::max<std::uint32_t>(size, 1);
  // Starts as the table's whole record range; each round replaces it with the rest the batch
  // reports. No rest ends the loop, and so does an empty batch, so a table without records gets
  // its header and the closing blank line alone.
  std::optional<kvs::Range> pending = kvs::Range{TRY(key::thing::prefix(ns, db, tb)), TRY(key::thing::suffix(ns, db, tb))};
  while (pending) {
    if (config.versions) {
      std::optional<kvs::Range> next;
      auto entries = TRY(versioned_batch(tx, *pending, batch_size, next));
      if (entries.empty()) break;
      TRY(write_versioned_batch(out, entries, batch_size));
      pending = std::move(next);
    } else {
      kvs::Batch batch = TRY(tx.batch(*pending, batch_size, true));
      if (batch.values.empty()) break;
      TRY(write_regular_batch(out, batch, batch_size));
      pending = std::move(batch.next);
    }
  }
  return send_line(out, "");
}

// Filters tables that exist, so a listed name without a table has no effect and gives no error.
// The last return answers for Nothing.
bool selected(const ExportTables& t, std::string_view name) {
  if (std::holds_alternative<ExportTables::All>(t.v)) return true;
  if (const auto* l = std::get_if<ExportTables::Listed>(&t.v))
    return std::find(l->names.begin(), l->names.end(), name) != l->names.end();
  return false;
}

// Keeps the last two decimal digits, with a leading zero where needed: 7 gives 07, 31 gives 31.
std::string two(unsigned v) { return std::string{char('0' + v / 10 % 10), char('0' + v % 10)}; }

}  // namespace

Result<void> export_definitions(kvs::Transaction& tx, const ExportConfig& config, const ExportSender& out,
                                std::string_view ns, std::string_view db) {
  // Four chunks from the header, then OPTION IMPORT and a blank: six chunks that go out whatever
  // the configuration selects.
  TRY(header(out, "OPTION"));
  TRY(send_line(out, "OPTION IMPORT;"));
  TRY(send_line(out, ""));
  // A list is read from the transaction only if its flag is set. The order of the sections is
  // fixed by these calls.
  if (config.users) TRY(section<sql::DefineStatement::User>(out, "USERS", TRY(tx.all_db_users(ns, db))));
  if (config.accesses)
    TRY(section<sql::DefineStatement::Access>(out, "ACCESSES", TRY(tx.all_db_accesses(ns, db))));
  if (config.params) TRY(section<sql::DefineStatement::Param>(out, "PARAMS", TRY(tx.all_db_params(ns, db))));
  if (config.functions)
    TRY(section<sql::DefineStatement::Function>(out, "FUNCTIONS", TRY(tx.all_db_functions(ns, db))));
  if (config.analyzers)
    TRY(section<sql::DefineStatement::Analyzer>(out, "ANALYZERS", TRY(tx.all_db_analyzers(ns, db))));
  return {};
}

Result<void> export_table_sections(kvs::Transaction& tx, const ExportConfig& config, const ExportSender& out,
                                   std::string_view ns, std::string_view db) {
  if (std::holds_alternative<ExportTables::Nothing>(config.tables.v)) return {};
  auto tables = TRY(tx.all_tb(ns, db));
  for (const sql::DefineTableStatement& tb : *tables) {
    if (!selected(config.tables, tb.name)) continue;
    TRY(write_structure(tx, out, ns, db, tb));
    if (config.records) TRY(write_data(tx, config, out, ns, db, tb.name));
  }
  return {};
}

std::string render_record_entry(std::string_view tb, const sql::Id& id, const Value& value,
                                std::vector<std::string>& relations, std::vector<std::string>& records,
                                std::optional<bool> tombstone, std::optional<std::uint64_t> version) {
  // Tested before the tombstone, so a relation's line is queued in its list and never returned. An
  // entry without stored bytes has a NONE value and fails this test, so a deleted relation ends in
  // the DELETE below.
  if (is_relation(value)) {
    if (version)
      relations.push_back("INSERT RELATION " + text_of(value) + " VERSION d'" +
                          version_text(static_cast<std::int64_t>(*version)) + "';");
    else
      relations.push_back(text_of(value));
    return {};
  }
  if (!tombstone) {
    records.push_back(text_of(value));
    return {};
  }
  if (*tombstone) {
    std::string s = "DELETE " + std::string(tb) + ":";
    // The writer appends to s, so the id follows the prefix: table t and id 1 give "DELETE t:1;".
    sql::Out o(s);
    sql::fmt(o, id);
    return s + ";";
  }
  return "INSERT " + text_of(value) + " VERSION d'" +
         version_text(static_cast<std::int64_t>(version ? *version : 0)) + "';";
}

Result<void> write_versioned_batch(const ExportSender& out, std::span<const kvs::VersionedEntry> entries,
                                   std::uint32_t batch_size) {
  // The scratch list fills the records parameter of render_record_entry; it stays empty because
  // each call here passes a tombstone flag.
  std::vector<std::string> relations, scratch;
  relations.reserve(batch_size);
  // Counts entries, not lines: relations advance it although their lines are held back. Two
  // relations with a batch size of 10 give BEGIN; and COMMIT; with nothing between, then the
  // relations' own group.
  std::uint64_t counter = 0;
  for (const kvs::VersionedEntry& e : entries) {
    // Groups break at multiples of batch_size, which must not be 0; write_data raises it to at
    // least 1. Three entries with size 2: BEGIN at 0, COMMIT at 2, BEGIN at 2, and the last COMMIT
    // comes from the check after the loop.
    if (counter % batch_size == 0) TRY(send_line(out, "BEGIN;"));
    const key::thing::Thing key = TRY(record_key(e.key));
    Value value;
    if (!e.val.empty()) {
      auto v = rev::from_stored_value<Value>(e.val);
      if (!v) return fail(err::Internal("a record of the export does not read: " + v.error().message()));
      value = std::move(*v);
    }
    std::string line = render_record_entry(key.tb, key.id, value, relations, scratch, e.deleted, e.version);
    if (!line.empty()) TRY(send_line(out, line));
    ++counter;
    if (counter % batch_size == 0) TRY(send_line(out, "COMMIT;"));
  }
  if (counter % batch_size != 0) TRY(send_line(out, "COMMIT;"));
  // This group is not split by batch_size, and it follows the plain records of the same call.
  if (!relations.empty()) {
    TRY(send_line(out, "BEGIN;"));
    for (const std::string& r : relations) TRY(send_line(out, r));
    TRY(send_line(out, "COMMIT;"));
  }
  return {};
}

std::string version_text(std::int64_t nanos) {
  constexpr std::int64_t kPerSecond = 1'000'000'000, kPerDay = 86'400;
  // Division truncates toward zero, so a time before the epoch leaves a negative remainder.
  // Borrowing one second here, and one day below, makes it a floor. For -1, secs 0 and frac -1
  // become -1 and 999999999, then day -1 and second 86399: 1969-12-31T23:59:59.999999999Z.
  std::int64_t secs = nanos / kPerSecond, frac = nanos % kPerSecond;
  if (frac < 0) {
    frac += kPerSecond;
    --secs;
  }
  std::int64_t days = secs / kPerDay, rest = secs % kPerDay;
  if (rest < 0) {
    rest += kPerDay;
    --days;
  }
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  const std::int64_t z = days + 719468;
  // Years are counted from 1 March, which puts the leap day at a year's end and lets one formula
  // give the months. An era is 400 years, 146097 days. Day 0 gives z 719468, era 4, doe 135080,
  // yoe 369, doy 306 and mp 10, hence day 1 of month 1.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const unsigned day = unsigned(doy - (153 * mp + 2) / 5 + 1);
  const unsigned month = unsigned(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the March-based year before, hence the added one: 369 + 4 * 400
  // + 1 = 1970.
  const std::int64_t year = yoe + era * 400 + (month <= 2);
  std::string s = std::to_string(year);
  s.insert(0, s.size() < 4 ? 4 - s.size() : 0, '0');
  s += "-" + two(month) + "-" + two(day) + "T" + two(unsigned(rest / 3600)) + ":" + two(unsigned(rest / 60 % 60)) +
       ":" + two(unsigned(rest % 60));
  if (frac != 0) {
    // Padded to nine digits before the cut, or leading zeros would be lost: 1500000 becomes
    // 001500000, divides by 1000 but not by 1000000, and is written as .001500. A whole second
    // gets no fraction.
    std::string digits = std::to_string(frac);
    digits.insert(0, 9 - digits.size(), '0');
    if (frac % 1'000'000 == 0) digits.resize(3);
    else if (frac % 1'000 == 0) digits.resize(6);
    s += "." + digits;
  }
  return s + "Z";
}

ExportJob::ExportJob(std::shared_ptr<kvs::Transaction> tx, std::string ns, std::string db, ExportConfig config,
                     ExportSender out)
    : tx_(std::move(tx)), ns_(std::move(ns)), db_(std::move(db)), config_(std::move(config)), out_(std::move(out)) {}
// A moved-from job has a null tx_, so its destructor cancels nothing and its run is refused.
ExportJob::ExportJob(ExportJob&&) noexcept = default;
ExportJob& ExportJob::operator=(ExportJob&&) noexcept = default;
ExportJob::~ExportJob() {
  // Still set only when the job was not run; run resets it, so the transaction is not cancelled a
  // second time.
  if (tx_) (void)tx_->cancel();
}

Result<void> ExportJob::run() {
  if (!tx_ || !out_) return fail(err::Unreachable("engine/ds/export: the export job has run already"));
  // The tables are skipped once the definitions fail, but the release below is reached either way.
  // The receiver thus sees an ordinary end of stream after an error too; the outcome is in the
  // returned result alone.
  Result<void> r = export_definitions(*tx_, config_, *out_, ns_, db_);
  if (r) r = export_table_sections(*tx_, config_, *out_, ns_, db_);
  // Only read: released without a commit; the receiver sees the end once
  // this sender is gone.
  (void)tx_->cancel();
  tx_.reset();
  out_.reset();
  return r;
}

}  // namespace engine::ds
