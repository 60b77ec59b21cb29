/*
 * Applies REV_INSTANTIATE_ to the kinds group in a translation unit of its own.
 */
#include "engine/rev/walks.h"

namespace engine::rev {

PINEBOX_GROUP_KINDS_(REV_INSTANTIATE_)

}  // namespace engine::rev
