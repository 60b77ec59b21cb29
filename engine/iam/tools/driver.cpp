// Line-oriented bridge for the oracle: one JSON request per line on stdin,
// one JSON answer per line on stdout.
//   {"op":"sign","alg":"Es512","key":..,"claims":..}   -> {"token":..} | {"error":..}
//   {"op":"verify","alg":..,"key":..,"token":..}       -> {"ok":true} | {"error":..}
//   {"op":"password","password":..,"hash":..}          -> {"ok":true} | {"error":..}
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/iam/password.h"
#include "engine/iam/token.h"
#include "engine/sql/statement/access.h"

using nlohmann::json;
namespace iam = engine::iam;
using engine::sql::Algorithm;

namespace {

// The match is exact and case-sensitive: "Es512" is found, while "ES512" gives nullopt, which
// handle answers as an unknown algorithm.
std::optional<Algorithm> algorithm(const std::string& name) {
  static const std::pair<const char*, Algorithm> kNames[] = {
      {"EdDSA", Algorithm::EdDSA}, {"Es256", Algorithm::Es256}, {"Es384", Algorithm::Es384},
      {"Es512", Algorithm::Es512}, {"Hs256", Algorithm::Hs256}, {"Hs384", Algorithm::Hs384},
      {"Hs512", Algorithm::Hs512}, {"Ps256", Algorithm::Ps256}, {"Ps384", Algorithm::Ps384},
      {"Ps512", Algorithm::Ps512}, {"Rs256", Algorithm::Rs256}, {"Rs384", Algorithm::Rs384},
      {"Rs512", Algorithm::Rs512}};
  for (const auto& [n, a] : kNames)
    if (name == n) return a;
  return std::nullopt;
}

json answer(const engine::Result<void>& r) {
  // The inner pair starts with a string, so nlohmann builds an object with one member here, not a
  // nested array.
  if (!r) return {{"error", r.error().message()}};
  return {{"ok", true}};
}

// A missing field or one of the wrong type throws from at() or the conversion; main turns that
// into an error answer.
json handle(const json& req) {
  const std::string op = req.at("op");
  // Answered before alg and key are read, since a password request carries neither.
  if (op == "password") return answer(iam::check_password(req.at("password").get<std::string>(), req.at("hash").get<std::string>()));
  auto alg = algorithm(req.at("alg"));
  if (!alg) return {{"error", "unknown algorithm"}};
  const std::string key = req.at("key");
  if (op == "sign") {
    auto k = iam::signing_key(*alg, key);
    if (!k) return {{"error", k.error().message()}};
    // The claims must be a JSON string holding the claims text; a nested object throws. The
    // header's algorithm comes from the key built above, so the two agree.
    auto token = base::jwt::encode(base::jwt::Header{.alg = k->algorithm()}, req.at("claims").get<std::string>(), *k);
    if (!token) return {{"error", token.error()}};
    return {{"token", *token}};
  }
  // Reached by every op other than password and sign.
  auto k = iam::verification_key(*alg, key);
  if (!k) return {{"error", k.error().message()}};
  return answer(iam::check_token(req.at("token").get<std::string>(), *k));
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    json out;
    // Caught per line, so a malformed or empty line still gets its one answer and the loop goes
    // on.
    try {
      out = handle(json::parse(line));
    } catch (const std::exception& e) {
      out = {{"error", std::string("bad request: ") + e.what()}};
    }
    // endl flushes, so a caller that waits for each answer before sending its next request is not
    // left hanging.
    std::cout << out.dump() << std::endl;
  }
}
