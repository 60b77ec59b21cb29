/*
 * Turns secrets, PEM text and JWKs into checked key material, then signs and verifies token bytes
 * with it through OpenSSL. Each EncodingKey or DecodingKey factory goes through secret_key,
 * from_pem or from_jwk, which parse the input and, for key pairs, let check_suits match it to the
 * algorithm before wrapping it in a shared KeyData. The algorithm is fixed in KeyData at that
 * point, and sign and verify take the digest, padding and signature layout from it alone. Failures
 * while loading or signing come back as a base::Result with a message, while verify only answers
 * true or false.
 */
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/hmac.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <array>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base/jwt/base64url.h"
#include "base/jwt/json_scan.h"
#include "base/jwt/key_data.h"

namespace base::jwt {
namespace detail {

Family family_of(Algorithm alg) {
  switch (alg) {
    case Algorithm::HS256: case Algorithm::HS384: case Algorithm::HS512: return Family::Hmac;
    case Algorithm::RS256: case Algorithm::RS384: case Algorithm::RS512: return Family::Rsa;
    case Algorithm::PS256: case Algorithm::PS384: case Algorithm::PS512: return Family::Pss;
    case Algorithm::ES256: case Algorithm::ES384: case Algorithm::ES512: return Family::Ec;
    case Algorithm::EdDSA: return Family::Ed;
  }
  // Reached only for a value outside the enumerators. Such a value counts as HMAC here, while
  // digest_of gives it no digest.
  return Family::Hmac;
}

// KeyData owns both forms of key: the secret bytes are wiped before the string releases them, and
// the one reference to pkey is dropped. An HMAC key has a null pkey, which EVP_PKEY_free accepts.
KeyData::~KeyData() {
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
  EVP_PKEY_free(pkey);
}

}  // namespace detail

namespace {

using detail::Family;
using detail::KeyData;

// 1 MiB. The cap also keeps sizes well inside int and long, so the narrowing casts handed to
// OpenSSL further down cannot overflow; every loader checks it before casting.
constexpr std::size_t kMaxKeyText = 1 << 20;
// The error messages spell out 2048 and 16384 as text, so a change to either limit has to be made
// there as well.
constexpr int kMinRsaBits = 2048;
constexpr int kMaxRsaBits = 16384;

const EVP_MD* digest_of(Algorithm alg) {
  switch (alg) {
    case Algorithm::HS256: case Algorithm::RS256: case Algorithm::PS256: case Algorithm::ES256: return EVP_sha256();
    case Algorithm::HS384: case Algorithm::RS384: case Algorithm::PS384: case Algorithm::ES384: return EVP_sha384();
    case Algorithm::HS512: case Algorithm::RS512: case Algorithm::PS512: case Algorithm::ES512: return EVP_sha512();
    // Ed25519 hashes internally, and OpenSSL requires a null digest when such a signature is
    // started. Null is therefore a valid answer here, not an error.
    case Algorithm::EdDSA: return nullptr;
  }
  return nullptr;
}

struct Curve {
  int nid;
  const char* group;  // OpenSSL group name
  const char* jwk;    // JWK "crv"
  // The bit size rounded up to whole bytes: P-521 needs 66, because 65 bytes hold only 520 bits.
  // An ES512 signature is thus 132 bytes and an ES256 one 64.
  std::size_t field;  // bytes of one coordinate, and of r and of s
};

// Meaningful only for the EC algorithms. Anything other than ES384 and ES512 falls to P-256, so
// callers establish that the family is Ec first.
Curve curve_of(Algorithm alg) {
  switch (alg) {
    case Algorithm::ES384: return {NID_secp384r1, "secp384r1", "P-384", 48};
    case Algorithm::ES512: return {NID_secp521r1, "secp521r1", "P-521", 66};
    default: return {NID_X9_62_prime256v1, "prime256v1", "P-256", 32};
  }
}

// OpenSSL leaves reasons on a per-thread queue; they are not ours to keep.
template <class T>
T cleared(T v) {
  // The argument is already built when this runs, so wrapping a return expression clears whatever
  // the failed OpenSSL calls queued and passes the result through unchanged.
  ERR_clear_error();
  return v;
}

struct PkeyDeleter {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

std::string family_text(Family f) {
  switch (f) {
    case Family::Hmac: return "an HMAC secret";
    case Family::Rsa: case Family::Pss: return "an RSA key";
    case Family::Ec: return "an EC key";
    case Family::Ed: return "an Ed25519 key";
  }
  return "a key";
}

// Whether `pkey` is of the one kind that `alg` signs with.
base::Result<void> check_suits(Algorithm alg, EVP_PKEY* pkey) {
  std::string want = std::string(algorithm_name(alg)) + " needs " + family_text(detail::family_of(alg));
  switch (detail::family_of(alg)) {
    case Family::Hmac: return base::fail(std::string(algorithm_name(alg)) + " takes a secret, not a key pair");
    case Family::Rsa:
    case Family::Pss:
      // RS* and PS* share plain RSA keys; the padding is chosen per signature in set_pss. A key
      // typed "RSA-PSS" has a different name in OpenSSL and is refused here.
      if (!EVP_PKEY_is_a(pkey, "RSA")) return base::fail(want);
      if (EVP_PKEY_get_bits(pkey) < kMinRsaBits) return base::fail("RSA keys must have at least 2048 bits");
      if (EVP_PKEY_get_bits(pkey) > kMaxRsaBits) return base::fail("RSA keys of more than 16384 bits are not supported");
      return {};
    case Family::Ec: {
      if (!EVP_PKEY_is_a(pkey, "EC")) return base::fail(want);
      char name[64] = {};
      std::size_t len = 0;
      Curve c = curve_of(alg);
      // Names are compared through their numeric id rather than as text. An unknown name maps to
      // NID_undef, which equals none of the curve ids, so it is refused too.
      if (!EVP_PKEY_get_utf8_string_param(pkey, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, &len) ||
          OBJ_txt2nid(name) != c.nid)
        return cleared(base::fail(std::string(algorithm_name(alg)) + " needs an EC key on " + c.jwk));
      return {};
    }
    case Family::Ed:
      if (!EVP_PKEY_is_a(pkey, "ED25519")) return base::fail(want);
      return {};
  }
  return base::fail(want);
}

// Takes over the key. The release comes after make_shared, so if that allocation throws, the Pkey
// still frees the key.
std::shared_ptr<KeyData> with_pkey(Algorithm alg, Pkey pkey) {
  auto d = std::make_shared<KeyData>();
  d->alg = alg;
  d->pkey = pkey.release();
  return d;
}

// Shared by raw secrets and "oct" JWKs, so both get the same family, emptiness and size checks.
// The bytes are copied into KeyData, which leaves the caller free to wipe its own buffer
// afterwards.
base::Result<std::shared_ptr<const KeyData>> secret_key(Algorithm alg, std::string_view secret) {
  if (detail::family_of(alg) != Family::Hmac)
    return base::fail(std::string(algorithm_name(alg)) + " needs " + family_text(detail::family_of(alg)) +
                      ", not a secret");
  if (secret.empty()) return base::fail("an HMAC secret must not be empty");
  if (secret.size() > kMaxKeyText) return base::fail("key text is too long");
  auto d = std::make_shared<KeyData>();
  d->alg = alg;
  d->secret.assign(secret);
  return d;
}

// ---- PEM ----

struct PemBlock {
  // The words between BEGIN and the dashes, such as "EC PRIVATE KEY"; they alone decide which DER
  // parser is used.
  std::string label;
  std::string der;
};

// Decodes the first PEM block in the text; whatever follows that block is not looked at. The BIO
// reads the caller's memory without copying it, so it is freed before returning.
base::Result<PemBlock> read_pem(std::string_view text) {
  if (text.size() > kMaxKeyText) return base::fail("key text is too long");
  BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  if (!bio) return cleared(base::fail("out of memory reading a PEM key"));
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long len = 0;
  int ok = PEM_read_bio(bio, &name, &header, &data, &len);
  BIO_free(bio);
  if (!ok) return cleared(base::fail("key text is not PEM"));
  PemBlock block{name, std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(len))};
  bool has_headers = header && *header;
  OPENSSL_free(name);
  OPENSSL_free(header);
  // The decoded buffer may hold a private key, so it is wiped as it is freed. This comes after the
  // copy into block and before the encryption check, so that early return leaks nothing.
  OPENSSL_clear_free(data, static_cast<std::size_t>(len));
  // Headers only ever carry legacy encryption; we never prompt for a passphrase.
  if (has_headers || block.label == "ENCRYPTED PRIVATE KEY") return base::fail("encrypted PEM keys are not supported");
  return block;
}

// Runs one DER parser over the whole buffer. The parser moves p past what it consumed, so p must
// land exactly on end: a 120-byte structure followed by 2 more bytes leaves p two short and the
// key is refused.
template <class F>
base::Result<Pkey> from_der(const std::string& der, F parse) {
  if (der.size() > kMaxKeyText) return base::fail("key text is too long");
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  const unsigned char* end = p + der.size();
  EVP_PKEY* key = parse(&p, static_cast<long>(der.size()));
  if (!key) return cleared(base::fail("PEM key content is malformed"));
  // Owned before the trailing-bytes check so that the early return frees the key.
  Pkey owned(key);
  if (p != end) return base::fail("PEM key content has trailing bytes");
  return owned;
}

bool is_private_label(const std::string& l) {
  return l == "PRIVATE KEY" || l == "RSA PRIVATE KEY" || l == "EC PRIVATE KEY";
}

// Picks the parser by label. "PRIVATE KEY" is PKCS#8 and names its own key type, so an RSA key
// offered for ES256 parses here and is turned down later by check_suits. The other two labels fix
// the type in advance.
base::Result<Pkey> private_from_pem(std::string_view text) {
  PemBlock b = TRY(read_pem(text));
  if (b.label == "PRIVATE KEY")
    return from_der(b.der, [](const unsigned char** p, long n) -> EVP_PKEY* {
      PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, p, n);
      if (!info) return nullptr;
      // The conversion makes a separate key object, so info is freed whether or not it worked. A
      // null result becomes the "malformed" error in from_der.
      EVP_PKEY* k = EVP_PKCS82PKEY(info);
      PKCS8_PRIV_KEY_INFO_free(info);
      return k;
    });
  if (b.label == "RSA PRIVATE KEY")
    return from_der(b.der, [](const unsigned char** p, long n) { return d2i_PrivateKey(EVP_PKEY_RSA, nullptr, p, n); });
  if (b.label == "EC PRIVATE KEY")
    return from_der(b.der, [](const unsigned char** p, long n) { return d2i_PrivateKey(EVP_PKEY_EC, nullptr, p, n); });
  if (b.label == "PUBLIC KEY" || b.label == "RSA PUBLIC KEY") return base::fail("a public key cannot sign");
  return base::fail("PEM block is not a supported private key");
}

base::Result<Pkey> public_from_pem(std::string_view text) {
  PemBlock b = TRY(read_pem(text));
  if (b.label == "PUBLIC KEY")
    return from_der(b.der, [](const unsigned char** p, long n) { return d2i_PUBKEY(nullptr, p, n); });
  if (b.label == "RSA PUBLIC KEY")
    return from_der(b.der, [](const unsigned char** p, long n) { return d2i_PublicKey(EVP_PKEY_RSA, nullptr, p, n); });
  // Private labels are recognised only to give a clearer message; no private key is parsed on the
  // verifying path.
  if (is_private_label(b.label)) return base::fail("verification takes a public key, not a private one");
  return base::fail("PEM block is not a supported public key");
}

// ---- JWK ----

struct BnDeleter {
  // Some of these numbers are private key parts, so the memory is cleared on release.
  void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;

// One deleter for three OpenSSL types; the pointer type held by the unique_ptr selects the
// overload.
struct ParamDeleter {
  void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};

// A parsed JWK whose kty, alg and use have already been matched to the algorithm. The constructor
// is private and parse calls it only after the is_object check, so the accessors can index j_ as
// an object.
class Jwk {
 public:
  static base::Result<Jwk> parse(Algorithm alg, std::string_view text) {
    if (text.size() > kMaxKeyText) return base::fail("key text is too long");
    // Nesting is checked on the raw text, before the parser builds a tree from it.
    TRY(detail::json_depth_within(text, 16));
    // Malformed text gives a discarded value rather than an exception, which
    // costs far more than the parse.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) return base::fail("JWK is not valid JSON");
    if (!j.is_object()) return base::fail("JWK must be a JSON object");
    Jwk k{std::move(j)};
    std::string kty = TRY(k.text("kty"));
    // "alg" and "use" may be missing or null, but when given they must agree. For RS256, "alg":
    // null passes, "alg": "RS384" fails as a mismatch, and "alg": 5 fails because it is not a
    // string.
    if (auto a = k.optional_text("alg"); !a) return std::unexpected(a.error());
    else if (*a && **a != algorithm_name(alg)) return base::fail("JWK \"alg\" is not " + std::string(algorithm_name(alg)));
    if (auto u = k.optional_text("use"); !u) return std::unexpected(u.error());
    else if (*u && **u != "sig") return base::fail("JWK \"use\" is not \"sig\"");
    static constexpr std::array<std::pair<Family, const char*>, 5> kKty{
        {{Family::Hmac, "oct"}, {Family::Rsa, "RSA"}, {Family::Pss, "RSA"}, {Family::Ec, "EC"}, {Family::Ed, "OKP"}}};
    // Exactly one row matches the family of alg, since Rsa and Pss have a row each with the same
    // kty. A family without a row would skip the kty check altogether.
    for (auto [f, name] : kKty)
      if (f == detail::family_of(alg) && kty != name)
        return base::fail(std::string(algorithm_name(alg)) + " needs a JWK of kty \"" + name + "\"");
    return k;
  }

  // The order matters: indexing a const JSON object with a missing key is undefined, so contains
  // must come first. A null member counts as absent.
  bool has(const char* name) const { return j_.contains(name) && !j_[name].is_null(); }

  base::Result<std::string> text(const char* name) const {
    if (!j_.contains(name) || !j_[name].is_string()) return base::fail(std::string("JWK member \"") + name + "\" must be a string");
    return j_[name].get<std::string>();
  }
  base::Result<std::optional<std::string>> optional_text(const char* name) const {
    if (!has(name)) return std::optional<std::string>();
    return TRY(text(name));
  }
  base::Result<std::string> bytes(const char* name) const {
    std::string t = TRY(text(name));
    auto b = base64url_decode(t);
    if (!b) return base::fail(std::string("JWK member \"") + name + "\": " + b.error());
    return std::move(*b);
  }
  // Reads the decoded bytes as a big-endian number: "AQAB" decodes to 01 00 01, which is 65537.
  // The byte copy is wiped before the null check, so the failure path clears it too.
  base::Result<Bn> bignum(const char* name) const {
    std::string b = TRY(bytes(name));
    if (b.empty()) return base::fail(std::string("JWK member \"") + name + "\" is empty");
    BIGNUM* n = BN_bin2bn(reinterpret_cast<const unsigned char*>(b.data()), static_cast<int>(b.size()), nullptr);
    OPENSSL_cleanse(b.data(), b.size());
    if (!n) return cleared(base::fail("out of memory reading a JWK"));
    return Bn(n);
  }

 private:
  explicit Jwk(nlohmann::json j) : j_(std::move(j)) {}
  nlohmann::json j_;
};

// EC points are checked to lie on their curve; RSA checks would cost a
// primality test per key and protect no signature check.
base::Result<Pkey> pkey_from_params(const char* type, int selection, OSSL_PARAM_BLD* bld) {
  // The builder's values are copied into params here. Until this call it holds only pointers, so
  // the numbers and strings pushed by the caller must still be alive.
  std::unique_ptr<OSSL_PARAM, ParamDeleter> params(OSSL_PARAM_BLD_to_param(bld));
  std::unique_ptr<EVP_PKEY_CTX, ParamDeleter> ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &key, selection, params.get()) <= 0)
    return cleared(base::fail("JWK does not make a valid key"));
  Pkey owned(key);
  if (std::string_view(type) == "RSA") return owned;
  std::unique_ptr<EVP_PKEY_CTX, ParamDeleter> check(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  if (!check) return cleared(base::fail("out of memory reading a JWK"));
  // With a private part, the check also requires that d really produces the given public point.
  // With a public key, only the point itself is tested.
  bool ok = selection == EVP_PKEY_KEYPAIR ? EVP_PKEY_pairwise_check(check.get()) == 1
                                          : EVP_PKEY_public_check(check.get()) == 1;
  if (!ok) return cleared(base::fail("JWK does not make a valid key"));
  return owned;
}

base::Result<Pkey> rsa_from_jwk(const Jwk& k, bool with_private) {
  std::unique_ptr<OSSL_PARAM_BLD, ParamDeleter> bld(OSSL_PARAM_BLD_new());
  if (!bld) return cleared(base::fail("out of memory reading a JWK"));
  // The builder stores BIGNUM pointers, not values, so the numbers have to outlive push and last
  // until pkey_from_params has run. Growth of the vector moves the owners, not the BIGNUMs they
  // point to.
  std::vector<Bn> keep;
  auto push = [&](const char* member, const char* param) -> base::Result<void> {
    Bn n = TRY(k.bignum(member));
    if (!OSSL_PARAM_BLD_push_BN(bld.get(), param, n.get())) return cleared(base::fail("out of memory reading a JWK"));
    keep.push_back(std::move(n));
    return {};
  };
  // Bounds the modulus by its byte count, 16384 / 8 = 2048, before any key is built. Leading zero
  // bytes count towards it. The exact bit length, including the minimum, is checked later by
  // check_suits.
  if (TRY(k.bytes("n")).size() > kMaxRsaBits / 8) return base::fail("RSA keys of more than 16384 bits are not supported");
  TRY(push("n", OSSL_PKEY_PARAM_RSA_N));
  TRY(push("e", OSSL_PKEY_PARAM_RSA_E));
  if (with_private) {
    if (!k.has("d")) return base::fail("JWK has no private member \"d\"");
    TRY(push("d", OSSL_PKEY_PARAM_RSA_D));
    static constexpr std::array<std::pair<const char*, const char*>, 5> kCrt{{
        {"p", OSSL_PKEY_PARAM_RSA_FACTOR1}, {"q", OSSL_PKEY_PARAM_RSA_FACTOR2},
        {"dp", OSSL_PKEY_PARAM_RSA_EXPONENT1}, {"dq", OSSL_PKEY_PARAM_RSA_EXPONENT2},
        {"qi", OSSL_PKEY_PARAM_RSA_COEFFICIENT1}}};
    int present = 0;
    for (auto [m, _] : kCrt) present += k.has(m);
    // The CRT values are optional, but only as a set: with none, the key is built from n, e and d;
    // with three of them, the JWK is refused. The 5 must follow the size of kCrt.
    if (present != 0 && present != 5) return base::fail("JWK must give all of p, q, dp, dq and qi, or none");
    if (present == 5)
      for (auto [m, p] : kCrt) TRY(push(m, p));
  }
  return pkey_from_params("RSA", with_private ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, bld.get());
}

base::Result<Pkey> ec_from_jwk(Algorithm alg, const Jwk& k, bool with_private) {
  Curve c = curve_of(alg);
  if (TRY(k.text("crv")) != c.jwk) return base::fail(std::string(algorithm_name(alg)) + " needs a JWK on " + c.jwk);
  std::string x = TRY(k.bytes("x"));
  std::string y = TRY(k.bytes("y"));
  // Some writers drop leading zero bytes; the point is the same.
  if (x.size() > c.field || y.size() > c.field) return base::fail("JWK coordinates are too long for the curve");
  // Uncompressed point form: the byte 04, then x and y, each left-padded with zeros to the field
  // size. On P-256 a 31-byte x gets one zero byte in front, and the point is 65 bytes whatever the
  // input lengths.
  std::string point = "\x04" + std::string(c.field - x.size(), '\0') + x + std::string(c.field - y.size(), '\0') + y;
  std::unique_ptr<OSSL_PARAM_BLD, ParamDeleter> bld(OSSL_PARAM_BLD_new());
  if (!bld || !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, c.group, 0) ||
      !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()))
    return cleared(base::fail("out of memory reading a JWK"));
  // Declared outside the branch because the builder keeps a pointer to it until pkey_from_params
  // reads it.
  Bn d;
  if (with_private) {
    if (!k.has("d")) return base::fail("JWK has no private member \"d\"");
    // Decoded once just to measure it, then wiped; bignum decodes it again below.
    std::string raw = TRY(k.bytes("d"));
    bool sized = raw.size() <= c.field;
    OPENSSL_cleanse(raw.data(), raw.size());
    if (!sized) return base::fail("JWK private member \"d\" is too long for the curve");
    d = TRY(k.bignum("d"));
    if (!OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get()))
      return cleared(base::fail("out of memory reading a JWK"));
  }
  return pkey_from_params("EC", with_private ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, bld.get());
}

// "x" is required even for a private key. The key is built from d alone, and the public half
// derived from it is then compared with x, so a JWK with mismatched halves is refused.
base::Result<Pkey> ed_from_jwk(const Jwk& k, bool with_private) {
  if (TRY(k.text("crv")) != "Ed25519") return base::fail("EdDSA needs a JWK on Ed25519");
  std::string x = TRY(k.bytes("x"));
  if (x.size() != 32) return base::fail("JWK member \"x\" has the wrong length");
  auto u = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  if (!with_private) {
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, u(x), x.size());
    if (!key) return cleared(base::fail("JWK does not make a valid key"));
    return Pkey(key);
  }
  if (!k.has("d")) return base::fail("JWK has no private member \"d\"");
  std::string d = TRY(k.bytes("d"));
  EVP_PKEY* key = d.size() == 32 ? EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, u(d), d.size()) : nullptr;
  // Wiped before key is tested, so a wrong length or a failed build leaves no copy of d behind
  // either.
  OPENSSL_cleanse(d.data(), d.size());
  if (!key) return cleared(base::fail("JWK private member \"d\" is not an Ed25519 key"));
  Pkey owned(key);
  std::array<unsigned char, 32> pub{};
  std::size_t len = pub.size();
  if (!EVP_PKEY_get_raw_public_key(key, pub.data(), &len) || len != 32 || std::memcmp(pub.data(), x.data(), 32) != 0)
    return cleared(base::fail("JWK members \"d\" and \"x\" do not belong together"));
  return owned;
}

// Jwk::parse has already tied kty to the family, so the switch can read that family's members
// directly. When with_private is false, a "d" in the JWK is ignored rather than refused, unlike a
// private label in PEM.
base::Result<std::shared_ptr<const KeyData>> from_jwk(Algorithm alg, std::string_view text, bool with_private) {
  Jwk k = TRY(Jwk::parse(alg, text));
  Pkey key;
  switch (detail::family_of(alg)) {
    case Family::Hmac: {
      std::string s = TRY(k.bytes("k"));
      auto r = secret_key(alg, s);
      // secret_key has made its own copy, so the decoded secret is wiped whether it was accepted
      // or not.
      OPENSSL_cleanse(s.data(), s.size());
      return r;
    }
    case Family::Rsa: case Family::Pss: key = TRY(rsa_from_jwk(k, with_private)); break;
    case Family::Ec: key = TRY(ec_from_jwk(alg, k, with_private)); break;
    case Family::Ed: key = TRY(ed_from_jwk(k, with_private)); break;
  }
  TRY(check_suits(alg, key.get()));
  return with_pkey(alg, std::move(key));
}

base::Result<std::shared_ptr<const KeyData>> from_pem(Algorithm alg, std::string_view text, bool with_private) {
  if (detail::family_of(alg) == Family::Hmac)
    return base::fail(std::string(algorithm_name(alg)) + " takes a secret, not a PEM key");
  Pkey key = with_private ? TRY(private_from_pem(text)) : TRY(public_from_pem(text));
  TRY(check_suits(alg, key.get()));
  return with_pkey(alg, std::move(key));
}

// ---- signatures ----

struct MdCtx {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~MdCtx() { EVP_MD_CTX_free(ctx); }
};

// The salt is as long as the digest, 32 bytes for PS256, and MGF1 uses the same digest. Signing
// and verifying share this function, so they cannot drift apart; when verifying, any other salt
// length fails.
bool set_pss(EVP_PKEY_CTX* pctx, const EVP_MD* md) {
  return EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) > 0 &&
         EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) > 0 &&
         EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, md) > 0;
}

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// A real MAC has at least one byte, so an empty string signals failure and both callers test for
// it.
std::string hmac(const KeyData& key, std::string_view input) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!HMAC(digest_of(key.alg), key.secret.data(), static_cast<int>(key.secret.size()), bytes_of(input), input.size(),
            out, &len))
    return cleared(std::string());
  return std::string(reinterpret_cast<const char*>(out), len);
}

}  // namespace

namespace detail {

base::Result<std::string> sign(const KeyData& key, std::string_view input) {
  Family f = family_of(key.alg);
  if (f == Family::Hmac) {
    std::string mac = hmac(key, input);
    if (mac.empty()) return base::fail("HMAC failed");
    return mac;
  }
  MdCtx md;
  // Filled in by the init call and owned by md.ctx, so it is not freed here. The PSS settings must
  // be applied after init and before the first signing call.
  EVP_PKEY_CTX* pctx = nullptr;
  if (!md.ctx || EVP_DigestSignInit(md.ctx, &pctx, digest_of(key.alg), nullptr, key.pkey) <= 0 ||
      (f == Family::Pss && !set_pss(pctx, digest_of(key.alg))))
    return cleared(base::fail("signing could not start"));
  std::size_t len = 0;
  // The first call only asks for the largest possible size; the second writes the signature and
  // sets len to its real size. A DER signature for P-256 may take up to 72 bytes and often takes
  // less, hence the resize. Ed25519 works only through this one-shot form.
  if (EVP_DigestSign(md.ctx, nullptr, &len, bytes_of(input), input.size()) <= 0)
    return cleared(base::fail("signing failed"));
  std::string sig(len, '\0');
  if (EVP_DigestSign(md.ctx, reinterpret_cast<unsigned char*>(sig.data()), &len, bytes_of(input), input.size()) <= 0)
    return cleared(base::fail("signing failed"));
  sig.resize(len);
  if (f != Family::Ec) return sig;

  // ECDSA comes out as DER; tokens carry r and s as fixed-size big-endian halves.
  const unsigned char* p = bytes_of(sig);
  ECDSA_SIG* es = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(sig.size()));
  if (!es) return cleared(base::fail("signing failed"));
  std::size_t n = curve_of(key.alg).field;
  std::string out(2 * n, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  // Each number is left-padded to n bytes, so a 31-byte r on P-256 still fills its 32-byte half. A
  // value that does not fit returns -1. r and s belong to es, so es is freed only after both are
  // written.
  bool ok = BN_bn2binpad(ECDSA_SIG_get0_r(es), o, static_cast<int>(n)) == static_cast<int>(n) &&
            BN_bn2binpad(ECDSA_SIG_get0_s(es), o + n, static_cast<int>(n)) == static_cast<int>(n);
  ECDSA_SIG_free(es);
  if (!ok) return cleared(base::fail("signing failed"));
  return out;
}

// False covers a wrong signature as well as any OpenSSL failure; callers cannot tell them apart.
bool verify(const KeyData& key, std::string_view input, std::string_view signature) {
  Family f = family_of(key.alg);
  if (f == Family::Hmac) {
    std::string mac = hmac(key, input);
    // Lengths must match first because CRYPTO_memcmp reads mac.size() bytes from both sides. Its
    // running time does not depend on where the first difference lies.
    return !mac.empty() && mac.size() == signature.size() &&
           CRYPTO_memcmp(mac.data(), signature.data(), mac.size()) == 0;
  }
  // Lives outside the EC branch because signature is re-pointed at its bytes and read again at the
  // final check.
  std::string der;
  if (f == Family::Ec) {
    std::size_t n = curve_of(key.alg).field;
    if (signature.size() != 2 * n) return false;
    ECDSA_SIG* es = ECDSA_SIG_new();
    BIGNUM* r = BN_bin2bn(bytes_of(signature), static_cast<int>(n), nullptr);
    BIGNUM* s = BN_bin2bn(bytes_of(signature) + n, static_cast<int>(n), nullptr);
    // ECDSA_SIG_set0 takes over r and s only when it succeeds. In this failure branch they are
    // still ours and are freed separately; the free functions accept null.
    if (!es || !r || !s || !ECDSA_SIG_set0(es, r, s)) {
      BN_free(r);
      BN_free(s);
      ECDSA_SIG_free(es);
      return cleared(false);
    }
    unsigned char* out = nullptr;
    int len = i2d_ECDSA_SIG(es, &out);
    ECDSA_SIG_free(es);
    if (len <= 0) return cleared(false);
    der.assign(reinterpret_cast<const char*>(out), static_cast<std::size_t>(len));
    OPENSSL_free(out);
    signature = der;
  }
  MdCtx md;
  EVP_PKEY_CTX* pctx = nullptr;
  if (!md.ctx || EVP_DigestVerifyInit(md.ctx, &pctx, digest_of(key.alg), nullptr, key.pkey) <= 0 ||
      (f == Family::Pss && !set_pss(pctx, digest_of(key.alg))))
    return cleared(false);
  int rc = EVP_DigestVerify(md.ctx, bytes_of(signature), signature.size(), bytes_of(input), input.size());
  // Only 1 means valid. A mismatch gives 0 and some errors are negative, so testing for non-zero
  // would accept failures.
  return cleared(rc == 1);
}

}  // namespace detail

base::Result<EncodingKey> EncodingKey::from_secret(Algorithm alg, std::string_view secret) {
  return detail::KeyAccess::encoding(TRY(secret_key(alg, secret)));
}
base::Result<EncodingKey> EncodingKey::from_pem(Algorithm alg, std::string_view pem) {
  // The qualified name is needed: inside the member function, plain from_pem would find the member
  // itself. The true asks for a private key, where DecodingKey passes false.
  return detail::KeyAccess::encoding(TRY(base::jwt::from_pem(alg, pem, true)));
}
base::Result<EncodingKey> EncodingKey::from_jwk(Algorithm alg, std::string_view jwk) {
  return detail::KeyAccess::encoding(TRY(base::jwt::from_jwk(alg, jwk, true)));
}
Algorithm EncodingKey::algorithm() const { return data_->alg; }

base::Result<DecodingKey> DecodingKey::from_secret(Algorithm alg, std::string_view secret) {
  return detail::KeyAccess::decoding(TRY(secret_key(alg, secret)));
}
base::Result<DecodingKey> DecodingKey::from_pem(Algorithm alg, std::string_view pem) {
  return detail::KeyAccess::decoding(TRY(base::jwt::from_pem(alg, pem, false)));
}
base::Result<DecodingKey> DecodingKey::from_jwk(Algorithm alg, std::string_view jwk) {
  return detail::KeyAccess::decoding(TRY(base::jwt::from_jwk(alg, jwk, false)));
}
// Builds key data with neither secret nor pkey; the claims_reader flag is what sets it apart. It
// skips the loaders and their checks, and algorithm() reports HS256 for it.
DecodingKey DecodingKey::claims_reader() {
  auto d = std::make_shared<KeyData>();
  d->alg = Algorithm::HS256;
  d->claims_reader = true;
  return DecodingKey(std::move(d));
}
Algorithm DecodingKey::algorithm() const { return data_->alg; }

}  // namespace base::jwt
