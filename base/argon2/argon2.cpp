/*
 * Makes Argon2id password hashes, checks passwords against stored PHC strings and draws random
 * bytes from the kernel. Hashing takes a random salt, unless one is given, and lets the Argon2
 * library write the string. Checking goes the other way: the string is split and decoded, its
 * parameters are bounded, the hash is computed again with them and the two are compared. The shape
 * test walks the text by itself and computes no hash, and it accepts strings that checking
 * refuses, such as one without a hash.
 */
#include "base/argon2/argon2.h"

#include <argon2.h>
#include <sys/random.h>

#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace base::argon2 {

namespace {

// New hashes are made with these costs, and verify_password falls back on them for an m, t or p
// that a stored string leaves out. Changing them therefore also changes how such strings are
// checked.
constexpr std::uint32_t kMemoryKib = 19456;
constexpr std::uint32_t kPasses = 2;
constexpr std::uint32_t kLanes = 1;
constexpr std::size_t kSaltLen = 16;
constexpr std::size_t kHashLen = 32;

bool is_b64(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool all_b64(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!is_b64(c)) return false;
  // Unpadded base64 never leaves a single character over.
  return s.size() % 4 != 1;
}

using Bytes = std::vector<std::uint8_t>;

// Collects 6 bits per character and emits a byte whenever 8 are there. "Zg" gives 25 and 32, so
// acc is 1632 with 12 bits: the byte is 1632 >> 4 = 102 ('f') and 4 zero bits stay behind. Empty
// text decodes to no bytes.
std::optional<Bytes> b64_decode(std::string_view text) {
  if (text.size() % 4 == 1) return std::nullopt;
  Bytes out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = c >= 'A' && c <= 'Z'   ? c - 'A'
            : c >= 'a' && c <= 'z' ? c - 'a' + 26
            : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+'             ? 62
            : c == '/'             ? 63
                                   : -1;
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  // Leftover bits must be zero, so that each byte string has one spelling: "Zh" would also yield
  // 'f' but leaves a 1 and is refused.
  if (acc != 0) return std::nullopt;
  return out;
}

std::optional<std::uint64_t> decimal(std::string_view s) {
  // Nineteen digits always fit in 64 bits, so the loop below cannot overflow.
  if (s.empty() || s.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(ch - '0');
  }
  return v;
}

// Gives at least one field, even for empty text, so a caller may read the first without a check.
// Neighbouring separators give an empty field between them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  while (true) {
    const auto at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

}  // namespace

std::optional<Phc> parse_phc(std::string_view text) {
  if (!text.starts_with('$')) return std::nullopt;
  const auto f = split(text.substr(1), '$');
  Phc p;
  p.id = f[0];
  if (p.id.empty() || p.id.size() > 32) return std::nullopt;
  for (char ch : p.id)
    if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-')) return std::nullopt;
  std::size_t i = 1;
  if (i < f.size() && f[i].starts_with("v=")) {
    p.version = decimal(f[i].substr(2));
    if (!p.version) return std::nullopt;
    ++i;
  }
  // Unpadded base64 has no '=', so one here means parameters and not the salt. The field may be
  // absent.
  if (i < f.size() && f[i].find('=') != std::string_view::npos) {
    for (std::string_view pair : split(f[i], ',')) {
      const auto eq = pair.find('=');
      if (eq == std::string_view::npos || eq == 0 || eq + 1 == pair.size()) return std::nullopt;
      const std::string_view name = pair.substr(0, eq);
      // A repeated name is refused, so no later value can override an earlier one.
      for (const auto& [n, v] : p.params)
        if (n == name) return std::nullopt;
      p.params.emplace_back(name, pair.substr(eq + 1));
    }
    ++i;
  }
  // Exactly the salt and the hash must remain: with a version and parameters there are 5 fields
  // and i is 3.
  if (f.size() != i + 2) return std::nullopt;
  auto salt = b64_decode(f[i]);
  auto hash = b64_decode(f[i + 1]);
  if (!salt || !hash || salt->empty() || hash->size() < 10 || hash->size() > 64) return std::nullopt;
  p.salt = std::move(*salt);
  p.hash = std::move(*hash);
  return p;
}

bool verify_password(std::string_view phc, std::string_view password) {
  auto p = parse_phc(phc);
  if (!p) return false;
  argon2_type type;
  if (p->id == "argon2d") type = Argon2_d;
  else if (p->id == "argon2i") type = Argon2_i;
  else if (p->id == "argon2id") type = Argon2_id;
  else return false;
  const std::uint64_t version = p->version.value_or(19);
  if (version != 16 && version != 19) return false;
  std::uint64_t m = kMemoryKib, t = kPasses, lanes = kLanes;
  std::optional<Bytes> data;
  for (const auto& [name, text] : p->params) {
    std::uint64_t* slot = name == "m" ? &m : name == "t" ? &t : name == "p" ? &lanes : nullptr;
    if (slot) {
      const auto v = decimal(text);
      if (!v) return false;
      *slot = *v;
    } else if (name == "keyid") {
      // A keyid must be well formed and at most 8 bytes, but it does not enter the computation;
      // data does, as associated data.
      const auto k = b64_decode(text);
      if (!k || k->size() > 8) return false;
    } else if (name == "data") {
      data = b64_decode(text);
      if (!data || data->size() > 32) return false;
    } else {
      return false;
    }
  }
  // Argon2 needs 8 KiB for each lane: with p=4, m=31 is refused and m=32 passes.
  if (lanes < 1 || t < 1 || m < 8 || m < 8 * lanes) return false;
  // Checked before the library runs. These ceilings also make the casts to 32 bits below lossless.
  if (m > 77824 || t > 8 || lanes > 4) return false;
  // Argon2 mixes the output length into its result, so the hash is computed at the stored length
  // and not cut to it.
  Bytes out(p->hash.size());
  // The context takes a mutable pointer, so it gets a copy, which is wiped after use.
  std::string pw(password);
  argon2_context ctx{};
  ctx.out = out.data();
  ctx.outlen = static_cast<std::uint32_t>(out.size());
  ctx.pwd = reinterpret_cast<std::uint8_t*>(pw.data());
  ctx.pwdlen = static_cast<std::uint32_t>(pw.size());
  ctx.salt = p->salt.data();
  ctx.saltlen = static_cast<std::uint32_t>(p->salt.size());
  if (data) {
    ctx.ad = data->data();
    ctx.adlen = static_cast<std::uint32_t>(data->size());
  }
  ctx.t_cost = static_cast<std::uint32_t>(t);
  ctx.m_cost = static_cast<std::uint32_t>(m);
  ctx.lanes = static_cast<std::uint32_t>(lanes);
  // The lane count changes the hash, the thread count does not: one thread works through all
  // lanes.
  ctx.threads = 1;
  ctx.version = version == 16 ? ARGON2_VERSION_10 : ARGON2_VERSION_13;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  const int rc = argon2_ctx(&ctx, type);
  // Unlike a plain memset, this is not optimised away although the buffer is not read again.
  OPENSSL_cleanse(pw.data(), pw.size());
  const bool same = rc == ARGON2_OK && CRYPTO_memcmp(out.data(), p->hash.data(), out.size()) == 0;
  OPENSSL_cleanse(out.data(), out.size());
  return same;
}

Result<void> random_bytes(std::span<std::uint8_t> out) {
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked or be interrupted by a signal; the loop asks for
  // the rest, and any other error ends it.
  while (got < out.size()) {
    ssize_t n = getrandom(out.data() + got, out.size() - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return fail(std::string("the system's random source failed: ") + std::strerror(errno));
    }
  }
  return {};
}

Result<std::string> hash_password(std::string_view password) {
  // A fresh salt for each call, so hashing the same password twice gives different strings.
  std::uint8_t salt[kSaltLen];
  TRY(random_bytes(salt));
  return hash_password(password, salt);
}

Result<std::string> hash_password(std::string_view password, std::span<const std::uint8_t> salt) {
  // The length from the library includes the terminating null, at which the returned string ends.
  std::vector<char> encoded(
      argon2_encodedlen(kPasses, kMemoryKib, kLanes, std::uint32_t(salt.size()), kHashLen, Argon2_id));
  int rc = argon2id_hash_encoded(kPasses, kMemoryKib, kLanes, password.data(), password.size(), salt.data(),
                                 salt.size(), kHashLen, encoded.data(), encoded.size());
  if (rc != ARGON2_OK) return fail(std::string("password hashing failed: ") + argon2_error_message(rc));
  return std::string(encoded.data());
}

// Looser than parse_phc: salt and hash may be missing, and repeated parameter names and nonzero
// leftover base64 bits pass. A true answer does not promise that the text can be parsed.
bool is_phc(std::string_view text) {
  if (text.empty() || text[0] != '$') return false;
  std::vector<std::string_view> fields;
  std::size_t at = 1;
  while (true) {
    std::size_t end = text.find('$', at);
    fields.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  std::string_view id = fields[0];
  if (id.empty() || id.size() > 32) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  std::size_t i = 1;
  if (i < fields.size() && fields[i].starts_with("v=")) {
    std::string_view v = fields[i].substr(2);
    if (v.empty()) return false;
    for (char c : v)
      if (c < '0' || c > '9') return false;
    ++i;
  }
  // Parameters: name=value pairs separated by commas.
  if (i < fields.size() && fields[i].find('=') != std::string_view::npos) {
    std::string_view params = fields[i];
    std::size_t p = 0;
    // The bound includes the end, so a trailing comma yields an empty last pair, which is refused.
    while (p <= params.size()) {
      std::size_t comma = params.find(',', p);
      std::string_view pair = params.substr(p, comma == std::string_view::npos ? std::string_view::npos : comma - p);
      std::size_t eq = pair.find('=');
      if (eq == 0 || eq == std::string_view::npos || eq + 1 == pair.size()) return false;
      for (char c : pair.substr(0, eq))
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
      for (char c : pair.substr(eq + 1))
        if (!(is_b64(c) || c == '.' || c == '-')) return false;
      if (comma == std::string_view::npos) break;
      p = comma + 1;
    }
    ++i;
  }
  // Then the salt and the hash, each optional but the hash only after a salt.
  std::size_t rest = fields.size() - i;
  if (rest > 2) return false;
  for (; i < fields.size(); ++i)
    if (!all_b64(fields[i])) return false;
  return true;
}

}  // namespace base::argon2
