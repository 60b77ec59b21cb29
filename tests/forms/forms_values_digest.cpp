// The digests of the types of forms_values.cpp.
#include "tests/forms/forms_digest.h"

namespace forms {

void add_values_digests() { add_family_digests<Family::Values>(); }

}  // namespace forms
