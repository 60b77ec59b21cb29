/*
 * Defines the key walk of values, record ids, numbers and geometries, plus encode alone for a bare
 * array.
 */
#include "engine/key/codec_walk.h"

namespace engine::key {

PINEBOX_KEY_CODEC_DEFINE(sql::Value)
PINEBOX_KEY_CODEC_DEFINE(sql::Id)
PINEBOX_KEY_CODEC_DEFINE(sql::Thing)
PINEBOX_KEY_CODEC_DEFINE(sql::Number)
PINEBOX_KEY_CODEC_DEFINE(sql::Geometry)

Result<void> encode(KeyWriter& w, const sql::Array& v) { return walk::put_body(w, v); }

}  // namespace engine::key
