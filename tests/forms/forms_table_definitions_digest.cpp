// The digests of the types of forms_table_definitions.cpp.
#include "tests/forms/forms_digest.h"

namespace forms {

void add_table_definitions_digests() { add_family_digests<Family::TableDefinitions>(); }

}  // namespace forms
