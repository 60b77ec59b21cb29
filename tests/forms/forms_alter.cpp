// Removals, ALTER and REBUILD.
#include "tests/forms/forms_legs.h"

FORMS_INSTANTIATE_FAMILY_(FORMS_FAMILY_ALTER_)

namespace forms {

void add_alter_legs() { add_family_legs<Family::Alter>(); }

}  // namespace forms
