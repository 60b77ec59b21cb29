#include "base/argon2/argon2.h"

#include <argon2.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace base::argon2 {

namespace {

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

}  // namespace

Result<void> random_bytes(std::span<std::uint8_t> out) {
  std::size_t got = 0;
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
  std::uint8_t salt[kSaltLen];
  TRY(random_bytes(salt));
  return hash_password(password, salt);
}

Result<std::string> hash_password(std::string_view password, std::span<const std::uint8_t> salt) {
  std::vector<char> encoded(
      argon2_encodedlen(kPasses, kMemoryKib, kLanes, std::uint32_t(salt.size()), kHashLen, Argon2_id));
  int rc = argon2id_hash_encoded(kPasses, kMemoryKib, kLanes, password.data(), password.size(), salt.data(),
                                 salt.size(), kHashLen, encoded.data(), encoded.size());
  if (rc != ARGON2_OK) return fail(std::string("password hashing failed: ") + argon2_error_message(rc));
  return std::string(encoded.data());
}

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
