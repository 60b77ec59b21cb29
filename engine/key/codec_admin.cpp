/*
 * Instantiates the key walk for the remove, alter, access and info statements.
 */
#include "engine/key/codec_walk.h"

namespace engine::key {

PINEBOX_KEY_CODEC_DEFINE(sql::RemoveStatement)
PINEBOX_KEY_CODEC_DEFINE(sql::AlterStatement)
PINEBOX_KEY_CODEC_DEFINE(sql::AccessStatement)
PINEBOX_KEY_CODEC_DEFINE(sql::InfoStatement)

}  // namespace engine::key
