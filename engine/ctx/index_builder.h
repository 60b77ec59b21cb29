#pragma once
// The concurrent index builder a query context may carry: what statements,
// index maintenance, the planner and INFO FOR INDEX ask of it. The builder
// itself lives with the indexes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ctx/context.h"
#include "engine/ctx/options.h"
#include "engine/err/error.h"
#include "engine/sql/value.h"

namespace engine::sql {
struct DefineIndexStatement;
}

namespace engine::ctx {

struct BuildingStatus {
  enum class Phase : std::uint8_t { Started, Initial, Updates, Built, Error };
  Phase phase = Phase::Started;
  std::uint64_t count = 0;  // Initial and Updates
  std::string error;        // Error: the failure's message

  // { count?, error?, status }: the count of the two counting phases, the
  // message of a failed build, and the phase's word.
  sql::Value to_value() const;
};

// Enqueued: the build applies the change. Ignored: the caller applies it.
// LeftAside: nobody does; the index's build failed, and it is left out of
// its table's writes until it is built again (REBUILD, the store's next
// opening), as the queries leave it out.
enum class ConsumeResult : std::uint8_t { Enqueued, Ignored, LeftAside };

struct IndexBuilder {
  virtual ~IndexBuilder() = default;
  // A copy of the build's status, taken under the build's own lock; nullopt
  // when no build of `ix` is registered. As `tx` sees the builds: with the
  // ones it registered and without the ones it stops, until it ends; null:
  // as committed.
  virtual std::optional<BuildingStatus> status(std::string_view ns, std::string_view db,
                                               const sql::DefineIndexStatement& ix,
                                               const kvs::Transaction* tx = nullptr) const = 0;
  // Registers a build of `ix` (its stored form) and starts it once the
  // statement's transaction commits; nothing of it is another
  // transaction's until then.
  virtual Result<void> build(const ContextPtr&, const Options&, const sql::DefineIndexStatement&) {
    return fail(err::unreachable("No Index Builder"));
  }
  // Queues one record's change of `ix` while a build of it has not caught
  // up (the lists are taken); Ignored leaves them for the caller to apply.
  virtual Result<ConsumeResult> consume(const ContextPtr&, const Options&, const sql::DefineIndexStatement&,
                                        std::optional<std::vector<sql::Value>>&,
                                        std::optional<std::vector<sql::Value>>&, const sql::Thing&) {
    return ConsumeResult::Ignored;
  }
  // Stops the builds of the named index (an empty name: of every index of
  // the table, database or namespace) for `tx`: a running one pauses at
  // once, and the call waits for that. When `tx` commits they end and are
  // forgotten, and what a stopped build wrote after `tx` began is removed
  // too, for every index that is no longer defined; when it does not, each
  // goes on as it was. Meanwhile the other transactions see them as they
  // were.
  virtual void cancel(kvs::Transaction*, std::string_view /*ns*/, std::string_view /*db*/, std::string_view /*tb*/,
                      std::string_view /*ix*/) {}
};

}  // namespace engine::ctx
