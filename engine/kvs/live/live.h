#pragma once
// What the node side keeps of a live query: where it is registered on the
// table side. Stored form, revision 1: 0x01, then namespace, database and
// table, each as a variable-length length and its UTF-8 bytes.
#include <string>

#include "engine/rev/stored.h"

namespace engine::kvs {

struct Live {
  std::string ns;
  std::string db;
  std::string tb;
  friend bool operator==(const Live&, const Live&) = default;
};

}  // namespace engine::kvs

namespace engine::rev {
template <>
Written write_versioned<kvs::Live>(Out& out, const kvs::Live& l);
template <>
Read<kvs::Live> read_versioned<kvs::Live>(Input& in);
}  // namespace engine::rev
