/*
 * Turns timestamps and nodes into revisioned bytes and back. A node nests its heartbeat as a whole
 * Timestamp record with a revision of its own, so the node functions call the timestamp ones.
 * Reading a node branches on its leading revision, and the first failed read ends the call with
 * its error.
 */
#include "engine/kvs/node/node.h"

namespace engine::rev {

template <>
Written write_versioned<kvs::Timestamp>(Out& out, const kvs::Timestamp& t) {
  write_revision(out, 1);
  write_varint(out, t.value);
  return {};
}

template <>
Read<kvs::Timestamp> read_versioned<kvs::Timestamp>(Input& in) {
  auto r = read_revision(in);
  if (!r) return std::unexpected(r.error());
  if (*r != 1) return std::unexpected(VersionedError::revision(*r, "Timestamp"));
  auto v = read_u64(in);
  if (!v) return std::unexpected(v.error());
  return kvs::Timestamp{*v};
}

template <>
Written write_versioned<kvs::Node>(Out& out, const kvs::Node& n) {
  write_revision(out, 2);
  write_raw_uuid(out, n.id);
  if (auto w = write_versioned(out, n.heartbeat); !w) return w;
  write_bool(out, n.archived);
  return {};
}

template <>
Read<kvs::Node> read_versioned<kvs::Node>(Input& in) {
  auto r = read_revision(in);
  if (!r) return std::unexpected(r.error());
  kvs::Node n;
  // The revisions differ here only in the id's form; both leave the input at the heartbeat.
  if (*r == 2) {
    auto id = read_raw_uuid(in);
    if (!id) return std::unexpected(id.error());
    n.id = *id;
  } else if (*r == 1) {
    auto name = read_string(in);
    if (!name) return std::unexpected(name.error());
    auto id = base::uuid::Uuid::parse(*name);
    if (!id) return std::unexpected(VersionedError::deserialize("Invalid node id `" + *name + "`"));
    n.id = *id;
  } else {
    return std::unexpected(VersionedError::revision(*r, "Node"));
  }
  auto hb = read_versioned<kvs::Timestamp>(in);
  if (!hb) return std::unexpected(hb.error());
  n.heartbeat = *hb;
  // A revision 1 record ends at the heartbeat, so reading a flag would run past it.
  if (*r == 1) {
    n.archived = true;
    return n;
  }
  auto flag = read_bool(in);
  if (!flag) return std::unexpected(flag.error());
  n.archived = *flag;
  return n;
}

}  // namespace engine::rev
