/*
 * Applies REV_INSTANTIATE_ to the table definition group in a translation unit of its own.
 */
#include "engine/rev/walks.h"

namespace engine::rev {

PINEBOX_GROUP_DEFINE_TABLE_(REV_INSTANTIATE_)

}  // namespace engine::rev
