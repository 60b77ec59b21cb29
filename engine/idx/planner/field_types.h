#pragma once
// What a field's defined type tells of the values it can hold, as the
// index accesses over the field rely on it. A field without a type can
// hold anything.
namespace engine::sql {
struct Kind;
}

namespace engine::idx::planner {

// No value of the type is an array, a set or anything else an index keeps
// element by element.
bool holds_no_arrays(const sql::Kind& k);
// Every value of the type is an array or a set, whose elements an index
// keeps one by one, or holds nothing by containment (a text holds its
// parts, an object its keys, a geometry, a range and a uuid what lies
// within them): a containment is then the equality of an element.
bool holds_only_element_lists(const sql::Kind& k);
// A value of the type, or an element of one, can be a regular expression,
// which equals every text, uuid and record id it matches. No type names
// that kind: only those that admit any value.
bool may_hold_regex(const sql::Kind& k);

}  // namespace engine::idx::planner
