#pragma once
// UUIDs held raw inside keys (a node's live queries are keyed by the node's
// and the query's UUIDs): sixteen bytes, most significant first, with no
// length or revision around them.
#include "engine/key/catalogue.h"
#include "engine/key/writer.h"

namespace engine::key {

// The UUID at the front of `r`, leaving `r` just after it. Fewer than
// sixteen bytes fail with the key decoding error "failed to fill whole
// buffer" and consume what was left.
Result<Uuid> read_key_uuid(KeyReader& r);

}  // namespace engine::key
