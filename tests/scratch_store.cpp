/*
 * Sets up a datastore step by step, reporting a failed step through a null result and a message,
 * then passes each query to it under one shared session. Destruction stops the datastore and
 * deletes its files.
 */
#include "tests/scratch_store.h"

#include <filesystem>
#include <system_error>

#include "engine/dbs/executor.h"
#include "engine/kvs/rocksdb/scratch_dir.h"

namespace scratch_store {

std::unique_ptr<Store> Store::open(std::string& problem) {
  const std::string dir = engine::kvs::rocksdb::test::make_scratch_dir();
  if (dir.empty()) {
    problem = "cannot make a temporary directory";
    return nullptr;
  }
  // Owns the directory before the datastore opens, so each failure return below runs the
  // destructor, which removes it.
  auto s = std::unique_ptr<Store>(new Store(dir));
  auto ds = engine::ds::Datastore::open(dir + "/db");
  if (!ds) {
    problem = ds.error().message();
    return nullptr;
  }
  s->ds_ = std::move(*ds);
  // The pool's statements meet each other as on a machine of several
  // processors, whatever this one has.
  s->ds_->set_workers(kWorkers);
  s->session_.ns = "test";
  s->session_.db = "test";
  std::filesystem::create_directory(s->tmp_);
  s->ds_->set_temporary_directory(std::make_shared<const std::filesystem::path>(s->tmp_));
  // The version check comes first; if it fails, the node never joins.
  for (auto step : {&engine::ds::Datastore::check_storage_version, &engine::ds::Datastore::join_cluster}) {
    if (auto r = (s->ds_.get()->*step)(); !r) {
      problem = r.error().message();
      return nullptr;
    }
  }
  return s;
}

engine::Result<std::vector<engine::dbs::StatementResponse>> Store::process(
    engine::sql::Query q, const engine::ctx::Variables* vars, const engine::dbs::StreamedStatement* streamed) {
  return ds_->process(std::move(q), session_, vars, streamed);
}

Store::~Store() {
  // Null when opening the datastore failed.
  if (ds_) (void)ds_->stop();
  // Destroyed before its directory is removed from under it.
  ds_.reset();
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing from the destructor.
  std::filesystem::remove_all(dir_, ec);
}

}  // namespace scratch_store
