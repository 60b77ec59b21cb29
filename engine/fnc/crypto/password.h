#pragma once
// Password hashes: each generator draws a fresh 16-byte salt from the kernel
// and writes a self-describing string; each comparer answers false for any
// fault of the stored string, never an error, and refuses parameters past
// what one call may cost before hashing anything.
#include <string>
#include <string_view>

#include "engine/err/error.h"

namespace engine::fnc::crypto {

Result<std::string> argon2_generate(std::string_view password);
Result<std::string> bcrypt_generate(std::string_view password);
Result<std::string> pbkdf2_generate(std::string_view password);
Result<std::string> scrypt_generate(std::string_view password);

bool argon2_compare(std::string_view hash, std::string_view password);
bool bcrypt_compare(std::string_view hash, std::string_view password);
bool pbkdf2_compare(std::string_view hash, std::string_view password);
bool scrypt_compare(std::string_view hash, std::string_view password);

}  // namespace engine::fnc::crypto
