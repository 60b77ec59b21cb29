#pragma once
// The MarqueeQL text of statements, their clauses and definitions, read back
// by the parser: parse(text(s)) gives s again. `alternate` asks for the pretty
// form (line feeds and tabs).
#include <string>

#include "engine/sql/fmt.h"

namespace engine::sql {

struct Statement;
struct BlockEntry;
struct Subquery;
struct DefineStatement;
struct RemoveStatement;
struct AlterStatement;
struct Permissions;
struct Permission;
struct Fields;
struct Cond;
struct Splits;
struct Groups;
struct Ordering;
struct Limit;
struct Start;
struct View;
struct Filter;
struct TableType;
struct Index;

void fmt(Out& o, const Statement& s, bool alternate = false);
std::string to_string(const Statement& s);
std::string to_pretty_string(const Statement& s);
void fmt(Out& o, const BlockEntry& e);
void fmt(Out& o, const Subquery& s);
std::string to_string(const Query& q);
std::string to_pretty_string(const Query& q);

// Clause texts, each from its own keyword on.
void fmt(Out& o, const Fields& f);
void fmt(Out& o, const Cond& c);
void fmt(Out& o, const Splits& s);
void fmt(Out& o, const Groups& g);
void fmt(Out& o, const Ordering& ord);
void fmt(Out& o, const Limit& l);
void fmt(Out& o, const Start& s);

// Definition texts, as INFO lists them; `field` gives the permissions of a
// field, which never list DELETE.
void fmt(Out& o, const DefineStatement& d);
std::string to_string(const DefineStatement& d);
void fmt(Out& o, const Permissions& p, bool field = false);
void fmt(Out& o, const Permission& p);
void fmt(Out& o, const View& v);
void fmt(Out& o, const Filter& f);
// " ANY", " NORMAL", " RELATION IN record<a> OUT record<b> ENFORCED": the
// table type as errors show it.
void fmt(Out& o, const TableType& t);
// "", "UNIQUE", "SEARCH ANALYZER ...", "MTREE ...", "HNSW ...".
void fmt(Out& o, const Index& i);

}  // namespace engine::sql
