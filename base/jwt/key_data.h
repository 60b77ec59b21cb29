#pragma once
// Inside base_jwt only: what a key holds, and signing with it. Keeps OpenSSL
// out of jwt.h.
#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/jwt/jwt.h"

namespace base::jwt::detail {

enum class Family : std::uint8_t { Hmac, Rsa, Pss, Ec, Ed };

Family family_of(Algorithm alg);

struct KeyData {
  Algorithm alg = Algorithm::HS256;
  std::string secret;       // HMAC
  EVP_PKEY* pkey = nullptr;  // every other family; owned
  bool claims_reader = false;

  KeyData() = default;
  KeyData(const KeyData&) = delete;
  KeyData& operator=(const KeyData&) = delete;
  ~KeyData();
};

struct KeyAccess {
  static const KeyData& of(const EncodingKey& k) { return *k.data_; }
  static const KeyData& of(const DecodingKey& k) { return *k.data_; }
  static EncodingKey encoding(std::shared_ptr<const KeyData> d) { return EncodingKey(std::move(d)); }
  static DecodingKey decoding(std::shared_ptr<const KeyData> d) { return DecodingKey(std::move(d)); }
};

// The JOSE signature of `input`: HMAC bytes, RSA bytes, fixed-size r||s for
// ECDSA, or the Ed25519 signature.
base::Result<std::string> sign(const KeyData& key, std::string_view input);
// True only when `signature` is a valid one of `input` under `key`.
bool verify(const KeyData& key, std::string_view input, std::string_view signature);

}  // namespace base::jwt::detail
