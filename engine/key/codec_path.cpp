/*
 * Holds the out-of-line key encode and decode_into of Idiom and Kind.
 */
#include "engine/key/codec_walk.h"

namespace engine::key {

PINEBOX_KEY_CODEC_DEFINE(sql::Idiom)
PINEBOX_KEY_CODEC_DEFINE(sql::Kind)

}  // namespace engine::key
