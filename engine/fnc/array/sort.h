#pragma once
// Sorting by the value ordering. Values that have no order between them
// count as not less, so the comparison may be inconsistent; the sort stays
// in bounds and terminates whatever it answers.
#include "engine/sql/value.h"

namespace engine::fnc::array {

// Ascending, or descending with every comparison's operands exchanged.
void sort(sql::Array& a, bool descending);

}  // namespace engine::fnc::array
