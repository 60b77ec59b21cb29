/*
 * Counts processors for sizing the cache's shards; sysconf's -1 on error gives 1.
 */
#include "engine/idx/trees/store/lru.h"

#include <unistd.h>

namespace engine::idx::trees {

unsigned online_processors() {
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n < 2 ? 1 : static_cast<unsigned>(n);
}

}  // namespace engine::idx::trees
