// The value model: kinds, literals, record ids, numbers, geometry and the
// rest of what a value holds, and any type no other family names.
#include "tests/forms/forms_legs.h"

FORMS_INSTANTIATE_FAMILY_(FORMS_FAMILY_VALUES_)

namespace forms {

void add_values_legs() { add_family_legs<Family::Values>(); }

}  // namespace forms
