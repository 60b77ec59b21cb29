// The digests of the types of forms_alter.cpp.
#include "tests/forms/forms_digest.h"

namespace forms {

void add_alter_digests() { add_family_digests<Family::Alter>(); }

}  // namespace forms
