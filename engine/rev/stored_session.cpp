/*
 * Applies REV_INSTANTIATE_ to the session group in a translation unit of its own.
 */
#include "engine/rev/walks.h"

namespace engine::rev {

PINEBOX_GROUP_SESSION_(REV_INSTANTIATE_)

}  // namespace engine::rev
