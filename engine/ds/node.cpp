// This node's record in the node table, and the tidying of other nodes'.
#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/cnf/settings.h"
#include "engine/ds/datastore.h"
#include "engine/key/catalogue.h"
#include "engine/key/change.h"
#include "engine/kvs/live/live.h"
#include "engine/kvs/node/node.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/rev/stored.h"
#include "engine/sql/statement/define.h"

namespace engine::ds {

using base::uuid::Uuid;
using kvs::LockType;
using kvs::Node;
using kvs::Timestamp;
using kvs::TransactionType;

namespace {

using kvs::abandon;

// Writes and commits, or cancels and gives the first error back.
Result<void> finish(kvs::Transaction& tx, Result<void> wrote) {
  // The caller makes its last write while building the argument, so by the time this runs the
  // write is already staged in tx or has failed. A failed commit goes through abandon just like a
  // failed write, so the caller gets the commit's error back and has nothing left to close.
  if (!wrote) return abandon(tx, std::move(wrote.error()));
  if (auto c = tx.commit(); !c) return abandon(tx, std::move(c.error()));
  return {};
}

// The two ids of a node-side live-query key: / $ NODE16 ! l q LQ16. The
// key's own encoder is the judge of the layout.
struct NodeLive {
  Uuid node;
  Uuid lq;
};
Result<NodeLive> decode_node_live(const kvs::Key& k) {
  // That makes 37 bytes: two of prefix, the node's id at offsets 2 to 17, three of separator at 18
  // to 20, and the live query's id at 21 to 36.
  constexpr std::size_t kSize = 2 + 16 + 3 + 16;
  auto refused = [&] {
    return fail(err::Decode(err::component_error("not a live query of a node: " + std::to_string(k.size()) +
                                                 " bytes")));
  };
  // The length has to be settled first, since the copies below read up to offset 36 without
  // looking at the key's end.
  if (k.size() != kSize) return refused();
  base::uuid::Bytes16 node{}, lq{};
  std::copy_n(k.begin() + 2, 16, node.begin());
  std::copy_n(k.begin() + 21, 16, lq.begin());
  NodeLive out{Uuid(node), Uuid(lq)};
  // The copies ignore the prefix and separator bytes. Encoding the two ids again and comparing the
  // whole key catches a key of the right length but of another kind.
  if (key::node::lq::encode(out.node, out.lq) != k) return refused();
  return out;
}

// A new stamp for the live queries of a table, so that the datastore cache
// stops handing out the list it held. A table that is gone needs none.
Result<void> restamp_lives(kvs::Transaction& tx, const std::string& ns, const std::string& db,
                           const std::string& tb) {
  auto def = tx.get_tb(ns, db, tb);
  if (!def) {
    if (def.error().is(err::Kind::TbNotFound)) return {};
    return fail(std::move(def.error()));
  }
  // The change is made on a copy, so the definition that get_tb handed out stays as it was for
  // whoever else holds it.
  sql::DefineTableStatement changed = **def;
  changed.cache_lives_ts = Uuid::new_v7();
  TRY(tx.set(key::database::tb::encode(ns, db, tb), changed));
  // Definitions read earlier in this transaction may still carry the old stamp, so they are
  // dropped and a later get_tb reads the one just set.
  tx.cache().clear();
  return {};
}

}  // namespace

Result<void> Datastore::register_node(const Uuid& id) const {
  auto tx = TRY(transaction(TransactionType::Write, LockType::Optimistic));
  Node n{id, Timestamp{current_time()}, false};
  // Unlike the heartbeat's replace, put refuses a key that exists. A second registration of the
  // same id therefore ends in ClAlreadyExists and leaves the first record alone.
  if (auto w = tx->put(key::root::nd::encode(id), n); !w) {
    if (w.error().is(err::Kind::TxKeyAlreadyExists)) return abandon(*tx, err::ClAlreadyExists(id.to_string()));
    return abandon(*tx, std::move(w.error()));
  }
  return finish(*tx, {});
}

Result<void> Datastore::refresh_node_heartbeat() const {
  auto tx = TRY(transaction(TransactionType::Write, LockType::Optimistic));
  // The record is built afresh with archived false, so a heartbeat also brings back a node that
  // was marked archived in the meantime. The check in purge_archived_nodes relies on this.
  Node n{id_, Timestamp{current_time()}, false};
  return finish(*tx, tx->replace(key::root::nd::encode(id_), n));
}

Result<void> Datastore::expire_stale_nodes() const {
  auto rtx = TRY(transaction(TransactionType::Read, LockType::Optimistic));
  auto nodes = rtx->all_nodes();
  if (!nodes) return abandon(*rtx, std::move(nodes.error()));
  std::uint64_t now = current_time();
  TRY(rtx->cancel());
  // Times are unsigned, so now is compared with the expiry span before the subtraction; a smaller
  // now would wrap round and make nearly every node look stale. The limit itself is still alive:
  // with a span of 30000 and now at 100000, a heartbeat of 69999 is stale and one of 70000 is not.
  std::vector<Node> stale;
  for (const Node& n : **nodes)
    if (!n.archived && now >= kNodeExpiryMillis && n.heartbeat.value < now - kNodeExpiryMillis) stale.push_back(n);
  if (stale.empty()) return {};
  auto tx = TRY(transaction(TransactionType::Write, LockType::Optimistic));
  // The stale nodes share one transaction, so if one replace fails none of them is archived.
  for (Node& n : stale) {
    n.archived = true;
    if (auto w = tx->replace(key::root::nd::encode(n.id), n); !w) return abandon(*tx, std::move(w.error()));
  }
  return finish(*tx, {});
}

Result<void> Datastore::purge_archived_nodes() const {
  auto rtx = TRY(transaction(TransactionType::Read, LockType::Optimistic));
  auto nodes = rtx->all_nodes();
  if (!nodes) return abandon(*rtx, std::move(nodes.error()));
  TRY(rtx->cancel());
  std::vector<Uuid> archived;
  for (const Node& n : **nodes)
    if (n.archived) archived.push_back(n.id);
  if (archived.empty()) return {};
  std::set<Uuid> gone(archived.begin(), archived.end());
  const std::uint32_t batch = cnf::NORMAL_FETCH_SIZE.get();

  // Each node gets a transaction of its own. An error ends the whole call, but the nodes purged
  // before it stay purged.
  for (const Uuid& id : archived) {
    auto tx = TRY(transaction(TransactionType::Write, LockType::Optimistic));
    // The listing came from an older snapshot: a heartbeat may have made
    // the node live again since, and then it stays.
    auto now = tx->get_node(id);
    // Two cases are passed over without an error: the record is gone already, or it is no longer
    // archived. Any other failure to read it ends the purge.
    if (!now || !(*now)->archived) {
      if (!now && !now.error().is(err::Kind::NdNotFound)) return abandon(*tx, std::move(now.error()));
      TRY(tx->cancel());
      continue;
    }
    // A set, so that a table with three live queries of this node is stamped once and not three
    // times.
    std::set<std::tuple<std::string, std::string, std::string>> tables;
    std::optional<kvs::Range> range = kvs::Range{key::node::lq::prefix(id), key::node::lq::suffix(id)};
    while (range) {
      auto b = tx->batch(std::move(*range), batch, true);
      if (!b) return abandon(*tx, std::move(b.error()));
      for (const auto& [k, v] : b->values) {
        auto live = rev::from_stored_value<kvs::Live>(v);
        if (!live) return abandon(*tx, std::move(live.error()));
        auto ids = decode_node_live(k);
        if (!ids) return abandon(*tx, std::move(ids.error()));
        if (!gone.contains(ids->node)) continue;
        // A live query is registered twice, under its table and under its node. The node-side
        // value names the table and the node-side key holds the id, and together they give the
        // table-side key. Both go in the same transaction, so neither is left without the other.
        if (auto d = tx->erase(key::table::lq::encode(live->ns, live->db, live->tb, ids->lq)); !d)
          return abandon(*tx, std::move(d.error()));
        if (auto d = tx->erase(k); !d) return abandon(*tx, std::move(d.error()));
        tables.emplace(live->ns, live->db, live->tb);
      }
      range = std::move(b->next);
    }
    for (const auto& [ns, db, tb] : tables)
      if (auto r = restamp_lives(*tx, ns, db, tb); !r) return abandon(*tx, std::move(r.error()));
    // The node's own record goes in the same commit as its live queries. If anything fails before
    // that, the record stays archived and a later purge finds it again.
    TRY(finish(*tx, tx->erase(key::root::nd::encode(id))));
  }
  return {};
}

// Only marks the node; its live queries and its record stay until purge_archived_nodes takes them.
// The last heartbeat is kept, and an unknown id gives get_node's error.
Result<void> Datastore::retire_node(const Uuid& id) const {
  auto tx = TRY(transaction(TransactionType::Write, LockType::Optimistic));
  auto n = tx->get_node(id);
  if (!n) return abandon(*tx, std::move(n.error()));
  Node archived = **n;
  archived.archived = true;
  return finish(*tx, tx->replace(key::root::nd::encode(id), archived));
}

}  // namespace engine::ds
