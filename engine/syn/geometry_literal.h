#pragma once
// Objects written in the shape of a GeoJSON geometry, read into geometries
// while parsing. Each step starts after the object's first key, before its
// `:`; an object that turns out not to be a geometry goes on as an object.
#include "engine/sql/value.h"
#include "engine/syn/parser.h"

namespace engine::syn {

PResult<sql::Value> parse_object_from_type(Parser& p, Span open);
PResult<sql::Value> parse_object_from_coordinates(Parser& p, Span open);
PResult<sql::Value> parse_object_from_geometries(Parser& p, Span open);

}  // namespace engine::syn
