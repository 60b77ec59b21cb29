/*
 * Parses statement text, passes each statement to the define, remove or alter entry point, and
 * turns its outcome into a string. That string also steers the store: the text "NONE" leads to a
 * commit, any other text to a cancel. The inspection helpers each open a fresh read transaction,
 * so they see what earlier transactions committed, not work still pending.
 */
#pragma once
// A fresh store for the schema statement tests, and the selections and
// options they run under.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/dbs/schema/schema.h"
#include "engine/key/catalogue.h"
#include "engine/kvs/rocksdb/datastore.h"
#include "engine/kvs/rocksdb/test_support.h"
#include "engine/kvs/rocksdb/transaction.h"
#include "engine/kvs/tx/transaction.h"
#include "engine/sql/statement/auth.h"
#include "engine/sql/statement/define.h"
#include "engine/sql/statement/remove.h"
#include "engine/sql/statement/statement.h"
#include "engine/syn/query.h"

namespace engine::dbs::schema::fixture {

inline constexpr const char* kNone = "NONE";

// Authentication is on when asked for, and always with an actor.
struct Selection {
  // Resetting either name leaves that option as the new session had it, which is how a statement
  // runs with no namespace or database selected.
  std::optional<std::string> ns = "test";
  std::optional<std::string> db = "test";
  bool strict = false;
  bool auth_enabled = false;
  std::shared_ptr<const sql::Auth> auth;
};

inline ctx::Options options(const Selection& sel) {
  ctx::Options o = ctx::Options::new_for_session({.fast_paths = ctx::FastPaths::all()}, {});
  if (sel.ns) o.ns = std::make_shared<const std::string>(*sel.ns);
  if (sel.db) o.db = std::make_shared<const std::string>(*sel.db);
  o.strict = sel.strict;
  // An actor alone is enough: auth set with auth_enabled false still gives true.
  o.auth_enabled = sel.auth_enabled || sel.auth != nullptr;
  o.auth = sel.auth;
  return o;
}

// The context shares ownership of the transaction, so a caller that keeps its own pointer can
// still commit or cancel after the statement has run.
inline ctx::ContextPtr context_with(std::shared_ptr<kvs::Transaction> tx) {
  ctx::Context c = ctx::Context::background();
  c.set_transaction(std::move(tx));
  return ctx::Context::freeze(std::move(c));
}

// One schema statement as the statement dispatcher hands it over; the
// outcome as text: "NONE", or the error's message.
inline std::string run_statement(const sql::Statement& s, const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  // This failure stands when the statement holds none of the three alternatives below, so any
  // other kind yields error text instead of "NONE".
  Result<sql::Value> r = fail(err::Unreachable("not a schema statement"));
  if (const auto* d = std::get_if<sql::Statement::Define>(&s.v)) r = define(d->v, ctx, opt, nullptr);
  else if (const auto* m = std::get_if<sql::Statement::Remove>(&s.v)) r = remove(m->v, ctx, opt, nullptr);
  else if (const auto* a = std::get_if<sql::Statement::Alter>(&s.v)) r = alter(a->v, ctx, opt, nullptr);
  if (!r) return r.error().message();
  // A success carrying some other value must not read as "NONE", because callers would then commit
  // it.
  return r->is_none() ? kNone : "a value other than NONE";
}

inline std::vector<sql::Statement> parse(const std::string& text) {
  auto q = syn::parse(text);
  EXPECT_TRUE(q) << text << ": " << (q ? "" : q.error().message());
  // After a syntax error the test is marked failed and the list is empty, so callers run nothing.
  return q ? std::move(q->statements) : std::vector<sql::Statement>{};
}

inline std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  // Two hex digits and the terminating null.
  char buf[3];
  for (auto b : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out;
}

// Member order matters: path is built from dir and ds is opened on path, while destruction runs in
// reverse, so the datastore goes before its directory.
struct Store {
  kvs::rocksdb::test::TempDir dir;
  std::string path = dir / "db";
  std::optional<kvs::rocksdb::RocksdbDatastore> ds = kvs::rocksdb::RocksdbDatastore::open(path).value();

  std::shared_ptr<kvs::Transaction> tx(bool write = true) {
    return std::make_shared<kvs::Transaction>(kvs::Transactor(ds->transaction(write, false)));
  }

  // In a transaction of its own, committed after a success and cancelled
  // after a failure, as the executor runs it.
  std::string run_one(const sql::Statement& s, const Selection& sel = {}) {
    auto t = tx();
    std::string out = run_statement(s, context_with(t), options(sel));
    EXPECT_TRUE(out == kNone ? t->commit() : t->cancel());
    return out;
  }
  // A failed statement doesn't stop the later ones. If the first of two fails, the result is its
  // message followed by "NONE", and the second one's writes stay.
  std::vector<std::string> run(const std::string& text, const Selection& sel = {}) {
    std::vector<std::string> out;
    for (const auto& s : parse(text)) out.push_back(run_one(s, sel));
    return out;
  }
  std::string define(sql::DefineStatement d, const Selection& sel = {}) {
    return run_one(sql::Statement{sql::Statement::Define{std::move(d)}}, sel);
  }
  std::string remove(sql::RemoveStatement r, const Selection& sel = {}) {
    return run_one(sql::Statement{sql::Statement::Remove{std::move(r)}}, sel);
  }

  // Every statement in one transaction, committed at the end when all succeeded.
  std::vector<std::string> run_together(const std::string& text, const Selection& sel = {}) {
    std::vector<std::string> out;
    auto t = tx();
    auto c = context_with(t);
    bool ok = true;
    for (const auto& s : parse(text)) {
      out.push_back(run_statement(s, c, options(sel)));
      // Once false, ok stays false though the loop goes on: "NONE", an error, "NONE" cancels all
      // three statements.
      ok = ok && out.back() == kNone;
    }
    EXPECT_TRUE(ok ? t->commit() : t->cancel()) << text;
    return out;
  }

  // Writes the bytes directly, without running a statement. A failed assertion leaves only this
  // helper, and the calling test continues.
  void raw(Result<key::Key> k, std::vector<std::uint8_t> bytes) {
    auto t = tx();
    ASSERT_TRUE(t->set(std::move(k), std::move(bytes)));
    ASSERT_TRUE(t->commit());
  }
  void put(Result<key::Key> k) { raw(std::move(k), {1}); }
  std::optional<std::vector<std::uint8_t>> bytes(Result<key::Key> k) {
    auto t = tx(false);
    auto v = t->get(std::move(k)).value();
    (void)t->cancel();
    return v;
  }
  bool has(Result<key::Key> k) { return bytes(std::move(k)).has_value(); }
  // Reads through a fresh transaction's catalogue.
  template <class F>
  auto read(F&& f) {
    // Plain auto copies what f returns before the transaction is cancelled, so f should return
    // something that owns its data, such as a shared pointer.
    auto t = tx(false);
    auto v = f(*t);
    (void)t->cancel();
    return v;
  }
  // Every key of the store, as text with the bytes outside 0x20-0x7e in hex.
  std::vector<std::string> all_keys() {
    auto t = tx(false);
    auto pairs = t->getr(kvs::Range{key::Key{}, key::Key{0xFF}}).value();
    (void)t->cancel();
    std::vector<std::string> out;
    for (const auto& p : pairs) {
      std::string k;
      // The bytes 2f 00 61 come out as /\x00a.
      for (auto b : p.first) k += (b >= 0x20 && b < 0x7f) ? std::string(1, static_cast<char>(b)) : "\\x" + hex({b});
      out.push_back(k);
    }
    return out;
  }
  std::shared_ptr<const sql::DefineNamespaceStatement> ns(const std::string& name) {
    return read([&](kvs::Transaction& t) { return t.get_ns(name).value(); });
  }
  std::shared_ptr<const sql::DefineDatabaseStatement> db(const std::string& ns, const std::string& name) {
    return read([&](kvs::Transaction& t) { return t.get_db(ns, name).value(); });
  }
};

}  // namespace engine::dbs::schema::fixture
