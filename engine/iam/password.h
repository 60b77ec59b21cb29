#pragma once
// Passwords of system users: new hashes and the check at sign-in.
#include <string>
#include <string_view>

#include "engine/err/error.h"

namespace engine::iam {

// A fresh Argon2id PHC string (m=19456, t=2, p=1, 16-byte salt). Internal
// only when the system's random source fails.
Result<std::string> hash_password(std::string_view password);
// InvalidPass for a mismatch and for every stored hash that cannot be
// checked (no Argon2 PHC string, costs past the accepted limits); the cause
// is not told.
Result<void> check_password(std::string_view password, std::string_view stored_hash);

}  // namespace engine::iam
