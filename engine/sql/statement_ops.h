#pragma once
// Walks of the payloads that hold statements, kept in one file that sees the
// statement types so the rest of the value code compiles without them.
#include <compare>

#include "base/debug_text.h"
#include "base/hash/hash.h"
#include "engine/sql/value.h"

namespace engine::sql::ops {

bool eq(const Block& a, const Block& b);
std::partial_ordering cmp(const Block& a, const Block& b);
void hash(base::hash::Sink& s, const Block& v);
void debug(base::DebugOut& o, const Block& v);

bool eq(const Subquery& a, const Subquery& b);
void hash(base::hash::Sink& s, const Subquery& v);
void debug(base::DebugOut& o, const Subquery& v);

bool eq(const Query& a, const Query& b);
std::partial_ordering cmp(const Query& a, const Query& b);
void hash(base::hash::Sink& s, const Query& v);
void debug(base::DebugOut& o, const Query& v);

}  // namespace engine::sql::ops
