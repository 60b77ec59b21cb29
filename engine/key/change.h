#pragma once
// The store's bookkeeping keys: change-feed entries, the versionstamp and
// timestamp entries of a database, cluster nodes and the live queries each
// owns, the id generators and the storage version. Change-feed and
// timestamp keys read back into their fields.
#include <array>
#include <cstdint>

#include "engine/key/catalogue.h"

namespace engine::key {

// A commit's stamp: an 8-byte big-endian counter and two 0x00 bytes.
using Versionstamp = std::array<std::uint8_t, 10>;

// / * NS * DB # VS * TB. A change-feed key is the prefix, the versionstamp
// and the tail; the entries of a database sort by commit, then by table.
namespace change {
Result<Key> prefix(Name ns, Name db);                                   // / * NS * DB #
Result<Key> prefix_from(Name ns, Name db, const Versionstamp& vs);      // / * NS * DB # VS
Result<Key> suffix(Name ns, Name db);                                   // / * NS * DB # 0xFF
Result<Key> tail(Name tb);                                              // * TB
Result<Key> encode(Name ns, Name db, const Versionstamp& vs, Name tb);
}  // namespace change

// A change-feed key read back; the names are views into the key's bytes.
struct Cf {
  std::uint8_t level, ns_sep;
  std::string_view ns;
  std::uint8_t db_sep;
  std::string_view db;
  std::uint8_t cf_sep;
  Versionstamp vs;
  std::uint8_t tb_sep;
  std::string_view tb;
};
// Fails with the key decoding error when the bytes end before the last
// field; the separator bytes are taken as they come.
Result<Cf> decode_cf(std::span<const std::uint8_t> key);

// / * NS * DB ! vs: the last versionstamp given out in the database.
namespace database::vs {
Result<Key> encode(Name ns, Name db);
}

// / * NS * DB ! ts TS: the versionstamp in force at second TS (u64 big-endian).
namespace database::ts {
Result<Key> encode(Name ns, Name db, std::uint64_t ts);
Result<Key> prefix(Name ns, Name db);
Result<Key> suffix(Name ns, Name db);
// The end (excluded) of the scan for the entries at or before second `ts`:
// the key of ts + 1, and for the last second, whose key lies above the
// suffix, that key followed by 0x00: never a wrapped ts + 1.
Result<Key> scan_end(Name ns, Name db, std::uint64_t ts);
}  // namespace database::ts

struct Ts {
  std::uint8_t level, ns_sep;
  std::string_view ns;
  std::uint8_t db_sep;
  std::string_view db;
  std::uint8_t entry, t, s;
  std::uint64_t ts;
};
Result<Ts> decode_ts(std::span<const std::uint8_t> key);

// / ! nd ID16: a cluster node. The suffix ends in sixteen 0xFF bytes and 0x00.
namespace root::nd {
Key encode(const Uuid& node);
Key prefix();
Key suffix();
}  // namespace root::nd

// / $ ID16 ! lq ID16: a live query owned by a node.
namespace node::lq {
Key encode(const Uuid& node, const Uuid& lq);
Key prefix(const Uuid& node);
Key suffix(const Uuid& node);
}  // namespace node::lq

// The id generators, by numeric ids, outside every namespace prefix.
namespace root::ni {
Key encode();  // / ! ni
}
namespace namespace_::di {
Key encode(std::uint32_t ns);  // / + NSID ! di
}
namespace database::ti {
Key encode(std::uint32_t ns, std::uint32_t db);  // / + NSID * DBID ! ti
}

// ! v: the storage version, before every other key.
namespace version {
Key encode();
}

}  // namespace engine::key
