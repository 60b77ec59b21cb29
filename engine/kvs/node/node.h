#pragma once
// The record each running engine keeps in the node table, and the time of
// its heartbeat. Stored form, revision 2: 0x02, the 16 id bytes, the
// heartbeat as a Timestamp record, the archived flag as one byte. Revision 1
// (read only) held the id as its UUID text and no flag: such a node reads
// back archived, so the next purge removes it.
#include <cstdint>

#include "base/uuid/uuid.h"
#include "engine/rev/stored.h"

namespace engine::kvs {

// Milliseconds since the Unix epoch. Stored form, revision 1: 0x01, then
// the value as a variable-length integer.
struct Timestamp {
  std::uint64_t value = 0;
  friend bool operator==(const Timestamp&, const Timestamp&) = default;
  friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
};

struct Node {
  base::uuid::Uuid id;
  Timestamp heartbeat;
  bool archived = false;
  friend bool operator==(const Node&, const Node&) = default;
};

}  // namespace engine::kvs

namespace engine::rev {
template <>
Written write_versioned<kvs::Timestamp>(Out& out, const kvs::Timestamp& t);
template <>
Read<kvs::Timestamp> read_versioned<kvs::Timestamp>(Input& in);
// Always at revision 2.
template <>
Written write_versioned<kvs::Node>(Out& out, const kvs::Node& n);
// Revisions 1 and 2; a revision-1 id that is not a UUID text fails.
template <>
Read<kvs::Node> read_versioned<kvs::Node>(Input& in);
}  // namespace engine::rev
