// Grants and the access statements that manage them.
#include "tests/forms/forms_legs.h"

FORMS_INSTANTIATE_FAMILY_(FORMS_FAMILY_GRANTS_)

namespace forms {

void add_grants_legs() { add_family_legs<Family::Grants>(); }

}  // namespace forms
