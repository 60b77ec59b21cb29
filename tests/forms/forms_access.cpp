// Users and access methods.
#include "tests/forms/forms_legs.h"

FORMS_INSTANTIATE_FAMILY_(FORMS_FAMILY_ACCESS_)

namespace forms {

void add_access_legs() { add_family_legs<Family::Access>(); }

}  // namespace forms
