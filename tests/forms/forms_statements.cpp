// The statements that read, write, control a query and set its session.
#include "tests/forms/forms_legs.h"

FORMS_INSTANTIATE_FAMILY_(FORMS_FAMILY_STATEMENTS_)

namespace forms {

void add_statements_legs() { add_family_legs<Family::Statements>(); }

}  // namespace forms
