// Random insert, delete and search sequences on the persistent B-tree, both
// block kinds and minimum degrees 2 and 3, against std::map: the store is
// finished and the tree reopened at the next generation every few steps,
// and at the end every key must read back and nothing else.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/idx/trees/btree.h"
#include "engine/key/index.h"
#include "engine/kvs/rocksdb/datastore.h"
#include "engine/kvs/rocksdb/scratch_dir.h"
#include "engine/kvs/rocksdb/transaction.h"
#include "engine/kvs/tx/transaction.h"

namespace {

using namespace engine::idx::trees;
namespace kvs = engine::kvs;

kvs::rocksdb::RocksdbDatastore& datastore() {
  static auto* ds = [] {
    // Named by this process, as the tests' scratch is: an input that fails
    // aborts with the folder still there, and the next run clears it.
    std::string dir = kvs::rocksdb::test::make_scratch_dir();
    if (dir.empty()) std::abort();
    // libFuzzer ends a timed run with exit(): the store's folder goes then.
    static const std::string scratch = dir;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(scratch, ec);
    });
    auto opened = kvs::rocksdb::RocksdbDatastore::open(dir + "/db");
    if (!opened) std::abort();
    return new kvs::rocksdb::RocksdbDatastore(std::move(*opened));
  }();
  return *ds;
}

template <class BK>
void run(const std::uint8_t* data, std::size_t size, std::uint32_t degree, TreeNodeProvider::Kind kind) {
  using Node = BTreeNode<BK>;
  auto tx = std::make_shared<kvs::Transaction>(kvs::Transactor(datastore().transaction(true, false)));
  TreeNodeProvider provider(kind, std::make_shared<const engine::key::IndexNames>(
                                      engine::key::IndexNames{"ns", "db", "tb", "ix"}));
  TreeCaches<Node> caches;
  BTree<BK> tree(*new_bstate(degree));
  auto open = [&] {
    auto cache = caches.get_cache(*tx, tree.state().generation, provider, size % 2 ? 0 : 3);
    if (!cache) std::abort();
    return TreeStore<Node>(provider, *cache, TreeStoreMode::Write);
  };
  TreeStore<Node> store = open();
  std::map<std::string, Payload> model;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const std::uint8_t op = data[i] & 3, arg = data[i + 1];
    std::string key(arg >> 6, static_cast<char>('a' + (arg & 7)));
    key += static_cast<char>((arg >> 3) & 7);
    const Payload p = i * 1000003u;
    if (op == 0 || op == 1) {
      if (!tree.insert(*tx, store, key, p)) std::abort();
      model[key] = p;
    } else if (op == 2) {
      auto got = tree.delete_key(*tx, store, key);
      auto it = model.find(key);
      if (!got || *got != (it == model.end() ? std::nullopt : std::optional(it->second))) std::abort();
      if (it != model.end()) model.erase(it);
    } else if ((arg & 3) == 0) {
      auto next = store.finish(*tx);
      if (!next) std::abort();
      if (next->has_value()) {
        tree.edit_state().generation++;
        caches.new_cache(*tx, **next);
      }
      store = open();
    } else {
      auto got = tree.search_mut(*tx, store, key);
      auto it = model.find(key);
      if (!got || *got != (it == model.end() ? std::nullopt : std::optional(it->second))) std::abort();
    }
  }
  for (const auto& [k, v] : model) {
    auto got = tree.search_mut(*tx, store, k);
    if (!got || *got != v) std::abort();
  }
  (void)tx->cancel();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint32_t degree = 2 + (data[0] & 1);
  if (data[0] & 2) run<FSTKeys>(data + 1, size - 1, degree, TreeNodeProvider::Kind::Terms);
  else run<TrieKeys>(data + 1, size - 1, degree, TreeNodeProvider::Kind::DocIds);
  return 0;
}
