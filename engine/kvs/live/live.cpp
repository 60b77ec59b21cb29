/*
 * Stores a Live as revision 1 and its three strings, and reads back that revision alone, returning
 * the first error met.
 */
#include "engine/kvs/live/live.h"

namespace engine::rev {

template <>
Written write_versioned<kvs::Live>(Out& out, const kvs::Live& l) {
  write_revision(out, 1);
  write_string(out, l.ns);
  write_string(out, l.db);
  write_string(out, l.tb);
  return {};
}

template <>
Read<kvs::Live> read_versioned<kvs::Live>(Input& in) {
  auto r = read_revision(in);
  if (!r) return std::unexpected(r.error());
  if (*r != 1) return std::unexpected(VersionedError::revision(*r, "Live"));
  kvs::Live l;
  // The writer's order: the bytes carry no field names, so position alone tells the strings apart.
  for (std::string* s : {&l.ns, &l.db, &l.tb}) {
    auto t = read_string(in);
    if (!t) return std::unexpected(t.error());
    *s = std::move(*t);
  }
  return l;
}

}  // namespace engine::rev
