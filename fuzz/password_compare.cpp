// The four password compares on any stored hash text: no text crashes or
// hangs a compare, and no costly parameters reach a hash: every call of the
// four hash primitives (Argon2, PBKDF2, scrypt, bcrypt) is watched here, by
// definitions of them in this program that stand in front of the
// libraries' own, and a call past the compares' limits (the table kLimits
// below) stops the run. Cheap calls are handed on to the library, so a
// matching hash still answers true; dearer ones within the limits answer as
// a failed hash would, without the work.
//
// At start, for every bounded parameter of every hash, a hash at its limit
// must reach the primitive and one a step past it must not; a hash made
// here with cheap parameters must match.
//
// Input: the stored hash text, a line feed, the password.
#include <argon2.h>
#include <crypt.h>
#include <dlfcn.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fnc/crypto/password.h"

namespace {

// What the compares accept, each bound as the password functions state it.
namespace limit {
constexpr std::uint64_t kArgon2Memory = 77824, kArgon2Passes = 8, kArgon2Lanes = 4;
constexpr std::uint64_t kArgon2KeyId = 8, kArgon2Data = 32;  // bytes
constexpr std::uint64_t kBcryptCost = 16;
constexpr std::uint64_t kPbkdf2Iterations = 2400000, kPbkdf2Output = 128;
constexpr std::uint64_t kScryptLog2N = 19, kScryptBlock = 16, kScryptLanes = 4;
// A stored output of a hash string decodes to at most 64 bytes, which the
// compares hash again at its own length: below PBKDF2's own bound of 128.
constexpr std::uint64_t kOutput = 64;
constexpr std::uint64_t kPbkdf2OutputRead = kPbkdf2Output < kOutput ? kPbkdf2Output : kOutput;
}  // namespace limit

// Hash primitive calls seen, whether or not they were handed on.
std::size_t g_hashes = 0;

[[noreturn]] void costly(const char* what, unsigned long long a, unsigned long long b, unsigned long long c,
                         unsigned long long d = 0) {
  std::fprintf(stderr, "password_compare: %s reached its hash with costs %llu, %llu, %llu, %llu\n", what, a, b, c, d);
  __builtin_trap();
}

template <class F>
F real(const char* name) {
  void* f = dlsym(RTLD_NEXT, name);
  if (!f) {
    std::fprintf(stderr, "password_compare: no %s to hand calls on to\n", name);
    __builtin_trap();
  }
  return reinterpret_cast<F>(f);
}

}  // namespace

extern "C" int argon2_ctx(argon2_context* ctx, argon2_type type) {
  using namespace limit;
  ++g_hashes;
  if (ctx->m_cost > kArgon2Memory || ctx->t_cost > kArgon2Passes || ctx->lanes > kArgon2Lanes ||
      ctx->outlen > kOutput || ctx->adlen > kArgon2Data)
    costly("argon2", ctx->m_cost, ctx->t_cost, ctx->lanes, ctx->outlen);
  static const auto next = real<int (*)(argon2_context*, argon2_type)>("argon2_ctx");
  if (std::uint64_t{ctx->m_cost} * ctx->t_cost > 256) return ARGON2_MEMORY_ALLOCATION_ERROR;
  return next(ctx, type);
}

extern "C" int PKCS5_PBKDF2_HMAC(const char* pass, int passlen, const unsigned char* salt, int saltlen, int iter,
                                 const EVP_MD* digest, int keylen, unsigned char* out) {
  using namespace limit;
  ++g_hashes;
  if (iter < 0 || keylen < 0 || static_cast<std::uint64_t>(iter) > kPbkdf2Iterations ||
      static_cast<std::uint64_t>(keylen) > kPbkdf2OutputRead)
    costly("pbkdf2", static_cast<unsigned>(iter), static_cast<unsigned>(keylen), 0);
  static const auto next = real<int (*)(const char*, int, const unsigned char*, int, int, const EVP_MD*, int,
                                        unsigned char*)>("PKCS5_PBKDF2_HMAC");
  if (iter > 64) return 0;
  return next(pass, passlen, salt, saltlen, iter, digest, keylen, out);
}

extern "C" int EVP_PBE_scrypt(const char* pass, std::size_t passlen, const unsigned char* salt, std::size_t saltlen,
                              std::uint64_t n, std::uint64_t r, std::uint64_t p, std::uint64_t maxmem,
                              unsigned char* key, std::size_t keylen) {
  using namespace limit;
  ++g_hashes;
  if (n > (std::uint64_t{1} << kScryptLog2N) || r > kScryptBlock || p > kScryptLanes || keylen > kOutput)
    costly("scrypt", n, r, p, keylen);
  static const auto next = real<int (*)(const char*, std::size_t, const unsigned char*, std::size_t, std::uint64_t,
                                        std::uint64_t, std::uint64_t, std::uint64_t, unsigned char*, std::size_t)>(
      "EVP_PBE_scrypt");
  if (n * r * p > 64) return 0;
  return next(pass, passlen, salt, saltlen, n, r, p, maxmem, key, keylen);
}

// The cost is the setting's two digits after "$2?$".
extern "C" char* crypt_rn(const char* phrase, const char* setting, void* data, int size) noexcept {
  ++g_hashes;
  const std::string_view s(setting);
  unsigned cost = 99;
  if (s.size() >= 7 && s[0] == '$' && s[1] == '2' && s[3] == '$' && s[6] == '$' && s[4] >= '0' && s[4] <= '9' &&
      s[5] >= '0' && s[5] <= '9')
    cost = static_cast<unsigned>((s[4] - '0') * 10 + (s[5] - '0'));
  if (cost > limit::kBcryptCost) costly("bcrypt", cost, 0, 0);
  static const auto next = real<char* (*)(const char*, const char*, void*, int)>("crypt_rn");
  if (cost > 4) return nullptr;
  return next(phrase, setting, data, size);
}

namespace {

std::string b64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t v = std::uint32_t{bytes[i]} << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                            (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    const std::size_t chars = i + 2 < bytes.size() ? 4 : i + 1 < bytes.size() ? 3 : 2;
    for (std::size_t k = 0; k < chars; ++k) out.push_back(kAlphabet[(v >> (18 - 6 * k)) & 63]);
  }
  return out;
}

const std::vector<std::uint8_t> kSalt(16, 0x5A);
const std::vector<std::uint8_t> kStored(32, 0x11);

// Whether a compare of `hash` called a hash primitive, and what it answered.
struct Seen {
  bool hashed, matched;
};
Seen seen(bool (*compare)(std::string_view, std::string_view), const std::string& hash, std::string_view password) {
  const std::size_t before = g_hashes;
  const bool matched = compare(hash, password);
  return {g_hashes != before, matched};
}

void expect(bool ok, const std::string& what) {
  if (ok) return;
  std::fprintf(stderr, "password_compare: %s\n", what.c_str());
  __builtin_trap();
}

using Compare = bool (*)(std::string_view, std::string_view);

// Every bounded parameter of every hash: the stored hash with the
// parameter at `v`, every other parameter cheap.
struct Limit {
  Compare compare;
  std::string (*hash)(std::uint64_t v);
  std::uint64_t limit;
};

std::string n(std::uint64_t v) { return std::to_string(v); }
std::string tail() { return "$" + b64(kSalt) + "$" + b64(kStored); }
std::string bytes(std::uint64_t v) { return b64(std::vector<std::uint8_t>(v, 0x33)); }
// bcrypt's 53 characters of salt and hash in its own alphabet.
const std::string kBcryptBody(53, 'O');

const Limit kLimits[] = {
    {engine::fnc::crypto::argon2_compare, [](std::uint64_t v) { return "$argon2id$v=19$m=" + n(v) + ",t=1,p=1" + tail(); },
     limit::kArgon2Memory},
    {engine::fnc::crypto::argon2_compare, [](std::uint64_t v) { return "$argon2d$v=19$m=64,t=" + n(v) + ",p=1" + tail(); },
     limit::kArgon2Passes},
    {engine::fnc::crypto::argon2_compare, [](std::uint64_t v) { return "$argon2i$v=16$m=64,t=1,p=" + n(v) + tail(); },
     limit::kArgon2Lanes},
    {engine::fnc::crypto::argon2_compare,
     [](std::uint64_t v) { return "$argon2id$v=19$m=64,t=1,p=1,keyid=" + bytes(v) + tail(); }, limit::kArgon2KeyId},
    {engine::fnc::crypto::argon2_compare,
     [](std::uint64_t v) { return "$argon2id$v=19$m=64,t=1,p=1,data=" + bytes(v) + tail(); }, limit::kArgon2Data},
    {engine::fnc::crypto::argon2_compare,
     [](std::uint64_t v) { return "$argon2id$v=19$m=64,t=1,p=1$" + b64(kSalt) + "$" + bytes(v); }, limit::kOutput},
    {engine::fnc::crypto::bcrypt_compare,
     [](std::uint64_t v) { return "$2b$" + std::string(v < 10 ? "0" : "") + n(v) + "$" + kBcryptBody; },
     limit::kBcryptCost},
    {engine::fnc::crypto::pbkdf2_compare, [](std::uint64_t v) { return "$pbkdf2-sha256$i=" + n(v) + ",l=32" + tail(); },
     limit::kPbkdf2Iterations},
    {engine::fnc::crypto::pbkdf2_compare, [](std::uint64_t v) { return "$pbkdf2-sha512$i=" + n(v) + tail(); },
     limit::kPbkdf2Iterations},
    {engine::fnc::crypto::pbkdf2_compare,
     [](std::uint64_t v) { return "$pbkdf2-sha256$i=1,l=" + n(v) + "$" + b64(kSalt) + "$" + bytes(v); },
     limit::kPbkdf2OutputRead},
    {engine::fnc::crypto::pbkdf2_compare,
     [](std::uint64_t v) { return "$pbkdf2-sha512$i=1,l=" + n(v) + "$" + b64(kSalt) + "$" + bytes(v); },
     limit::kPbkdf2OutputRead},
    {engine::fnc::crypto::scrypt_compare, [](std::uint64_t v) { return "$scrypt$ln=" + n(v) + ",r=8,p=1" + tail(); },
     limit::kScryptLog2N},
    {engine::fnc::crypto::scrypt_compare, [](std::uint64_t v) { return "$scrypt$ln=4,r=" + n(v) + ",p=1" + tail(); },
     limit::kScryptBlock},
    {engine::fnc::crypto::scrypt_compare, [](std::uint64_t v) { return "$scrypt$ln=4,r=1,p=" + n(v) + tail(); },
     limit::kScryptLanes},
    {engine::fnc::crypto::scrypt_compare,
     [](std::uint64_t v) { return "$scrypt$ln=4,r=1,p=1$" + b64(kSalt) + "$" + bytes(v); }, limit::kOutput},
};

// At each limit the compare hashes; one past it, it answers false first.
void limits() {
  for (const Limit& l : kLimits) {
    const std::string at = l.hash(l.limit), past = l.hash(l.limit + 1);
    expect(seen(l.compare, at, "pw").hashed, "no hash at the limit: " + at);
    const Seen s = seen(l.compare, past, "pw");
    expect(!s.hashed && !s.matched, "a hash past the limit: " + past);
  }
}

// Cheap hashes made here by the libraries match their password, and not
// another.
void matches() {
  namespace c = engine::fnc::crypto;
  const std::string pw = "correct horse";
  std::vector<std::uint8_t> out(32);
  expect(argon2id_hash_raw(1, 64, 1, pw.data(), pw.size(), kSalt.data(), kSalt.size(), out.data(), out.size()) ==
             ARGON2_OK,
         "argon2 made no hash");
  const std::string argon = "$argon2id$v=19$m=64,t=1,p=1$" + b64(kSalt) + "$" + b64(out);
  expect(c::argon2_compare(argon, pw) && !c::argon2_compare(argon, "wrong"), "argon2 " + argon);

  expect(PKCS5_PBKDF2_HMAC(pw.data(), static_cast<int>(pw.size()), kSalt.data(), static_cast<int>(kSalt.size()), 8,
                           EVP_sha256(), 32, out.data()) == 1,
         "pbkdf2 made no hash");
  const std::string pbkdf2 = "$pbkdf2-sha256$i=8,l=32$" + b64(kSalt) + "$" + b64(out);
  expect(c::pbkdf2_compare(pbkdf2, pw) && !c::pbkdf2_compare(pbkdf2, "wrong"), "pbkdf2 " + pbkdf2);

  expect(EVP_PBE_scrypt(pw.data(), pw.size(), kSalt.data(), kSalt.size(), 4, 2, 1, 0, out.data(), out.size()) == 1,
         "scrypt made no hash");
  const std::string scrypt = "$scrypt$ln=2,r=2,p=1$" + b64(kSalt) + "$" + b64(out);
  expect(c::scrypt_compare(scrypt, pw) && !c::scrypt_compare(scrypt, "wrong"), "scrypt " + scrypt);

  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  expect(crypt_gensalt_rn("$2b$", 4, reinterpret_cast<const char*>(kSalt.data()), static_cast<int>(kSalt.size()),
                          setting, sizeof setting) != nullptr,
         "bcrypt made no setting");
  crypt_data data{};
  const char* bcrypt = crypt_rn(pw.c_str(), setting, &data, sizeof data);
  expect(bcrypt && c::bcrypt_compare(bcrypt, pw) && !c::bcrypt_compare(bcrypt, "wrong"), "bcrypt");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  limits();
  matches();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace c = engine::fnc::crypto;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = input.find('\n');
  const std::string_view hash = input.substr(0, nl);
  const std::string_view password = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);
  (void)c::argon2_compare(hash, password);
  (void)c::bcrypt_compare(hash, password);
  (void)c::pbkdf2_compare(hash, password);
  (void)c::scrypt_compare(hash, password);
  return 0;
}
