/*
 * Instantiates key encoding and decoding for delete, insert, relate and live statements.
 */
#include "engine/key/codec_walk.h"

namespace engine::key {

PINEBOX_KEY_CODEC_DEFINE(sql::DeleteStatement)
PINEBOX_KEY_CODEC_DEFINE(sql::InsertStatement)
PINEBOX_KEY_CODEC_DEFINE(sql::RelateStatement)
PINEBOX_KEY_CODEC_DEFINE(sql::LiveStatement)

}  // namespace engine::key
