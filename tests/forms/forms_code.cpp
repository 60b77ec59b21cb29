// Paths, the code-bearing values, block entries and the statement.
#include "tests/forms/forms_legs.h"

FORMS_INSTANTIATE_FAMILY_(FORMS_FAMILY_CODE_)

namespace forms {

void add_code_legs() { add_family_legs<Family::Code>(); }

}  // namespace forms
