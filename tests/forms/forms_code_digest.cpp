// The digests of the types of forms_code.cpp.
#include "tests/forms/forms_digest.h"

namespace forms {

void add_code_digests() { add_family_digests<Family::Code>(); }

}  // namespace forms
