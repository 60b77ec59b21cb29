// The clauses of statements.
#include "tests/forms/forms_legs.h"

FORMS_INSTANTIATE_FAMILY_(FORMS_FAMILY_CLAUSES_)

namespace forms {

void add_clauses_legs() { add_family_legs<Family::Clauses>(); }

}  // namespace forms
