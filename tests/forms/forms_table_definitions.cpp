// Table-level definitions and the configurations.
#include "tests/forms/forms_legs.h"

FORMS_INSTANTIATE_FAMILY_(FORMS_FAMILY_TABLE_DEFINITIONS_)

namespace forms {

void add_table_definitions_legs() { add_family_legs<Family::TableDefinitions>(); }

}  // namespace forms
