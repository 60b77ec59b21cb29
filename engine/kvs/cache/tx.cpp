/*
 * Hashes, compares and converts the transaction cache's keys. Borrowed and owned keys share one
 * hash and one equality through as_ref(), so a lookup by views finds an entry stored under owned
 * strings.
 */
#include "engine/kvs/cache/tx.h"

namespace engine::kvs::cache {

void CacheKeyRef::hash(base::hash::Sink& s) const {
  s.index(static_cast<std::uint64_t>(kind));
  // Nd has a name count of 0, so only its id can tell two nodes apart.
  if (kind == KeyKind::Nd) {
    s.byte_list(id.bytes());
    return;
  }
  for (std::size_t i = 0; i < name_count(kind); ++i) s.str(names[i]);
}

bool operator==(const CacheKeyRef& a, const CacheKeyRef& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == KeyKind::Nd) return a.id == b.id;
  for (std::size_t i = 0; i < name_count(a.kind); ++i)
    if (a.names[i] != b.names[i]) return false;
  return true;
}

CacheKey CacheKey::from_ref(const CacheKeyRef& r) {
  CacheKey k;
  k.kind_ = r.kind;
  k.id_ = r.id;
  for (std::size_t i = 0; i < name_count(r.kind); ++i) k.names_[i] = std::string(r.names[i]);
  return k;
}

CacheKeyRef CacheKey::as_ref() const {
  // The views point into this key's strings, so the result must not outlive the key or a change to
  // it.
  CacheKeyRef r{kind_, {}, id_};
  for (std::size_t i = 0; i < name_count(kind_); ++i) r.names[i] = names_[i];
  return r;
}

}  // namespace engine::kvs::cache
