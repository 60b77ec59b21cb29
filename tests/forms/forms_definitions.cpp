// Namespace, database, function and analyzer definitions, and index and
// table parts.
#include "tests/forms/forms_legs.h"

FORMS_INSTANTIATE_FAMILY_(FORMS_FAMILY_DEFINITIONS_)

namespace forms {

void add_definitions_legs() { add_family_legs<Family::Definitions>(); }

}  // namespace forms
