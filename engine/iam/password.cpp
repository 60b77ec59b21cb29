/*
 * Maps failures of the Argon2 library to engine errors: Internal for hashing, InvalidPass for
 * checking.
 */
#include "engine/iam/password.h"

#include "base/argon2/argon2.h"

namespace engine::iam {

Result<std::string> hash_password(std::string_view password) {
  auto h = base::argon2::hash_password(password);
  if (!h) return fail(err::Internal(std::move(h).error()));
  return std::move(*h);
}

Result<void> check_password(std::string_view password, std::string_view stored_hash) {
  // The library takes the stored hash first, the reverse of this function's order.
  if (!base::argon2::verify_password(stored_hash, password)) return fail(err::InvalidPass());
  return {};
}

}  // namespace engine::iam
