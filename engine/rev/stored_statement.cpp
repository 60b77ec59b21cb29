/*
 * Applies REV_INSTANTIATE_ to the statement group in a translation unit of its own.
 */
#include "engine/rev/walks.h"

namespace engine::rev {

REV_GROUP_STATEMENT_(REV_INSTANTIATE_)

}  // namespace engine::rev
