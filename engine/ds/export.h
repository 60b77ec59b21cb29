#pragma once
// A database written as a query-language script, one line at a time into a
// channel of byte chunks: "OPTION IMPORT", the database's definitions, then
// each table's definitions and its records as INSERT statements. Every
// chunk is one line (a comment, a blank, a definition with its ";", or a
// data statement) followed by a line feed.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/channel.h"
#include "engine/err/error.h"

namespace engine::kvs {
class Transaction;
struct VersionedEntry;
}  // namespace engine::kvs
namespace engine::sql {
class Value;
struct Id;
}  // namespace engine::sql

namespace engine::ds {

struct ExportTables {
  struct All {};
  struct Nothing {};
  // Names compared byte for byte.
  struct Listed {
    std::vector<std::string> names;
  };
  std::variant<All, Nothing, Listed> v;
};

struct ExportConfig {
  bool users = true;
  bool accesses = true;
  bool params = true;
  bool functions = true;
  bool analyzers = true;
  ExportTables tables;
  // Every stored version of each record instead of the current records.
  bool versions = false;
  bool records = true;
};

using ExportChunk = std::vector<std::uint8_t>;
using ExportSender = base::channel::Sender<ExportChunk>;
using ExportReceiver = base::channel::Receiver<ExportChunk>;

// The OPTION section and the database-level sections the configuration
// selects. Channel ("sending into a closed channel") once the receiver is
// gone; the first read error otherwise. What was sent stays sent.
Result<void> export_definitions(kvs::Transaction& tx, const ExportConfig& config, const ExportSender& out,
                                std::string_view ns, std::string_view db);
// Each selected table's structure block and, with `records`, its data.
Result<void> export_table_sections(kvs::Transaction& tx, const ExportConfig& config, const ExportSender& out,
                                   std::string_view ns, std::string_view db);

// What one stored record becomes in the script. Without a version a plain
// record's text goes to `records`, a relation's to `relations`, and the
// result is empty; with one the result is the record's statement line (a
// relation's line goes to `relations`). `value` is NONE for an entry stored
// without bytes.
std::string render_record_entry(std::string_view tb, const sql::Id& id, const sql::Value& value,
                                std::vector<std::string>& relations, std::vector<std::string>& records,
                                std::optional<bool> tombstone, std::optional<std::uint64_t> version);

// The lines of one versioned batch: groups of at most `batch_size` entries
// between "BEGIN;" and "COMMIT;", then the relation records' group.
Result<void> write_versioned_batch(const ExportSender& out, std::span<const kvs::VersionedEntry> entries,
                                   std::uint32_t batch_size);

// "2024-01-01T00:00:00.001500Z": a version's nanoseconds since the Unix
// epoch, as the VERSION clause of an exported line writes them.
std::string version_text(std::int64_t nanos);

// The export of one database from the snapshot its transaction was begun
// at; run once. The transaction is released and the sender dropped when
// the run ends (or the job is dropped unrun).
class ExportJob {
 public:
  ExportJob(std::shared_ptr<kvs::Transaction> tx, std::string ns, std::string db, ExportConfig config,
            ExportSender out);
  ExportJob(ExportJob&&) noexcept;
  ExportJob& operator=(ExportJob&&) noexcept;
  ~ExportJob();

  Result<void> run();

 private:
  std::shared_ptr<kvs::Transaction> tx_;
  std::string ns_;
  std::string db_;
  ExportConfig config_;
  std::optional<ExportSender> out_;
};

}  // namespace engine::ds
