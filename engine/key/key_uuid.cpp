/*
 * Copies sixteen key bytes into a UUID; short input returns before the copy.
 */
#include "engine/key/key_uuid.h"

#include <algorithm>

namespace engine::key {

Result<Uuid> read_key_uuid(KeyReader& r) {
  auto b = TRY(r.raw(16));
  base::uuid::Bytes16 a{};
  std::copy(b.begin(), b.end(), a.begin());
  return Uuid(a);
}

}  // namespace engine::key
