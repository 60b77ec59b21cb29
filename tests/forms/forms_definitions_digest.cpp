// The digests of the types of forms_definitions.cpp.
#include "tests/forms/forms_digest.h"

namespace forms {

void add_definitions_digests() { add_family_digests<Family::Definitions>(); }

}  // namespace forms
