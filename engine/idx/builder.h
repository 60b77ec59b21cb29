#pragma once
// Background builds of newly defined indexes. A build indexes the table's
// records in batches while the table keeps taking writes; the changes that
// arrive meanwhile are queued in the store (the !ia and !ip entries of the
// index) and applied afterwards, until the queue is empty.
//
// A queued change belongs to a writer whose transaction may still be open:
// the build never applies a number past the first open one, and reads what
// it applies in a transaction begun after its writers ended, so a change is
// skipped only when its writer ended without committing.
//
// The table's writers are never held for the queue as a whole. The build
// applies it without the queue's lock, a record's changes at a time, and a
// writer that queues while the build applies waits for its share: two
// changes applied for each one queued, so the queue shortens however fast
// they write. Once it is short, the build takes the lock for the rest and
// the close, and the writers index their changes themselves from then on.
//
// A batch or a range whose commit another's write beat runs again, a few
// times with short pauses (base/retry.h), until a stop. A build that still
// fails ends in error, and its index is left aside by the queries and by
// its table's writers until the store is opened again and builds it anew.
// A unique build that meets a value records share goes on, and ends in
// error if the value is still shared at its close; its writers keep it
// from then on, refusing a value while any record holds it.
//
// What a transaction does to the builds (registers one, stops one) is its
// own until it commits: the others go on seeing them as they were, and a
// transaction that does not commit leaves them so.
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
                                            const sql::DefineIndexStatement& ix,
                                            const kvs::Transaction* tx = nullptr) const override;
  // IndexAlreadyBuilding while a build of an equal definition runs; a
  // finished one is replaced once the statement's transaction commits. The
  // task starts then, and the registration goes when it does not.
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
    // The transaction that registered it, until that has ended: only it
    // sees the entry before it commits. Each is alive while it is named
    // here: its end takes it off under the shard's lock.
    const kvs::Transaction* added_by = nullptr;
    // The transactions that stop it and have not ended: none of them sees
    // it, every other one does until one commits.
    std::vector<const kvs::Transaction*> removers;
    bool seen_by(const kvs::Transaction* tx) const;
  };
  struct Shard {
    mutable std::shared_mutex mu;
    std::unordered_map<Names, std::vector<Entry>, NamesHash> map;
  };
  static constexpr std::size_t kShards = 8;

  Shard& shard(const Names& n) const;
  // The build of `def` that `tx` sees.
  std::shared_ptr<Building> find(const Names& n, const std::vector<std::uint8_t>& def,
                                 const kvs::Transaction* tx) const;
  void start(const std::shared_ptr<Building>& b);
  // The end of the transaction that registered `b` and replaced `replaced`.
  void settle_build(const std::shared_ptr<Building>& b, const std::vector<std::shared_ptr<Building>>& replaced,
                    const kvs::Transaction* tx, bool committed);
  // The end of the transaction that stopped `stopped`.
  void settle_stop(const std::vector<std::shared_ptr<Building>>& stopped, const kvs::Transaction* tx,
                   bool committed);
  // Takes `tx` off the removers of the entries of `of`, or, where it
  // committed, those entries out, their builds ended.
  void unmark(const kvs::Transaction* tx, const std::vector<std::shared_ptr<Building>>& of, bool committed);
  void forget(const std::shared_ptr<Building>& b);

  const kvs::TransactionStarter* factory_;
  mutable std::array<Shard, kShards> shards_;
  std::atomic<std::size_t> entries_{0};
  std::atomic<bool> stopped_{false};
  std::shared_ptr<std::atomic<bool>> hold_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<CommitHook> hook_ = std::make_shared<CommitHook>();
};

}  // namespace engine::idx
