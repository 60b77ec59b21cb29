#pragma once
// Unpadded base64url (the URL-safe alphabet), as tokens carry their parts.
#include <string>
#include <string_view>

#include "base/result.h"

namespace base::jwt {

std::string base64url_encode(std::string_view bytes);

// Refuses padding, characters outside the alphabet, a length that no byte
// count gives, and non-zero trailing bits (so each byte string has exactly one
// accepted text and a signature cannot be re-spelled).
base::Result<std::string> base64url_decode(std::string_view text);

}  // namespace base::jwt
