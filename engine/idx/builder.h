#pragma once
// Background builds of newly defined indexes. A build indexes the table's
// records in batches while the table keeps taking writes; the changes that
// arrive meanwhile are queued in the store (the !ia and !ip entries of the
// index) and applied afterwards, until the queue is empty.
//
// A queued change belongs to a writer whose transaction may still be open:
// the build never applies a number past the first open one, and reads each
// range in a transaction begun after its writers ended, so a change is
// skipped only when its writer ended without committing.
//
// A batch or a range whose commit another's write beat runs again, a few
// times with short pauses (base/retry.h), until a stop; a build that still
// fails ends in error, and its index is left aside by the queries until the
// store is opened again and builds it anew.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/ctx/index_builder.h"
#include "engine/kvs/starter.h"

namespace engine::idx {

class IndexBuilder final : public ctx::IndexBuilder, public std::enable_shared_from_this<IndexBuilder> {
 public:
  // `factory` begins the builds' transactions and outlives the builder.
  explicit IndexBuilder(const kvs::TransactionStarter& factory);
  ~IndexBuilder() override;

  std::optional<ctx::BuildingStatus> status(std::string_view ns, std::string_view db,
                                            const sql::DefineIndexStatement& ix) const override;
  // IndexAlreadyBuilding while a build of an equal definition runs; a
  // finished one is replaced. The task starts when the statement's
  // transaction commits, and the registration goes when it does not.
  Result<void> build(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                     const sql::DefineIndexStatement& ix) override;
  Result<ctx::ConsumeResult> consume(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                     const sql::DefineIndexStatement& ix,
                                     std::optional<std::vector<sql::Value>>& old_values,
                                     std::optional<std::vector<sql::Value>>& new_values,
                                     const sql::Thing& rid) override;
  void cancel(kvs::Transaction* tx, std::string_view ns, std::string_view db, std::string_view tb,
              std::string_view ix) override;
  // Stops every build and waits for it; later builds fail.
  void stop();
  // While held, builds wait at the start of their update phase: tests queue
  // changes at a known point of a build this way.
  void hold_updates(bool on);
  // Called on the build's thread before each commit of a batch or a range
  // (an empty one: none): tests make a writer beat a try this way.
  void before_commit(std::function<void()> hook);

  struct Building;
  struct CommitHook {
    std::mutex mu;
    std::function<void()> before_commit;
  };

 private:
  struct Names {
    std::string ns, db, tb, ix;
    friend bool operator==(const Names&, const Names&) = default;
  };
  struct NamesHash {
    std::size_t operator()(const Names& n) const;
  };
  struct Entry {
    std::vector<std::uint8_t> definition;  // the stored form: equal forms, equal definitions
    std::shared_ptr<Building> building;
  };
  struct Shard {
    mutable std::shared_mutex mu;
    std::unordered_map<Names, std::vector<Entry>, NamesHash> map;
  };
  static constexpr std::size_t kShards = 8;

  Shard& shard(const Names& n) const;
  std::shared_ptr<Building> find(const Names& n, const std::vector<std::uint8_t>& def) const;
  void start(const std::shared_ptr<Building>& b);
  // Builds again, from nothing, the indexes of stopped builds whose
  // stopping statement did not commit: still defined alike and marked.
  void restart(const std::vector<std::shared_ptr<Building>>& stopped, const kvs::Transaction* ending);
  void forget(const std::shared_ptr<Building>& b);

  const kvs::TransactionStarter* factory_;
  mutable std::array<Shard, kShards> shards_;
  std::atomic<std::size_t> entries_{0};
  std::atomic<bool> stopped_{false};
  std::shared_ptr<std::atomic<bool>> hold_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<CommitHook> hook_ = std::make_shared<CommitHook>();
};

}  // namespace engine::idx
