#include "engine/rev/walks.h"

namespace engine::rev {

REV_GROUP_DEFINE_TABLE_(REV_INSTANTIATE_)

}  // namespace engine::rev
