// The digests of the types of forms_clauses.cpp.
#include "tests/forms/forms_digest.h"

namespace forms {

void add_clauses_digests() { add_family_digests<Family::Clauses>(); }

}  // namespace forms
