/*
 * Compiles the content walk for the types of the session group.
 */
#include "sdk/content/content_walks.h"

namespace sdk::content {

PINEBOX_GROUP_SESSION_(SDK_CONTENT_INSTANTIATE_)

}  // namespace sdk::content
