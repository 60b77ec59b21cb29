// Message digests as lower-case hex, and Base64 without padding.
#include <openssl/evp.h>

#include "base/blake3/blake3.h"
#include "engine/fnc/builtin.h"
#include "engine/fnc/crypto/encoding.h"
#include "engine/sql/memory.h"

namespace engine::fnc::body {

namespace {

using sql::Value;

Result<Value> digest(const EVP_MD* md, const std::string& text) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // EVP_Digest sets n to the digest's real length, and only that much goes into the hex: 16 bytes
  // and 32 characters for MD5, 64 and 128 for SHA-512.
  if (EVP_Digest(text.data(), text.size(), out, &n, md, nullptr) != 1)
    return fail(err::Internal(std::string("the digest could not be computed")));
  return Value(crypto::hex(std::span<const std::uint8_t>(out, n)));
}

}  // namespace

Result<Value> crypto_md5(Call&, Args& a) { return digest(EVP_md5(), a.get<std::string>(0)); }
Result<Value> crypto_sha1(Call&, Args& a) { return digest(EVP_sha1(), a.get<std::string>(0)); }
Result<Value> crypto_sha256(Call&, Args& a) { return digest(EVP_sha256(), a.get<std::string>(0)); }
Result<Value> crypto_sha512(Call&, Args& a) { return digest(EVP_sha512(), a.get<std::string>(0)); }
Result<Value> crypto_blake3(Call&, Args& a) { return Value(base::blake3::hash_hex(a.get<std::string>(0))); }

Result<Value> encoding_base64_encode(Call&, Args& a) {
  const std::vector<std::uint8_t>& bytes = a.get<sql::Bytes>(0).data;
  sql::memory::Built<std::string> room("a text");
  // The room is reserved first so that a refusal returns as an error before any encoding;
  // base64_encode then writes into that same string.
  TRY(room.reserve(crypto::base64_length(bytes.size())));
  return Value(crypto::base64_encode(bytes, crypto::kStandardAlphabet, TRY(std::move(room).take())));
}

// One message whatever is wrong: where the fault sits is not the caller's
// business and not worth a second text.
Result<Value> encoding_base64_decode(Call& c, Args& a) {
  // The defaults apply: standard alphabet, no padding, no stray bits. QQ decodes to the byte 0x41,
  // while QR leaves a set bit over and QQ== holds characters outside the alphabet, so both are
  // refused.
  auto bytes = crypto::base64_decode(a.get<std::string>(0));
  if (!bytes) return fail(invalid_arguments(c, "invalid base64"));
  return Value(sql::Bytes{std::move(*bytes)});
}

}  // namespace engine::fnc::body
