// The digests of the types of forms_statements.cpp.
#include "tests/forms/forms_digest.h"

namespace forms {

void add_statements_digests() { add_family_digests<Family::Statements>(); }

}  // namespace forms
