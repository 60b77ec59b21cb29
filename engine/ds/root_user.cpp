// The first root user of a store, made at start-up from the embedding's
// credentials.
#include <memory>
#include <string>
#include <utility>

#include "base/argon2/argon2.h"
#include "engine/dbs/executor.h"
#include "engine/dbs/schema/kinds.h"
#include "engine/ds/datastore.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/statement/auth.h"
#include "engine/sql/statement/clauses.h"
#include "engine/sql/statement/define.h"

namespace engine::ds {

namespace {

using kvs::abandon;

// 128 characters of A-Z, a-z and 0-9, each equally likely: kernel bytes from
// 248 (4 * 62) up are dropped rather than folded in.
Result<std::string> random_code() {
  // The modulus below divides by this alphabet's length, 62, so the alphabet and kLimit must
  // change together. Folding in 248 to 255 would give remainders 0 to 7 and favour the letters A
  // to H.
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::size_t kLength = 128;
  constexpr unsigned kLimit = 248;
  std::string out;
  out.reserve(kLength);
  // About 186 of 192 bytes pass the limit on average, so one fill usually yields the 128
  // characters; the outer loop draws again when too many were dropped.
  std::uint8_t buf[192];
  while (out.size() < kLength) {
    if (auto r = base::argon2::random_bytes(buf); !r) return fail(err::Internal(r.error()));
    for (std::uint8_t b : buf) {
      if (b >= kLimit) continue;
      out.push_back(kAlphabet[b % kAlphabet.size()]);
      if (out.size() == kLength) break;
    }
  }
  return out;
}

// The actor start-up acts as: an owner at the root.
std::shared_ptr<const sql::Auth> system_auth() {
  auto a = std::make_shared<sql::Auth>();
  a->actor.res.id = "system_auth";
  a->actor.res.level = sql::Level{sql::Level::Root{}};
  a->actor.roles = {sql::Role::Owner};
  return a;
}

}  // namespace

// Does nothing when a root user already exists: the transaction is cancelled before the costly
// hash, and the given name and password are ignored. Check and definition share one write
// transaction, and each later failure hands it to abandon with the error.
Result<void> Datastore::create_initial_root_user(std::string_view user, std::string_view pass) const {
  auto tx = TRY(transaction(kvs::TransactionType::Write, kvs::LockType::Optimistic));
  auto users = tx->all_root_users();
  if (!users) return abandon(*tx, std::move(users.error()));
  if (!(*users)->empty()) return tx->cancel();
  auto hash = base::argon2::hash_password(pass);
  if (!hash) return abandon(*tx, err::Internal(hash.error()));
  auto code = random_code();
  if (!code) return abandon(*tx, std::move(code.error()));
  sql::DefineUserStatement def;
  def.name = std::string(user);
  def.base = sql::Base{sql::Base::Root{}};
  def.hash = std::move(*hash);
  def.code = std::move(*code);
  def.roles = {"owner"};
  def.duration.token = sql::Duration::from_secs(3600);

  auto root = ctx::Context::for_query(parts());
  if (!root) return abandon(*tx, std::move(root.error()));
  root->set_evaluator(dbs::evaluator());
  // The definition runs in the transaction that read the user list, so the commit below covers it.
  // Evaluator and transaction are set before freeze takes the context.
  root->set_transaction(tx);
  const ctx::ContextPtr c = ctx::Context::freeze(std::move(*root));
  ctx::Options opt = ctx::Options::new_for_session(switches(), ctx::Session{});
  // A default session carries no login, so the owner actor replaces its auth before define_user
  // runs.
  opt.auth = system_auth();
  if (auto r = dbs::schema::define_user(def, c, opt); !r) return abandon(*tx, std::move(r.error()));
  if (auto r = tx->commit(); !r) return abandon(*tx, std::move(r.error()));
  return {};
}

}  // namespace engine::ds
