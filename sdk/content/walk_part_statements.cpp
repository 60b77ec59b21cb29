/*
 * Compiles the content walk for the types of the statements parts.
 */
#include "sdk/content/content_walks.h"

namespace sdk::content {

PINEBOX_PARTS_STATEMENTS_(SDK_CONTENT_INSTANTIATE_)

}  // namespace sdk::content
