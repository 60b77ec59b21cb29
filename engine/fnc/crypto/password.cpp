/*
 * Makes and checks password hashes with Argon2, bcrypt, PBKDF2 and scrypt, and wraps the results
 * for the built-ins. A generator draws a salt, hashes at a fixed cost and writes salt, cost and
 * hash into one string; a comparer parses that string, checks its parameters, hashes the password
 * again with the same salt and cost and compares the bytes. Argon2 is left whole to base::argon2
 * and bcrypt goes through libcrypt, whereas the other two share the PHC form. The checks must stay
 * ahead of the hashing, because the stored string chooses the cost.
 */
#include "engine/fnc/crypto/password.h"

#include <crypt.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "base/argon2/argon2.h"
#include "engine/fnc/builtin.h"
#include "engine/fnc/crypto/chacha.h"
#include "engine/fnc/crypto/encoding.h"

namespace engine::fnc::crypto {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kSaltLen = 16;
constexpr std::size_t kOutLen = 32;

using base::argon2::Phc;
using base::argon2::parse_phc;

std::optional<std::uint64_t> decimal(std::string_view s) {
  // Nineteen digits are at most 9999999999999999999, which fits 64 bits, so the sum cannot
  // overflow. Leading zeros pass: bcrypt's 04 is 4.
  if (s.empty() || s.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(ch - '0');
  }
  return v;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  while (true) {
    const auto at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

// The named decimal parameters; nullopt when another name or a value that is
// no decimal occurs. Absent ones keep their defaults.
struct Numbers {
  std::string_view name;
  std::uint64_t* value;
};
// Writes each value as it goes, so after a false the targets may be half updated and must not be
// used.
bool read_numbers(const Phc& p, std::initializer_list<Numbers> known) {
  for (const auto& [name, text] : p.params) {
    const Numbers* k = nullptr;
    for (const Numbers& n : known)
      if (n.name == name) k = &n;
    if (!k) return false;
    const auto v = decimal(text);
    if (!v) return false;
    *k->value = *v;
  }
  return true;
}

// The lengths must match before CRYPTO_memcmp reads that many bytes from both; its running time
// does not depend on where they differ.
bool same(const Bytes& a, const Bytes& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Result<Bytes> salt() {
  Bytes s(kSaltLen);
  TRY(os_random(s));
  return s;
}

std::string phc(std::string_view head, const Bytes& s, const Bytes& h) {
  return std::string(head) + base64_encode(s) + "$" + base64_encode(h);
}

Result<Bytes> pbkdf2(const EVP_MD* md, std::string_view pw, const Bytes& s, std::uint64_t iterations,
                     std::size_t len) {
  Bytes out(len);
  // The counts are narrowed to int, so the caller has to bound iterations; pbkdf2_compare stops at
  // 2400000.
  if (PKCS5_PBKDF2_HMAC(pw.data(), static_cast<int>(pw.size()), s.data(), static_cast<int>(s.size()),
                        static_cast<int>(iterations), md, static_cast<int>(len), out.data()) != 1)
    return fail(err::Internal(std::string("PBKDF2 failed")));
  return out;
}

Result<Bytes> scrypt(std::string_view pw, const Bytes& s, unsigned ln, std::uint64_t r, std::uint64_t p,
                     std::size_t len) {
  Bytes out(len);
  // ln must be below 64 for the shift. With ln 17 and r 8, n is 131072 and the big block takes 128
  // MiB, more than OpenSSL's default limit, hence the explicit maxmem.
  const std::uint64_t n = std::uint64_t(1) << ln;
  // Room for the big block and the per-lane blocks, and a little slack.
  const std::uint64_t maxmem = 128 * r * n + 128 * r * p + (std::uint64_t(1) << 20);
  if (EVP_PBE_scrypt(pw.data(), pw.size(), s.data(), s.size(), n, r, p, maxmem, out.data(), out.size()) != 1)
    return fail(err::Internal(std::string("scrypt failed")));
  return out;
}

// bcrypt keys on the password and its closing zero byte, cut to 72 bytes:
// a longer password would be checked on its prefix and one with a zero byte
// inside on the part before it, so both are refused.
bool bcrypt_keyable(std::string_view pw) { return pw.size() <= 72 && pw.find('\0') == std::string_view::npos; }

// The setting says $2b$ whatever version a stored string named, so bcrypt_compare looks only at
// the hash at the end of the result.
std::optional<std::string> bcrypt_run(std::string_view pw, unsigned cost, const Bytes& s) {
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt_gensalt_rn("$2b$", cost, reinterpret_cast<const char*>(s.data()), static_cast<int>(s.size()), setting,
                        sizeof setting))
    return std::nullopt;
  // crypt_rn wants a zero-terminated string, which a view need not be.
  std::string phrase(pw);
  crypt_data data;
  std::memset(&data, 0, sizeof data);
  const char* out = crypt_rn(phrase.c_str(), setting, &data, sizeof data);
  std::optional<std::string> r;
  // A failure can also come back as a string starting with *, so the first character is checked.
  // The copy must be made before data is wiped, since out points into it.
  if (out && out[0] == '$') r = std::string(out);
  OPENSSL_cleanse(&data, sizeof data);
  OPENSSL_cleanse(phrase.data(), phrase.size());
  return r;
}

}  // namespace

Result<std::string> argon2_generate(std::string_view password) {
  auto r = base::argon2::hash_password(password);
  if (!r) return fail(err::Internal(std::move(r).error()));
  return std::move(*r);
}

Result<std::string> bcrypt_generate(std::string_view password) {
  if (!bcrypt_keyable(password))
    return fail(invalid_arguments("crypto::bcrypt::generate",
                                  "The password must be at most 72 bytes long and hold no zero byte"));
  const Bytes s = TRY(salt());
  auto out = bcrypt_run(password, 12, s);
  if (!out) return fail(err::Internal(std::string("bcrypt failed")));
  return std::move(*out);
}

Result<std::string> pbkdf2_generate(std::string_view password) {
  const Bytes s = TRY(salt());
  // The iteration count and the length are repeated in the text below and must change together
  // with it, or new hashes would fail their own comparison. The same holds for ln, r and p in
  // scrypt_generate.
  const Bytes h = TRY(pbkdf2(EVP_sha256(), password, s, 600000, kOutLen));
  return phc("$pbkdf2-sha256$i=600000,l=32$", s, h);
}

Result<std::string> scrypt_generate(std::string_view password) {
  const Bytes s = TRY(salt());
  const Bytes h = TRY(scrypt(password, s, 17, 8, 1, kOutLen));
  return phc("$scrypt$ln=17,r=8,p=1$", s, h);
}

bool argon2_compare(std::string_view hash, std::string_view password) {
  return base::argon2::verify_password(hash, password);
}

bool bcrypt_compare(std::string_view hash, std::string_view password) {
  std::vector<std::string_view> pieces;
  // The leading $ yields an empty piece; skipping empty ones leaves the version, the cost, and the
  // salt joined with the hash.
  for (std::string_view piece : split(hash, '$'))
    if (!piece.empty()) pieces.push_back(piece);
  if (pieces.size() != 3) return false;
  const std::string_view version = pieces[0];
  if (version != "2a" && version != "2b" && version != "2x" && version != "2y") return false;
  const auto cost = decimal(pieces[1]);
  // bcrypt starts at cost 4 and each step doubles the work, so 16 already takes 16 times as long
  // as the generator's 12.
  if (!cost || *cost > 16 || *cost < 4) return false;
  // 53 characters are 22 of salt and 31 of hash. They carry 132 and 186 bits for 16 and 23 bytes,
  // so 4 and 2 bits are spare, and canonical is off so that these may be set.
  if (pieces[2].size() != 53) return false;
  const auto s = base64_decode(pieces[2].substr(0, 22), kBcryptAlphabet, false);
  const auto stored = base64_decode(pieces[2].substr(22), kBcryptAlphabet, false);
  if (!s || s->size() != 16 || !stored || stored->size() != 23) return false;
  if (!bcrypt_keyable(password)) return false;
  const auto out = bcrypt_run(password, static_cast<unsigned>(*cost), *s);
  // With a shorter result, size() - 31 below would wrap.
  if (!out || out->size() < 31) return false;
  const auto computed = base64_decode(std::string_view(*out).substr(out->size() - 31), kBcryptAlphabet, false);
  return computed && same(*computed, *stored);
}

bool pbkdf2_compare(std::string_view hash, std::string_view password) {
  auto p = parse_phc(hash);
  if (!p || p->version) return false;
  std::uint64_t iterations = 600000, len = 32;
  bool has_len = false;
  // An l that is given must equal the decoded length, while without one the hash has to be 32
  // bytes; the default in len cannot tell the two cases apart.
  for (const auto& [name, text] : p->params) has_len = has_len || name == "l";
  if (!read_numbers(*p, {{"i", &iterations}, {"l", &len}})) return false;
  if (has_len && len != p->hash.size()) return false;
  if (p->hash.size() > 128 || iterations > 2400000 || iterations < 1) return false;
  const EVP_MD* md = p->id == "pbkdf2-sha256" ? EVP_sha256() : p->id == "pbkdf2-sha512" ? EVP_sha512() : nullptr;
  if (!md) return false;
  if (!has_len && p->hash.size() != 32) return false;
  auto out = pbkdf2(md, password, p->salt, iterations, p->hash.size());
  return out && same(*out, p->hash);
}

bool scrypt_compare(std::string_view hash, std::string_view password) {
  auto p = parse_phc(hash);
  if (!p || p->version) return false;
  std::uint64_t ln = 17, r = 8, lanes = 1;
  if (!read_numbers(*p, {{"ln", &ln}, {"r", &r}, {"p", &lanes}})) return false;
  if (ln > 255 || ln >= 64 || r < 1 || lanes < 1) return false;
  const unsigned __int128 big = static_cast<unsigned __int128>(128) * r << ln;
  const unsigned __int128 per_lane = static_cast<unsigned __int128>(128) * r * lanes;
  // scrypt requires n below 2^(16 r), so ln 17 with r 1 is refused, and r times p below 2^30.
  if (big > UINT64_MAX || per_lane > UINT64_MAX || ln >= 16 * r || r * lanes > 1073741823) return false;
  // The limit on cost itself: ln 19 with r 16 gives the largest block let through, 1 GiB.
  if (ln > 19 || r > 16 || lanes > 4) return false;
  if (p->id != "scrypt") return false;
  auto out = scrypt(password, p->salt, static_cast<unsigned>(ln), r, lanes, p->hash.size());
  return out && same(*out, p->hash);
}

}  // namespace engine::fnc::crypto

namespace engine::fnc::body {

using sql::Value;

namespace {

Result<Value> text(Result<std::string> r) {
  if (!r) return fail(std::move(r).error());
  return Value(std::move(*r));
}

}  // namespace

Result<Value> crypto_argon2_generate(Call&, Args& a) { return text(crypto::argon2_generate(a.get<std::string>(0))); }
Result<Value> crypto_bcrypt_generate(Call&, Args& a) { return text(crypto::bcrypt_generate(a.get<std::string>(0))); }
Result<Value> crypto_pbkdf2_generate(Call&, Args& a) { return text(crypto::pbkdf2_generate(a.get<std::string>(0))); }
Result<Value> crypto_scrypt_generate(Call&, Args& a) { return text(crypto::scrypt_generate(a.get<std::string>(0))); }

// The stored hash is argument 0 and the password argument 1 in all four comparers.
Result<Value> crypto_argon2_compare(Call&, Args& a) {
  return Value(crypto::argon2_compare(a.get<std::string>(0), a.get<std::string>(1)));
}
Result<Value> crypto_bcrypt_compare(Call&, Args& a) {
  return Value(crypto::bcrypt_compare(a.get<std::string>(0), a.get<std::string>(1)));
}
Result<Value> crypto_pbkdf2_compare(Call&, Args& a) {
  return Value(crypto::pbkdf2_compare(a.get<std::string>(0), a.get<std::string>(1)));
}
Result<Value> crypto_scrypt_compare(Call&, Args& a) {
  return Value(crypto::scrypt_compare(a.get<std::string>(0), a.get<std::string>(1)));
}

}  // namespace engine::fnc::body
