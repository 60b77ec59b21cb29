/*
 * Gives the value code its out-of-line operations on payloads that hold statements: boxing,
 * copying, freeing, comparing, hashing and debug text. The Value constructors move a payload to
 * the heap and hand it to a Box, and the clone and delete pairs work on such heap objects. The
 * functions in ops keep no state and pass the work to the generic walks and debug writer.
 */
#include "engine/sql/statement_ops.h"

#include "base/describe_debug.h"
#include "engine/sql/clause.h"
#include "engine/sql/statement/statement.h"
#include "engine/sql/walk.h"

namespace engine::sql {

// A statement list moves and frees a few words per statement, whatever the
// payload: every payload but a value sits in a box.
static_assert(sizeof(Statement) <= 64 && sizeof(BlockEntry) <= 64 && sizeof(Subquery) <= 64);

// The copy comes from plain new and belongs to the caller; it must end in the matching box_delete,
// which uses plain delete.
Graph* box_clone(const Graph& v) { return new Graph(v); }
void box_delete(Graph* p) noexcept { delete p; }
Block* box_clone(const Block& v) { return new Block(v); }
void box_delete(Block* p) noexcept { delete p; }
Future* box_clone(const Future& v) { return new Future(v); }
void box_delete(Future* p) noexcept { delete p; }
Subquery* box_clone(const Subquery& v) { return new Subquery(v); }
void box_delete(Subquery* p) noexcept { delete p; }
Query* box_clone(const Query& v) { return new Query(v); }
void box_delete(Query* p) noexcept { delete p; }

// The argument is taken by value and moved, so a caller passing a temporary pays for no copy of
// the statement tree.
Value::Value(Block b) : v_(Box<Block>(new Block(std::move(b)))) {}
Value::Value(Future f) : v_(Box<Future>(new Future(std::move(f)))) {}
Value::Value(Subquery s) : v_(Box<Subquery>(new Subquery(std::move(s)))) {}
Value::Value(Query q) : v_(Box<Query>(new Query(std::move(q)))) {}

namespace ops {

// Equality and hash read the same member, entries; keep them in step, or equal blocks could hash
// apart.
bool eq(const Block& a, const Block& b) { return walk::eq(a.entries, b.entries); }
std::partial_ordering cmp(const Block& a, const Block& b) { return walk::cmp(a, b); }
void hash(base::hash::Sink& s, const Block& v) { walk::hash(s, v.entries); }
void debug(base::DebugOut& o, const Block& v) { base::debug(o, v); }

bool eq(const Subquery& a, const Subquery& b) { return walk::eq(a, b); }
void hash(base::hash::Sink& s, const Subquery& v) { walk::hash(s, v); }
void debug(base::DebugOut& o, const Subquery& v) { base::debug(o, v); }

// Two queries are compared, ordered and hashed by their statement lists alone.
bool eq(const Query& a, const Query& b) { return walk::eq(a.statements, b.statements); }
std::partial_ordering cmp(const Query& a, const Query& b) { return walk::cmp(a.statements, b.statements); }
void hash(base::hash::Sink& s, const Query& v) { walk::hash(s, v.statements); }
void debug(base::DebugOut& o, const Query& v) { base::debug(o, v); }

}  // namespace ops

}  // namespace engine::sql
