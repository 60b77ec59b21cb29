/*
 * Gives the select, create, update and upsert statements their one out-of-line key walk.
 */
#include "engine/key/codec_walk.h"

namespace engine::key {

PINEBOX_KEY_CODEC_DEFINE(sql::SelectStatement)
PINEBOX_KEY_CODEC_DEFINE(sql::CreateStatement)
PINEBOX_KEY_CODEC_DEFINE(sql::UpdateStatement)
PINEBOX_KEY_CODEC_DEFINE(sql::UpsertStatement)

}  // namespace engine::key
