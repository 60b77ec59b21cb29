// The digests of the types of forms_access.cpp.
#include "tests/forms/forms_digest.h"

namespace forms {

void add_access_digests() { add_family_digests<Family::Access>(); }

}  // namespace forms
