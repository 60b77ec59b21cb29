// Reads of the cluster node records and of access grants, whose stored forms
// are not definitions.
#include <string>

#include "engine/key/catalogue.h"
#include "engine/key/change.h"
#include "engine/kvs/boundary.h"
#include "engine/kvs/node/node.h"
#include "engine/kvs/tx/catalogue_detail.h"

namespace engine::kvs {

using namespace catalogue_detail;
namespace k = key;

// The cache key is built from the id by CacheKeyRef::node, as it holds a uuid and not names. Both
// lambdas are run by point() on demand: the store key is encoded after the caches miss, and the id
// is turned into text when the record turns out to be absent.
Result<Shared<Node>> Catalogue::get_node(const cache::Uuid& id) {
  return point<Node>(
      cache_, self(), CacheKeyRef::node(id), [&] { return Result<Key>(k::root::nd::encode(id)); },
      [&] { return err::NdNotFound(id.to_string()); });
}

Result<List<Node>> Catalogue::all_nodes() {
  return listing<Node>(cache_, self(), CacheKeyRef{KeyKind::Nds, {}}, k::root::nd::prefix(), k::root::nd::suffix(),
                       std::nullopt, &Entry::nds, &Entry::try_into_nds);
}

// A single grant is cached under Rg, apart from the Rag list, so a listing already held does not
// answer this read.
Result<Shared<sql::AccessGrant>> Catalogue::get_root_access_grant(Name ac, Name gr) {
  return point<sql::AccessGrant>(
      cache_, self(), {KeyKind::Rg, {ac, gr}}, [&] { return k::root::access::gr::encode(ac, gr); },
      [&] { return err::AccessGrantRootNotFound(std::string(ac), std::string(gr)); });
}

// The key takes the scope first (ns, ac, gr) but the error takes it last (ac, gr, ns). All of them
// are plain strings, so a swapped pair would still compile.
Result<Shared<sql::AccessGrant>> Catalogue::get_ns_access_grant(Name ns, Name ac, Name gr) {
  return point<sql::AccessGrant>(
      cache_, self(), {KeyKind::Ng, {ns, ac, gr}}, [&] { return k::namespace_::access::gr::encode(ns, ac, gr); },
      [&] { return err::AccessGrantNsNotFound(std::string(ac), std::string(gr), std::string(ns)); });
}

// For ("n", "d", "a", "g") the message names grant 'g', access 'a' and database 'd'; the namespace
// is handed to the error but does not show in that text.
Result<Shared<sql::AccessGrant>> Catalogue::get_db_access_grant(Name ns, Name db, Name ac, Name gr) {
  return point<sql::AccessGrant>(
      cache_, self(), {KeyKind::Dg, {ns, db, ac, gr}},
      [&] { return k::database::access::gr::encode(ns, db, ac, gr); },
      [&] { return err::AccessGrantDbNotFound(std::string(ac), std::string(gr), std::string(ns), std::string(db)); });
}

namespace {

// Grants decode through the one grant-range decoder.
Result<List<sql::AccessGrant>> grants(cache::TransactionCache& c, Transaction& tx, const CacheKeyRef& ref,
                                      Result<Key> begin, Result<Key> end, Entry (*wrap)(List<sql::AccessGrant>),
                                      Result<List<sql::AccessGrant>> (Entry::*unwrap)() &&) {
  // The bounds arrive already encoded, so a failure in encoding them surfaces on a miss and is
  // passed over on a hit.
  if (auto hit = c.get(ref)) return (std::move(*hit).*unwrap)();
  if (!begin) return fail(std::move(begin.error()));
  if (!end) return fail(std::move(end.error()));
  auto pairs = tx.getr(Range{std::move(*begin), std::move(*end)});
  if (!pairs) return fail(std::move(pairs.error()));
  // The whole batch is decoded before anything is cached, so one bad grant fails the listing and
  // leaves no partial list behind.
  auto list = decode_access_grants(std::move(*pairs));
  if (!list) return fail(std::move(list.error()));
  auto entry = wrap(std::make_shared<const std::vector<sql::AccessGrant>>(std::move(*list)));
  // Insert comes before the unwrap because the unwrap moves out of entry. The cache and the caller
  // end up sharing one vector.
  c.insert(CacheKey::from_ref(ref), entry);
  return (std::move(entry).*unwrap)();
}

}  // namespace

// Kind, bounds, wrap and unwrap have to agree on the scope: the rag, nag and dag functions share
// one signature, so the compiler accepts a mixed set.
Result<List<sql::AccessGrant>> Catalogue::all_root_access_grants(Name ac) {
  return grants(cache_, self(), {KeyKind::Rag, {ac}}, k::root::access::gr::prefix(ac),
                k::root::access::gr::suffix(ac), &Entry::rag, &Entry::try_into_rag);
}

Result<List<sql::AccessGrant>> Catalogue::all_ns_access_grants(Name ns, Name ac) {
  return grants(cache_, self(), {KeyKind::Nag, {ns, ac}}, k::namespace_::access::gr::prefix(ns, ac),
                k::namespace_::access::gr::suffix(ns, ac), &Entry::nag, &Entry::try_into_nag);
}

Result<List<sql::AccessGrant>> Catalogue::all_db_access_grants(Name ns, Name db, Name ac) {
  return grants(cache_, self(), {KeyKind::Dag, {ns, db, ac}}, k::database::access::gr::prefix(ns, db, ac),
                k::database::access::gr::suffix(ns, db, ac), &Entry::dag, &Entry::try_into_dag);
}

}  // namespace engine::kvs
