#include "sdk/content/content_walks.h"

namespace sdk::content {

SDK_CONTENT_PARTS_STATEMENTS_(SDK_CONTENT_INSTANTIATE_)

}  // namespace sdk::content
