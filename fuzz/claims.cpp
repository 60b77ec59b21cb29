// Feeds arbitrary bytes to the claims reader and the unverified token read.
// What the reader accepts must write back to a payload it reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/jwt/base64url.h"
#include "engine/iam/claims.h"
#include "engine/sql/value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace iam = engine::iam;
  std::string_view input(reinterpret_cast<const char*>(data), size);

  if (auto c = iam::Claims::deserialize(input)) {
    auto again = iam::Claims::deserialize(c->serialize());
    if (!again || !(*again == *c)) std::abort();
    (void)c->to_value();
  }
  (void)iam::read_unverified(input);
  // The same bytes as the payload of a token with a plain header.
  const std::string token = "eyJ0eXAiOiJKV1QiLCJhbGciOiJIUzUxMiJ9." + base::jwt::base64url_encode(input) + ".c2ln";
  (void)iam::read_unverified(token);
  return 0;
}
