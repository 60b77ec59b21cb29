// The digests of the types of forms_grants.cpp.
#include "tests/forms/forms_digest.h"

namespace forms {

void add_grants_digests() { add_family_digests<Family::Grants>(); }

}  // namespace forms
