#pragma once
// A datastore of a test driver's own: fresh, in a scratch directory that
// goes with it, with an empty temporary directory inside for what its
// queries spill, its storage version checked and the node joined as a
// server starts it, with a worker pool of its own size; and the session the driver's queries run in, in the
// namespace and database "test".
#include <memory>
#include <string>
#include <vector>

#include "engine/dbs/rows.h"
#include "engine/ds/datastore.h"

namespace scratch_store {

class Store {
 public:
  // The threads of its worker pool.
  static constexpr std::size_t kWorkers = 4;
  // Null, with `problem` set, when it cannot be made.
  static std::unique_ptr<Store> open(std::string& problem);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  engine::ds::Datastore& ds() { return *ds_; }
  const std::string& tmp() const { return tmp_; }
  engine::ctx::Session& session() { return session_; }

  // The query in the driver's session, as Datastore::process answers it.
  engine::Result<std::vector<engine::dbs::StatementResponse>> process(
      engine::sql::Query q, const engine::ctx::Variables* vars,
      const engine::dbs::StreamedStatement* streamed = nullptr);

 private:
  explicit Store(std::string dir) : dir_(dir), tmp_(dir + "/tmp") {}
  std::string dir_;
  std::string tmp_;
  std::unique_ptr<engine::ds::Datastore> ds_;
  engine::ctx::Session session_;
};

}  // namespace scratch_store
