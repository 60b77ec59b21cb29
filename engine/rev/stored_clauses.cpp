/*
 * Applies REV_INSTANTIATE_ to the clauses group in a translation unit of its own.
 */
#include "engine/rev/walks.h"

namespace engine::rev {

PINEBOX_GROUP_CLAUSES_(REV_INSTANTIATE_)

}  // namespace engine::rev
