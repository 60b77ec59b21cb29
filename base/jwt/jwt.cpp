/*
 * Builds and reads compact tokens. encode checks the claims text, writes the header, and signs the
 * two encoded parts joined by a dot. decode and read_unverified share the same path: split the
 * text, read the header, decode the other parts, then run check_claims; decode alone also compares
 * algorithms and verifies the signature, and does so before it judges any claim. Helpers return a
 * DecodeResult, and TRY passes a failure on to the caller with its DecodeFailure kind intact.
 */
#include "base/jwt/jwt.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/jwt/base64url.h"
#include "base/jwt/json_scan.h"
#include "base/jwt/key_data.h"

namespace base::jwt {
namespace {

using detail::Member;

// Both name lookups search this one table, so writing and reading a header agree on the spelling.
// A new Algorithm needs a row here.
constexpr std::array<std::pair<Algorithm, std::string_view>, 13> kNames{{
    {Algorithm::HS256, "HS256"}, {Algorithm::HS384, "HS384"}, {Algorithm::HS512, "HS512"},
    {Algorithm::RS256, "RS256"}, {Algorithm::RS384, "RS384"}, {Algorithm::RS512, "RS512"},
    {Algorithm::PS256, "PS256"}, {Algorithm::PS384, "PS384"}, {Algorithm::PS512, "PS512"},
    {Algorithm::ES256, "ES256"}, {Algorithm::ES384, "ES384"}, {Algorithm::ES512, "ES512"},
    {Algorithm::EdDSA, "EdDSA"},
}};

// The object itself counts as depth 1, so a claim may hold 127 nested arrays but not 128.
constexpr std::size_t kMaxJsonDepth = 128;

std::unexpected<DecodeError> failure(DecodeFailure f, std::string message) {
  return std::unexpected(DecodeError{f, std::move(message)});
}

std::string in_quotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Views into the caller's token, valid no longer than that text. signed_part is the header and
// payload as sent, with their dot, so the signature is checked over the received characters and
// not over a re-encoding.
struct Parts {
  std::string_view header, payload, signature, signed_part;
};

// For "h.p.s" the dots are at a = 1 and b = 3: the payload is substr(2, 1), the signature starts
// at 4 and signed_part is "h.p". Empty parts pass here; an empty header or payload fails later as
// JSON.
DecodeResult<Parts> split(std::string_view token) {
  std::size_t a = token.find('.');
  std::size_t b = a == token.npos ? a : token.find('.', a + 1);
  if (b == token.npos || token.find('.', b + 1) != token.npos)
    return failure(DecodeFailure::Malformed, "a token has three parts separated by dots");
  return Parts{token.substr(0, a), token.substr(a + 1, b - a - 1), token.substr(b + 1), token.substr(0, b)};
}

DecodeResult<std::string> decoded(std::string_view part, const char* what) {
  auto bytes = base64url_decode(part);
  if (!bytes) return failure(DecodeFailure::Malformed, std::string(what) + ": " + bytes.error());
  return std::move(*bytes);
}

// Repeated names are refused: two readers of one token must never see
// different values for the same member.
const Member* find_once(const std::vector<Member>& ms, std::string_view name, bool& repeated) {
  const Member* found = nullptr;
  for (const Member& m : ms)
    if (m.name == name) {
      // The flag is set but never cleared here, so the caller must start it at false. With repeats
      // the last member is returned, and callers must look at the flag before using it.
      if (found) repeated = true;
      found = &m;
    }
  return found;
}

// Works through the wanted names in order, so a fault in "alg" is reported ahead of one in "typ",
// "kid" or "crit". Other header members are not looked at, though they must still be well-formed
// JSON.
DecodeResult<Header> read_header(std::string_view part) {
  std::string json = TRY(decoded(part, "token header"));
  static constexpr std::array<std::string_view, 4> kWanted{"alg", "typ", "kid", "crit"};
  auto members = detail::scan_object(json, kMaxJsonDepth, kWanted);
  if (!members) return failure(DecodeFailure::Malformed, "token header: " + members.error());
  Header h;
  // A default Header says "JWT"; without this reset a token lacking "typ" would seem to carry one.
  h.typ.reset();
  for (std::string_view name : kWanted) {
    bool repeated = false;
    const Member* m = find_once(*members, name, repeated);
    if (repeated) return failure(DecodeFailure::Malformed, "token header repeats " + in_quotes(name));
    // A null member counts as absent: "kid":null leaves kid empty and "crit":null is let through,
    // while "alg":null fails.
    if (!m || m->kind == Member::Kind::Null) {
      if (name == "alg") return failure(DecodeFailure::Malformed, "token header has no \"alg\"");
      continue;
    }
    // We understand no extensions, so none may be marked as required.
    if (name == "crit") return failure(DecodeFailure::Malformed, "token header lists critical extensions");
    if (m->kind != Member::Kind::String)
      return failure(DecodeFailure::Malformed, "token header member " + in_quotes(name) + " must be a string");
    if (name == "alg") {
      auto alg = algorithm_from_name(m->text);
      if (!alg) return failure(DecodeFailure::Malformed, "token header names no known algorithm");
      h.alg = *alg;
    } else if (name == "typ") {
      h.typ = m->text;
    } else {
      h.kid = m->text;
    }
  }
  return h;
}

bool is_time_claim(std::string_view name) { return name == "exp" || name == "nbf" || name == "iat"; }

// A value written as 1.5e9 arrives as a Float and is refused, even though it is a whole number.
DecodeResult<std::int64_t> numeric_date(const Member& m) {
  if (m.kind != Member::Kind::Integer || !m.fits_i64 || m.integer < 0)
    return failure(DecodeFailure::InvalidClaim, "claim " + in_quotes(m.name) + " must be an integer from 0 to 2^63-1");
  return m.integer;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  // A sum can overflow only when both operands have the same sign, so the sign of b tells which
  // limit to return.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<std::int64_t>::max()
                                                     : std::numeric_limits<std::int64_t>::min();
  return r;
}

// Scans the claims once, then checks in a fixed order: repeats, required claims, times, audience,
// issuer. The first failure is the one reported, so reordering the steps changes which
// DecodeFailure callers see.
DecodeResult<void> check_claims(const std::string& json, const Validation& v) {
  std::vector<std::string_view> wanted{"exp", "nbf", "iat", "aud", "iss", "sub", "jti"};
  // A name may now be listed twice, as "exp" is by default; that does no harm, since the scanner
  // just asks whether a key is in the list.
  for (const std::string& r : v.required_claims) wanted.push_back(r);
  auto members = detail::scan_object(json, kMaxJsonDepth, wanted);
  if (!members) return failure(DecodeFailure::Malformed, "token claims: " + members.error());
  // Gives a null pointer for an absent or null claim and an error for a repeated one. The pointer
  // refers into members, which must outlive it.
  auto get = [&](std::string_view name) -> DecodeResult<const Member*> {
    bool repeated = false;
    const Member* m = find_once(*members, name, repeated);
    if (repeated) return failure(DecodeFailure::Malformed, "token claims repeat " + in_quotes(name));
    return m && m->kind != Member::Kind::Null ? m : nullptr;
  };
  // Finds repeats in all wanted names up front, so a repeated "sub" is refused although no later
  // step reads it by default.
  for (std::string_view name : wanted) TRY(get(name));

  for (const std::string& name : v.required_claims) {
    const Member* m = TRY(get(name));
    if (!m) return failure(DecodeFailure::MissingClaim, "the token lacks the required claim " + in_quotes(name));
    // Runs even when validate_exp or validate_nbf is off. For "iat" this is the one place where
    // its type is checked.
    if (is_time_claim(name)) TRY(numeric_date(*m));
  }

  std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  // Capped before the cast, since a larger unsigned value would turn negative. The cap also means
  // that -leeway cannot overflow.
  std::int64_t leeway = static_cast<std::int64_t>(
      std::min<std::uint64_t>(v.leeway, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
  // Both limits are inclusive. With now = 1000 and leeway = 60, exp 940 passes and 939 has
  // expired; nbf 1060 passes and 1061 is too early.
  if (v.validate_exp)
    if (const Member* m = TRY(get("exp")))
      if (TRY(numeric_date(*m)) < saturating_add(now, -leeway))
        return failure(DecodeFailure::Expired, "the token has expired");
  if (v.validate_nbf)
    if (const Member* m = TRY(get("nbf")))
      if (TRY(numeric_date(*m)) > saturating_add(now, leeway))
        return failure(DecodeFailure::NotYetValid, "the token is not valid yet");

  if (v.validate_aud) {
    const Member* m = TRY(get("aud"));
    // An absent "aud" is accepted when the settings name no audience. A present one then fails
    // below, because nothing can match an empty list.
    if (!m) {
      if (!v.audience.empty()) return failure(DecodeFailure::MissingClaim, "the token names no audience");
    } else {
      if (m->kind != Member::Kind::String && m->kind != Member::Kind::StringArray)
        return failure(DecodeFailure::InvalidClaim, "claim \"aud\" must be a string or a list of strings");
      // A single string is treated as a list of one. An empty array matches nothing and is refused
      // as InvalidAudience.
      std::vector<std::string> named = m->kind == Member::Kind::String ? std::vector{m->text} : m->list;
      bool accepted = std::ranges::any_of(named, [&](const std::string& a) {
        return std::ranges::find(v.audience, a) != v.audience.end();
      });
      if (!accepted) return failure(DecodeFailure::InvalidAudience, "the token's audience is not accepted");
    }
  }

  if (!v.issuer.empty()) {
    const Member* m = TRY(get("iss"));
    if (!m) return failure(DecodeFailure::MissingClaim, "the token names no issuer");
    // An "iss" of the wrong type is reported as InvalidIssuer, unlike "aud", where a wrong type
    // gives InvalidClaim.
    if (m->kind != Member::Kind::String || std::ranges::find(v.issuer, m->text) == v.issuer.end())
      return failure(DecodeFailure::InvalidIssuer, "the token's issuer is not accepted");
  }
  return {};
}

// Members in the order typ, alg, kid.
base::Result<std::string> header_json(const Header& h) {
  // dump() escapes quotes and control characters in typ and kid, and throws on text that is not
  // UTF-8; the catch turns that into an ordinary failure.
  try {
    std::string out = "{";
    if (h.typ) out += "\"typ\":" + nlohmann::json(*h.typ).dump() + ",";
    out += "\"alg\":\"" + std::string(algorithm_name(h.alg)) + "\"";
    if (h.kid) out += ",\"kid\":" + nlohmann::json(*h.kid).dump();
    return out + "}";
  } catch (const nlohmann::json::exception&) {
    return base::fail("token header texts must be UTF-8");
  }
}

}  // namespace

std::string_view algorithm_name(Algorithm alg) {
  for (auto [a, name] : kNames)
    if (a == alg) return name;
  return "HS256";
}

std::optional<Algorithm> algorithm_from_name(std::string_view name) {
  for (auto [a, n] : kNames)
    if (n == name) return a;
  return std::nullopt;
}

base::Result<std::string> encode(const Header& header, std::string_view claims_json, const EncodingKey& key) {
  const detail::KeyData& k = detail::KeyAccess::of(key);
  if (header.alg != k.alg)
    return base::fail("the key signs " + std::string(algorithm_name(k.alg)) + ", not " +
                      std::string(algorithm_name(header.alg)));
  // No names are wanted: the scan just proves that the text is one object within the depth limit.
  // Claim values are not judged, so an expired token can be encoded.
  if (auto scanned = detail::scan_object(claims_json, kMaxJsonDepth, {}); !scanned)
    return base::fail("token claims: " + scanned.error());
  std::string out = base64url_encode(TRY(header_json(header)));
  out += '.';
  out += base64url_encode(claims_json);
  // Must run while out holds just "header.payload", because decode verifies exactly that text.
  std::string sig = TRY(detail::sign(k, out));
  out += '.';
  out += base64url_encode(sig);
  return out;
}

DecodeResult<Token> decode(std::string_view token, const DecodingKey& key, const Validation& validation) {
  const detail::KeyData& k = detail::KeyAccess::of(key);
  // Key and settings are checked before the token is touched, so a wrong call gives Misuse
  // whatever the token holds.
  if (k.claims_reader)
    return failure(DecodeFailure::Misuse, "the claims-reading key verifies nothing; it serves read_unverified only");
  if (!validation.validate_signature)
    return failure(DecodeFailure::Misuse, "decode always checks the signature; unverified reads use read_unverified");
  Parts parts = TRY(split(token));
  Header header = TRY(read_header(parts.header));
  // The settings may accept several algorithms, but the key serves one, so the header has to pass
  // both tests. Either mismatch is found before the signature is decoded.
  if (std::ranges::find(validation.algorithms, header.alg) == validation.algorithms.end())
    return failure(DecodeFailure::AlgorithmMismatch,
                   "token algorithm " + std::string(algorithm_name(header.alg)) + " is not accepted");
  if (header.alg != k.alg)
    return failure(DecodeFailure::AlgorithmMismatch, "the key verifies " + std::string(algorithm_name(k.alg)) +
                                                         ", not " + std::string(algorithm_name(header.alg)));
  std::string claims = TRY(decoded(parts.payload, "token claims"));
  std::string signature = TRY(decoded(parts.signature, "token signature"));
  // Comes before check_claims, so results such as Expired or InvalidAudience tell the caller that
  // the signature did verify.
  if (!detail::verify(k, parts.signed_part, signature))
    return failure(DecodeFailure::InvalidSignature, "the token's signature does not verify");
  TRY(check_claims(claims, validation));
  return Token{std::move(header), std::move(claims)};
}

DecodeResult<UnverifiedToken> read_unverified(std::string_view token, const DecodingKey& key,
                                              const Validation& validation) {
  if (!detail::KeyAccess::of(key).claims_reader)
    return failure(DecodeFailure::Misuse, "read_unverified takes the claims-reading key only; verify with decode");
  Parts parts = TRY(split(token));
  Header header = TRY(read_header(parts.header));
  std::string claims = TRY(decoded(parts.payload, "token claims"));
  // The bytes are dropped; the call is there to refuse a signature part that is not valid
  // base64url.
  TRY(decoded(parts.signature, "token signature"));
  // validation.algorithms and validate_signature are not consulted on this path, but required
  // claims, times, audience and issuer are.
  TRY(check_claims(claims, validation));
  return UnverifiedToken{std::move(header), std::move(claims)};
}

}  // namespace base::jwt
