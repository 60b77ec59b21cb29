/*
 * Tests the base64url codec, the suitability checks on keys, token decoding and the claim checks.
 * Asymmetric keys are generated with OpenSSL on first use and shared by the tests, while HMAC keys
 * use one fixed secret. signer and verifier give matching keys for an algorithm, and most tests
 * run a table of inputs against the expected text or DecodeFailure. Times are set relative to the
 * current clock, since decode reads the real time.
 */
#include "base/jwt/jwt.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <ctime>
#include <map>
#include <string>

#include "base/jwt/base64url.h"

namespace base::jwt {
namespace {

// Drives the cross-check of every signing algorithm against every verifying one, 13 × 13 = 169
// decodes. An algorithm left out here would go untested there.
constexpr Algorithm kAll[] = {Algorithm::HS256, Algorithm::HS384, Algorithm::HS512, Algorithm::RS256, Algorithm::RS384,
                              Algorithm::RS512, Algorithm::PS256, Algorithm::PS384, Algorithm::PS512, Algorithm::ES256,
                              Algorithm::ES384, Algorithm::ES512, Algorithm::EdDSA};

// Key pairs made afresh for the test run; nothing secret is committed.
struct Pair {
  std::string private_pem, public_pem;
};

// Takes ownership of the BIO. The data pointer refers to memory inside it, so the text must be
// copied before BIO_free.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

// EVP_PKEY_Q_keygen is variadic and reads its extra argument by key type: a size_t bit count for
// RSA, a curve name for EC, nothing for ED25519 and ED448. That is why bits is a std::size_t and
// why each form has its own call.
Pair generate(const char* type, const char* param = nullptr, std::size_t bits = 0) {
  EVP_PKEY* k = bits ? EVP_PKEY_Q_keygen(nullptr, nullptr, type, bits)
                     : param ? EVP_PKEY_Q_keygen(nullptr, nullptr, type, param)
                             : EVP_PKEY_Q_keygen(nullptr, nullptr, type);
  EXPECT_NE(k, nullptr);
  BIO* priv = BIO_new(BIO_s_mem());
  BIO* pub = BIO_new(BIO_s_mem());
  // The null cipher leaves the private key unencrypted, the form that from_pem takes. The public
  // key is written separately as a "PUBLIC KEY" block.
  PEM_write_bio_PrivateKey(priv, k, nullptr, nullptr, 0, nullptr, nullptr);
  PEM_write_bio_PUBKEY(pub, k);
  Pair p{bio_text(priv), bio_text(pub)};
  EVP_PKEY_free(k);
  return p;
}

// The map is built on the first call and kept for the whole run, so RSA generation is paid for
// once and returned references stay valid. "rsa1024" and "ed448" are there to be refused. An
// unknown name makes at() throw.
const Pair& pair(const std::string& name) {
  static const std::map<std::string, Pair> pairs = [] {
    std::map<std::string, Pair> m;
    m["rsa"] = generate("RSA", nullptr, 2048);
    m["rsa1024"] = generate("RSA", nullptr, 1024);
    m["p256"] = generate("EC", "P-256");
    m["p384"] = generate("EC", "P-384");
    m["p521"] = generate("EC", "P-521");
    m["ed25519"] = generate("ED25519");
    m["ed448"] = generate("ED448");
    return m;
  }();
  return pairs.at(name);
}

// Null means an HMAC algorithm, for which signer and verifier fall back to the shared secret. All
// six RSA algorithms get the same pair.
const Pair* pair_for(Algorithm alg) {
  switch (alg) {
    case Algorithm::RS256: case Algorithm::RS384: case Algorithm::RS512:
    case Algorithm::PS256: case Algorithm::PS384: case Algorithm::PS512: return &pair("rsa");
    case Algorithm::ES256: return &pair("p256");
    case Algorithm::ES384: return &pair("p384");
    case Algorithm::ES512: return &pair("p521");
    case Algorithm::EdDSA: return &pair("ed25519");
    default: return nullptr;
  }
}

// The secret here must equal the one in verifier and the one used by the hand-made HMAC in
// MalformedTokensAreRefused, or the signatures will not match.
EncodingKey signer(Algorithm alg) {
  const Pair* p = pair_for(alg);
  auto k = p ? EncodingKey::from_pem(alg, p->private_pem) : EncodingKey::from_secret(alg, "secret");
  EXPECT_TRUE(k) << k.error();
  return *k;
}

DecodingKey verifier(Algorithm alg) {
  const Pair* p = pair_for(alg);
  auto k = p ? DecodingKey::from_pem(alg, p->public_pem) : DecodingKey::from_secret(alg, "secret");
  EXPECT_TRUE(k) << k.error();
  return *k;
}

// Success becomes an empty string. A test that looks for an expected message therefore fails when
// a key is accepted by mistake.
template <class R>
std::string error_of(const R& r) {
  return r ? "" : r.error();
}

// The other settings keep their defaults: "exp" is required, the leeway is 60 seconds and "aud" is
// checked against an empty audience list.
Validation accept(Algorithm alg) { return Validation{.algorithms = {alg}}; }

std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }
// A negative number of seconds gives an expiry in the past.
std::string exp_in(std::int64_t seconds) { return "{\"exp\":" + std::to_string(now() + seconds) + "}"; }

TEST(Base64Url, EncodesAndRefusesEverythingButTheCanonicalForm) {
  struct Case {
    std::string bytes, text;
  };
  // The bytes fb ff split into 62, 63 and 60, which gives "-_8" and so covers both characters
  // special to the URL alphabet. The last case starts with a zero byte, so its string needs an
  // explicit length.
  for (const Case& c : {Case{"", ""}, Case{"f", "Zg"}, Case{"fo", "Zm8"}, Case{"foo", "Zm9v"},
                        Case{"\xfb\xff", "-_8"}, Case{std::string("\0\x10\x83", 3), "ABCD"}}) {
    EXPECT_EQ(base64url_encode(c.bytes), c.text);
    EXPECT_EQ(base64url_decode(c.text).value_or("<failed>"), c.bytes) << c.text;
  }
  // These cover padding, impossible lengths and leftover bits. In "Zm9" the last character is 61,
  // whose low two bits are 01, so it is refused while "Zm8" (60) decodes to "fo".
  for (const char* bad : {"Zg==", "Zg=", "Z", "Zh", "Zm9", "Zm9v+", "Zm9v/", "Zm 9v", "Zm9v\n"})
    EXPECT_FALSE(base64url_decode(bad)) << bad;
}

// Every key verifies exactly one algorithm, even when the settings accept all.
TEST(Jwt, EachKeyVerifiesItsOwnAlgorithmOnly) {
  // With every algorithm accepted, the settings cannot be what refuses a token; a mismatch has to
  // come from the algorithm bound to the key.
  Validation all{.algorithms = {std::begin(kAll), std::end(kAll)}};
  std::string claims = exp_in(600);
  for (Algorithm signed_with : kAll) {
    auto token = encode(Header{.alg = signed_with}, claims, signer(signed_with));
    ASSERT_TRUE(token) << token.error();
    // Several algorithms share key material: the three HMAC ones use one secret and the six RSA
    // ones use one pair. Refusing HS256 under an HS384 key, or RS256 under a PS256 key, thus
    // depends on the algorithm check and not on differing keys.
    for (Algorithm verified_with : kAll) {
      auto got = decode(*token, verifier(verified_with), all);
      if (signed_with == verified_with) {
        ASSERT_TRUE(got) << algorithm_name(signed_with) << ": " << got.error().message;
        EXPECT_EQ(got->claims, claims);
        EXPECT_EQ(got->header.alg, signed_with);
      } else {
        ASSERT_FALSE(got) << algorithm_name(signed_with) << " passed as " << algorithm_name(verified_with);
        EXPECT_EQ(got.error().failure, DecodeFailure::AlgorithmMismatch);
      }
    }
  }
}

TEST(Jwt, KeysThatDoNotSuitTheirAlgorithmAreRefused) {
  // These helpers reduce each attempt to its error text, so that PEM and JWK cases for both key
  // classes fit in one table.
  auto enc_pem = [](Algorithm a, const std::string& pem) { return error_of(EncodingKey::from_pem(a, pem)); };
  auto dec_pem = [](Algorithm a, const std::string& pem) { return error_of(DecodingKey::from_pem(a, pem)); };
  auto dec_jwk = [](Algorithm a, const std::string& jwk) { return error_of(DecodingKey::from_jwk(a, jwk)); };
  auto enc_jwk = [](Algorithm a, const std::string& jwk) { return error_of(EncodingKey::from_jwk(a, jwk)); };
  const std::string p256_x = "f83OJ3D2xF1Bg8vub9tLe1gHMzV76e8Tus9uPHvRVEU";
  const std::string p256_y = "x_FEzRu9m36HLN_tue659LNpXW6pCyStikYjKIWI5a0";
  // Builds a P-256 public JWK around a fixed x. A non-empty extra must start with its own comma,
  // as it is placed right after y; passing another y spoils just that member.
  auto ec_jwk = [&](std::string extra, std::string y) {
    return R"({"kty":"EC","crv":"P-256","x":")" + p256_x + R"(","y":")" + y + "\"" + extra + "}";
  };
  // Shows that the unaltered key is accepted, so the refusals below come from what each case
  // changes.
  ASSERT_EQ(dec_jwk(Algorithm::ES256, ec_jwk("", p256_y)), "");

  struct Case {
    std::string error, expected;
  };
  // Each case names a fragment of the message, which ties the refusal to a particular check. In
  // the "trailing bits" case y has 43 characters, 258 bits for 256 bits of data; ending in '1'
  // (53) instead of '0' (52) sets one of the two spare bits.
  const Case cases[] = {
      {error_of(EncodingKey::from_secret(Algorithm::HS256, "")), "must not be empty"},
      {error_of(DecodingKey::from_secret(Algorithm::RS256, "secret")), "not a secret"},
      {dec_pem(Algorithm::HS256, pair("rsa").public_pem), "takes a secret"},
      {dec_pem(Algorithm::RS256, pair("rsa1024").public_pem), "at least 2048 bits"},
      {dec_pem(Algorithm::ES256, pair("p384").public_pem), "P-256"},
      {dec_pem(Algorithm::ES384, pair("p521").public_pem), "P-384"},
      {dec_pem(Algorithm::ES512, pair("p384").public_pem), "P-521"},
      {dec_pem(Algorithm::EdDSA, pair("ed448").public_pem), "Ed25519"},
      {dec_pem(Algorithm::EdDSA, pair("rsa").public_pem), "Ed25519"},
      {dec_pem(Algorithm::PS256, pair("p256").public_pem), "RSA"},
      {dec_pem(Algorithm::RS256, pair("rsa").private_pem), "public key, not a private one"},
      {enc_pem(Algorithm::RS256, pair("rsa").public_pem), "cannot sign"},
      {dec_pem(Algorithm::RS256, "not a key"), "not PEM"},
      {dec_pem(Algorithm::RS256, "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"), "not a supported"},
      {dec_pem(Algorithm::RS256, "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"), "malformed"},
      {dec_jwk(Algorithm::ES256, "[1]"), "JSON object"},
      {dec_jwk(Algorithm::ES256, "{"), "not valid JSON"},
      {dec_jwk(Algorithm::ES256, std::string(40, '[') + std::string(40, ']')), "too deep"},
      {dec_jwk(Algorithm::ES256, ec_jwk(R"(,"alg":"ES384")", p256_y)), "\"alg\" is not ES256"},
      {dec_jwk(Algorithm::ES256, ec_jwk(R"(,"use":"enc")", p256_y)), "\"use\""},
      {dec_jwk(Algorithm::RS256, ec_jwk("", p256_y)), "kty \"RSA\""},
      {dec_jwk(Algorithm::ES384, ec_jwk("", p256_y)), "on P-384"},
      {dec_jwk(Algorithm::ES256, ec_jwk("", "x_FEzRu9m36HLN_tue659LNpXW6pCyStikYjKIWI5a1")), "trailing bits"},
      {dec_jwk(Algorithm::ES256, ec_jwk("", p256_x)), "valid key"},  // not on the curve
      {enc_jwk(Algorithm::ES256, ec_jwk("", p256_y)), "no private member"},
      {enc_jwk(Algorithm::ES256, ec_jwk(R"(,"d":"AQ")", p256_y)), "valid key"},  // d does not belong to x, y
      {dec_jwk(Algorithm::HS256, R"({"kty":"oct","k":"Zm9v="})"), "padded"},
      {enc_jwk(Algorithm::RS256, R"({"kty":"RSA","n":"AQAB","e":"AQAB","d":"AQ","p":"AQ"})"), "p, q, dp, dq and qi"},
      {dec_jwk(Algorithm::EdDSA, R"({"kty":"OKP","crv":"Ed448","x":"AA"})"), "Ed25519"},
      {enc_jwk(Algorithm::EdDSA, R"({"kty":"OKP","crv":"Ed25519","x":")" + std::string(43, 'A') +
                                     R"(","d":")" + std::string(43, 'A') + "\"}"),
       "do not belong together"},
  };
  // EXPECT rather than ASSERT lets one run report every case that fails. A key that was accepted
  // shows up as an empty "got".
  for (const Case& c : cases)
    EXPECT_NE(c.error.find(c.expected), std::string::npos) << "got: '" << c.error << "', wanted: " << c.expected;
}

// OpenSSL's default passphrase callback prompts on the terminal, which would stall an unattended
// run. The key must therefore be turned away before OpenSSL is asked to decrypt it.
TEST(Jwt, EncryptedPemIsRefusedWithoutAskingForAPassphrase) {
  EVP_PKEY* k = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  BIO* bio = BIO_new(BIO_s_mem());
  char pass[] = "pass";
  ASSERT_EQ(PEM_write_bio_PKCS8PrivateKey(bio, k, EVP_aes_128_cbc(), pass, 4, nullptr, nullptr), 1);
  // bio_text also frees the BIO, so only the key remains to be released.
  std::string pem = bio_text(bio);
  EVP_PKEY_free(k);
  // Confirms that the input really is an encrypted PEM block; otherwise the refusal below could
  // have another cause.
  ASSERT_NE(pem.find("ENCRYPTED PRIVATE KEY"), std::string::npos);
  EXPECT_EQ(error_of(EncodingKey::from_pem(Algorithm::ES256, pem)), "encrypted PEM keys are not supported");
}

TEST(Jwt, MalformedTokensAreRefused) {
  const Validation v = accept(Algorithm::HS256);
  const DecodingKey key = verifier(Algorithm::HS256);
  // The valid halves. Most cases replace one of them and keep the other, so a refusal points to
  // the part that was changed.
  const std::string ok_header = R"({"typ":"JWT","alg":"HS256"})";
  const std::string ok_claims = exp_in(600);
  // encode() refuses bad input, so crafted parts get their HMAC by hand: each
  // case then fails on the part under test, not on its signature.
  auto forge = [](std::string header, std::string payload) {
    std::string input = base64url_encode(header) + "." + base64url_encode(payload);
    // SHA-256 fills 32 of the 64 bytes; len holds the real size, and just that many bytes are
    // encoded.
    unsigned char mac[64];
    std::size_t len = 0;
    EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, "secret", 6,
              reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, sizeof mac, &len);
    return input + "." + base64url_encode(std::string(reinterpret_cast<char*>(mac), len));
  };
  // Proves that forge makes acceptable tokens. Without this, a mistake in the hand-made HMAC could
  // hide behind the expected failures.
  ASSERT_TRUE(decode(forge(ok_header, ok_claims), key, v));

  struct Case {
    std::string token;
    DecodeFailure failure;
  };
  // The repeated "exp" ends with a valid time, so a reader that keeps the last value would accept
  // it. The 128 arrays stand inside the claims object and reach depth 129, one over the limit. The
  // HS384 header has an HMAC made with SHA-256, yet the result is AlgorithmMismatch, because the
  // algorithm is compared before the signature.
  const Case cases[] = {
      {"", DecodeFailure::Malformed},
      {"a.b", DecodeFailure::Malformed},
      {forge(ok_header, ok_claims) + ".x", DecodeFailure::Malformed},
      {forge("not json", ok_claims), DecodeFailure::Malformed},
      {forge("[]", ok_claims), DecodeFailure::Malformed},
      {forge(R"({"typ":"JWT"})", ok_claims), DecodeFailure::Malformed},
      {forge(R"({"alg":"none"})", ok_claims), DecodeFailure::Malformed},
      {forge(R"({"alg":"hs256"})", ok_claims), DecodeFailure::Malformed},
      {forge(R"({"alg":256})", ok_claims), DecodeFailure::Malformed},
      {forge(R"({"alg":"HS256","alg":"HS256"})", ok_claims), DecodeFailure::Malformed},
      {forge(R"({"alg":"HS256","kid":7})", ok_claims), DecodeFailure::Malformed},
      {forge(R"({"alg":"HS256","crit":["exp"]})", ok_claims), DecodeFailure::Malformed},
      {forge(ok_header, "[1]"), DecodeFailure::Malformed},
      {forge(ok_header, ok_claims + " x"), DecodeFailure::Malformed},
      {forge(ok_header, "{\"exp\":1,\"exp\":" + std::to_string(now() + 600) + "}"), DecodeFailure::Malformed},
      {forge(ok_header, "{\"x\":\"\xff\"}"), DecodeFailure::Malformed},
      {forge(ok_header, "{\"a\":" + std::string(128, '[') + std::string(128, ']') + "}"), DecodeFailure::Malformed},
      {forge(R"({"alg":"HS384"})", ok_claims), DecodeFailure::AlgorithmMismatch},
      {forge(ok_header, "{\"exp\":1}"), DecodeFailure::Expired},
  };
  std::string flipped = forge(ok_header, ok_claims);
  // Changes a character near the end but not the last one. A 32-byte HMAC takes 43 characters, and
  // the last holds 4 data bits and 2 that must be zero; altering it could give Malformed instead
  // of InvalidSignature.
  flipped[flipped.size() - 5] = flipped[flipped.size() - 5] == 'A' ? 'B' : 'A';
  EXPECT_EQ(decode(flipped, key, v).error().failure, DecodeFailure::InvalidSignature);
  for (const Case& c : cases) {
    auto got = decode(c.token, key, v);
    // Must be an ASSERT: calling error() on a result that holds a value is undefined.
    ASSERT_FALSE(got) << c.token;
    EXPECT_EQ(got.error().failure, c.failure) << c.token << ": " << got.error().message;
  }
  // Nesting up to the limit is fine.
  EXPECT_TRUE(decode(forge(ok_header, "{\"exp\":" + std::to_string(now() + 600) + ",\"a\":" + std::string(127, '[') +
                                          std::string(127, ']') + "}"),
                     key, v));
}

TEST(Jwt, ClaimChecks) {
  const EncodingKey enc = signer(Algorithm::HS256);
  const DecodingKey dec = verifier(Algorithm::HS256);
  // Gives a time d seconds from now as text. The table is filled before any token is decoded, so
  // cases near the 60-second leeway keep 5 seconds of room: -55 still passes and -65 has already
  // expired.
  auto t = [](std::int64_t d) { return std::to_string(now() + d); };
  struct Case {
    std::string claims;
    Validation v;
    std::optional<DecodeFailure> failure;
  };
  const Validation base = accept(Algorithm::HS256);
  // Hands each case its own copy of the base settings with one change, so no case affects another.
  auto with = [&](auto change) {
    Validation v = base;
    change(v);
    return v;
  };
  // The two large numbers lie on either side of 2^63-1. A null "exp" counts as missing, not as the
  // wrong type. An "nbf" an hour ahead passes by default, since that check is off unless asked
  // for. The list ["a",7] is refused although "a" is accepted, because one non-string element
  // spoils the whole list.
  const Case cases[] = {
      {"{\"exp\":" + t(-55) + "}", base, std::nullopt},
      {"{\"exp\":" + t(-65) + "}", base, DecodeFailure::Expired},
      {"{\"exp\":" + t(-65) + "}", with([](Validation& v) { v.validate_exp = false; }), std::nullopt},
      {"{\"exp\":" + t(-65) + "}", with([](Validation& v) { v.leeway = 120; }), std::nullopt},
      {"{\"exp\":-1}", base, DecodeFailure::InvalidClaim},
      {"{\"exp\":1.5e9}", base, DecodeFailure::InvalidClaim},
      {"{\"exp\":\"" + t(600) + "\"}", base, DecodeFailure::InvalidClaim},
      {"{\"exp\":9223372036854775807}", base, std::nullopt},
      {"{\"exp\":9223372036854775808}", base, DecodeFailure::InvalidClaim},
      {"{\"exp\":null}", base, DecodeFailure::MissingClaim},
      {"{}", base, DecodeFailure::MissingClaim},
      {"{}", with([](Validation& v) { v.required_claims.clear(); }), std::nullopt},
      {"{\"exp\":" + t(600) + ",\"nbf\":" + t(3600) + "}", base, std::nullopt},
      {"{\"exp\":" + t(600) + ",\"nbf\":" + t(3600) + "}", with([](Validation& v) { v.validate_nbf = true; }),
       DecodeFailure::NotYetValid},
      {"{\"exp\":" + t(600) + ",\"nbf\":" + t(55) + "}", with([](Validation& v) { v.validate_nbf = true; }),
       std::nullopt},
      {"{\"exp\":" + t(600) + ",\"nbf\":-3}", with([](Validation& v) { v.validate_nbf = true; }),
       DecodeFailure::InvalidClaim},
      {"{\"exp\":" + t(600) + ",\"aud\":7}", base, DecodeFailure::InvalidClaim},
      {"{\"exp\":" + t(600) + ",\"aud\":[\"a\",7]}", with([](Validation& v) { v.audience = {"a"}; }),
       DecodeFailure::InvalidClaim},
      {"{\"exp\":" + t(600) + ",\"aud\":[]}", with([](Validation& v) { v.audience = {"a"}; }),
       DecodeFailure::InvalidAudience},
      {"{\"exp\":" + t(600) + ",\"aud\":7}", with([](Validation& v) { v.validate_aud = false; }), std::nullopt},
      {"{\"exp\":" + t(600) + ",\"iss\":7}", with([](Validation& v) { v.issuer = {"7"}; }),
       DecodeFailure::InvalidIssuer},
      {"{\"exp\":" + t(600) + ",\"jti\":null}", with([](Validation& v) { v.required_claims = {"exp", "jti"}; }),
       DecodeFailure::MissingClaim},
  };
  for (const Case& c : cases) {
    // encode accepts all these claims, as it asks just for a JSON object; the values are judged in
    // decode.
    auto token = encode(Header{.alg = Algorithm::HS256}, c.claims, enc);
    ASSERT_TRUE(token) << token.error();
    auto got = decode(*token, dec, c.v);
    // An empty failure means that the token is expected to pass.
    if (!c.failure) {
      EXPECT_TRUE(got) << c.claims << ": " << got.error().message;
    } else {
      ASSERT_FALSE(got) << c.claims;
      EXPECT_EQ(got.error().failure, *c.failure) << c.claims << ": " << got.error().message;
    }
  }
}

// Unverified reads and verification cannot stand in for each other.
TEST(Jwt, UnverifiedReadsAndVerificationAreKeptApart) {
  // HS512 differs from the HS256 of the claims-reading key, so a successful read shows that the
  // header's algorithm is not compared with the key.
  const EncodingKey enc = signer(Algorithm::HS512);
  // The token expired 9999 seconds ago, far beyond the leeway; it can be read below because the
  // settings switch validate_exp off.
  auto token = *encode(Header{.alg = Algorithm::HS512, .kid = "k"}, exp_in(-9999), enc);
  // "exp" is still required by default, and the token carries it. The algorithms list names HS256,
  // which the read ignores.
  Validation unverified{.algorithms = {Algorithm::HS256}, .validate_exp = false, .validate_aud = false,
                        .validate_signature = false};

  auto read = read_unverified(token, DecodingKey::claims_reader(), unverified);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->header.alg, Algorithm::HS512);
  EXPECT_EQ(read->header.kid, "k");

  // The token is well formed, so Misuse here shows that the key is refused before the algorithm or
  // the expiry is considered.
  EXPECT_EQ(decode(token, DecodingKey::claims_reader(), accept(Algorithm::HS256)).error().failure,
            DecodeFailure::Misuse);
  // The key is the right one this time; the refusal comes from validate_signature being off.
  EXPECT_EQ(decode(token, verifier(Algorithm::HS512), unverified).error().failure, DecodeFailure::Misuse);
  // The reverse case: a real verifying key is turned away by the unverified read.
  EXPECT_EQ(read_unverified(token, verifier(Algorithm::HS512), unverified).error().failure, DecodeFailure::Misuse);
  // encode keeps to the same binding: an HS512 key does not sign under an HS256 header, and claims
  // that are an array are refused even when the algorithm matches.
  EXPECT_FALSE(encode(Header{.alg = Algorithm::HS256}, "{}", enc));
  EXPECT_FALSE(encode(Header{.alg = Algorithm::HS512}, "[]", enc));
}

}  // namespace
}  // namespace base::jwt
