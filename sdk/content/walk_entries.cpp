/*
 * Compiles the content walk for the types of the entries group.
 */
#include "sdk/content/content_walks.h"

namespace sdk::content {

PINEBOX_GROUP_ENTRIES_(SDK_CONTENT_INSTANTIATE_)

}  // namespace sdk::content
