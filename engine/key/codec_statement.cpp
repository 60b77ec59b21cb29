/*
 * Defines the key walk of statements, block entries, subqueries, blocks and whole queries.
 */
#include "engine/key/codec_walk.h"

namespace engine::key {

PINEBOX_KEY_CODEC_DEFINE(sql::Statement)
PINEBOX_KEY_CODEC_DEFINE(sql::BlockEntry)
PINEBOX_KEY_CODEC_DEFINE(sql::Subquery)
PINEBOX_KEY_CODEC_DEFINE(sql::Block)
PINEBOX_KEY_CODEC_DEFINE(sql::Query)

}  // namespace engine::key
