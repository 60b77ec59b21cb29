/*
 * Two wrappers stand where a back-end transaction would, under a Transactor, and own the one they
 * wrap. ForwardingBackend passes calls on unchanged and is a base for a test's own subclass, while
 * WatchedBackend asks a callback first and makes the call only if that callback succeeds. Apart
 * from them, python_lines runs a program through the shell and parses its hex output into byte
 * vectors, turning a failed run into a test failure and an empty result. msg and the message
 * constants let a test compare an outcome as plain text.
 */
#pragma once
// Helpers of the transaction tests: a back-end transaction that forwards to
// a real one and lets a test watch every basic operation that reaches it,
// or fail it; and bytes computed by Python as an outside oracle.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/kvs/api.h"

namespace engine::kvs::test {

// The lines a Python 3 program prints, each read as hex bytes. A missing
// python3 fails the calling test.
inline std::vector<std::vector<std::uint8_t>> python_lines(const std::string& program) {
  // The program sits inside single quotes for the shell, so it must not contain one itself.
  // Standard error joins the output so that a Python traceback ends up in the failure message
  // below.
  std::string cmd = "python3 -c '" + program + "' 2>&1";
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) {
    ADD_FAILURE() << "cannot run python3";
    return {};
  }
  std::string out;
  char buf[512];
  // Read to the end before pclose: a child with more output than the pipe holds can only finish
  // while somebody reads.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  // Nonzero covers both a program that raised an exception and a shell that found no python3.
  if (::pclose(p) != 0) {
    ADD_FAILURE() << "python3 failed (is it installed?): " << out;
    return {};
  }
  // Setting bit 0x20 lowercases a letter, so both cases work: 'B' becomes 'b', giving 1 + 10 = 11.
  // Nothing is checked, so the program must print hex digits only, without spaces or a 0x prefix.
  auto hex = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  // There is always a line being filled, so lines.back() below is valid from the first character
  // on.
  std::vector<std::vector<std::uint8_t>> lines(1);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\n') {
      lines.emplace_back();
    } else if (i + 1 < out.size()) {
      // Two digits make a byte, the high one first: "0aff" gives 10 and 255. The extra ++i steps
      // over the second digit.
      lines.back().push_back(static_cast<std::uint8_t>(hex(out[i]) * 16 + hex(out[i + 1])));
      ++i;
    }
  }
  // The newline that ends the output has opened one line too many. Only that one goes: "ab\n\n"
  // still yields {0xab} and an empty line, and no output at all yields no lines.
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

// The first line only.
inline std::vector<std::uint8_t> python_bytes(const std::string& program) {
  auto lines = python_lines(program);
  // Empty after a failed run, but also when the first line is blank.
  return lines.empty() ? std::vector<std::uint8_t>{} : lines.front();
}

// Forwards every basic operation to a real back-end transaction, so that a
// test's back end overrides only the operations it watches.
class ForwardingBackend : public BackendTransaction {
 public:
  // Takes ownership of `inner`, which must not be null: the methods below use it without a test.
  explicit ForwardingBackend(std::unique_ptr<BackendTransaction> inner) : inner_(std::move(inner)) {}

  bool closed() const override { return inner_->closed(); }
  bool writeable() const override { return inner_->writeable(); }
  Result<void> cancel() override { return inner_->cancel(); }
  Result<void> commit() override { return inner_->commit(); }
  void stop_commit_when(const CommitStop* stop) override { inner_->stop_commit_when(stop); }
  Result<bool> exists(Key k, Version v) override { return inner_->exists(std::move(k), v); }
  Result<std::optional<Val>> get(Key k, Version v) override { return inner_->get(std::move(k), v); }
  Result<void> set(Key k, ValIn val, Version v) override { return inner_->set(std::move(k), std::move(val), v); }
  Result<void> put(Key k, ValIn val, Version v) override { return inner_->put(std::move(k), std::move(val), v); }
  Result<void> putc(Key k, ValIn val, std::optional<ValIn> chk) override {
    return inner_->putc(std::move(k), std::move(val), std::move(chk));
  }
  Result<void> del(Key k) override { return inner_->del(std::move(k)); }
  Result<void> delc(Key k, std::optional<ValIn> chk) override { return inner_->delc(std::move(k), std::move(chk)); }
  Result<std::vector<Key>> keys(Range r, std::uint32_t limit, Version v) override {
    return inner_->keys(std::move(r), limit, v);
  }
  Result<std::vector<Pair>> scan(Range r, std::uint32_t limit, Version v) override {
    return inner_->scan(std::move(r), limit, v);
  }
  Result<std::vector<VersionedEntry>> scan_versions(Range r, std::uint32_t limit) override {
    return inner_->scan_versions(std::move(r), limit);
  }
  Result<std::vector<Pair>> scanr(Range r, std::uint32_t limit, Version v) override {
    return inner_->scanr(std::move(r), limit, v);
  }
  Result<void> new_save_point() override { return inner_->new_save_point(); }
  Result<void> rollback_to_save_point() override { return inner_->rollback_to_save_point(); }
  Result<void> release_last_save_point() override { return inner_->release_last_save_point(); }
  std::optional<std::uint64_t> snapshot_position() const override { return inner_->snapshot_position(); }
  std::optional<std::uint64_t> commit_position() const override { return inner_->commit_position(); }

 protected:
  // Protected so that an override can still make the real call and then change its result.
  // Virtuals not overridden in this class, such as scan_into, keep the base class's behaviour, so
  // a subclass that wants the real one calls it on inner_ itself.
  std::unique_ptr<BackendTransaction> inner_;
};

// Each watched method passes its own name to on() and then makes the real call. closed() and
// writeable() go straight through, unseen by the callback.
class WatchedBackend final : public BackendTransaction {
 public:
  // `seen` is told the name of each basic operation before it runs; an
  // error it returns is the operation's result, and the operation is skipped.
  using Seen = std::function<Result<void>(std::string_view)>;
  WatchedBackend(std::unique_ptr<BackendTransaction> inner, Seen seen)
      : inner_(std::move(inner)), seen_(std::move(seen)) {}

  bool closed() const override { return inner_->closed(); }
  bool writeable() const override { return inner_->writeable(); }
  Result<void> cancel() override {
    // The error is wrapped anew because on() gives a Result<void> whatever the operation returns.
    // A refused cancel or commit never reaches the real transaction, which stays as it was.
    if (auto e = on("cancel"); !e) return fail(e.error());
    return inner_->cancel();
  }
  Result<void> commit() override {
    if (auto e = on("commit"); !e) return fail(e.error());
    return inner_->commit();
  }
  Result<bool> exists(Key k, Version v) override {
    if (auto e = on("exists"); !e) return fail(e.error());
    return inner_->exists(std::move(k), v);
  }
  Result<std::optional<Val>> get(Key k, Version v) override {
    if (auto e = on("get"); !e) return fail(e.error());
    return inner_->get(std::move(k), v);
  }
  Result<void> set(Key k, ValIn val, Version v) override {
    if (auto e = on("set"); !e) return fail(e.error());
    return inner_->set(std::move(k), std::move(val), v);
  }
  Result<void> put(Key k, ValIn val, Version v) override {
    if (auto e = on("put"); !e) return fail(e.error());
    return inner_->put(std::move(k), std::move(val), v);
  }
  Result<void> putc(Key k, ValIn val, std::optional<ValIn> chk) override {
    if (auto e = on("putc"); !e) return fail(e.error());
    return inner_->putc(std::move(k), std::move(val), std::move(chk));
  }
  Result<void> del(Key k) override {
    if (auto e = on("del"); !e) return fail(e.error());
    return inner_->del(std::move(k));
  }
  Result<void> delc(Key k, std::optional<ValIn> chk) override {
    if (auto e = on("delc"); !e) return fail(e.error());
    return inner_->delc(std::move(k), std::move(chk));
  }
  Result<std::vector<Key>> keys(Range r, std::uint32_t limit, Version v) override {
    if (auto e = on("keys"); !e) return fail(e.error());
    return inner_->keys(std::move(r), limit, v);
  }
  Result<std::vector<Pair>> scan(Range r, std::uint32_t limit, Version v) override {
    if (auto e = on("scan"); !e) return fail(e.error());
    return inner_->scan(std::move(r), limit, v);
  }
  Result<std::vector<VersionedEntry>> scan_versions(Range r, std::uint32_t limit) override {
    // Names are whole and distinct: a callback that compares with "scan" does not match this
    // operation or "scanr".
    if (auto e = on("scan_versions"); !e) return fail(e.error());
    return inner_->scan_versions(std::move(r), limit);
  }
  Result<std::vector<Pair>> scanr(Range r, std::uint32_t limit, Version v) override {
    if (auto e = on("scanr"); !e) return fail(e.error());
    return inner_->scanr(std::move(r), limit, v);
  }
  Result<void> new_save_point() override {
    if (auto e = on("new_save_point"); !e) return fail(e.error());
    return inner_->new_save_point();
  }
  Result<void> rollback_to_save_point() override {
    if (auto e = on("rollback_to_save_point"); !e) return fail(e.error());
    return inner_->rollback_to_save_point();
  }
  Result<void> release_last_save_point() override {
    if (auto e = on("release_last_save_point"); !e) return fail(e.error());
    return inner_->release_last_save_point();
  }

 private:
  // An empty callback lets everything through; calling an empty std::function would throw.
  // Anything the callback captures by reference has to outlive this object's last operation.
  Result<void> on(std::string_view op) const { return seen_ ? seen_(op) : Result<void>{}; }
  std::unique_ptr<BackendTransaction> inner_;
  Seen seen_;
};

// "ok", or the error's message.
template <class T>
std::string msg(const Result<T>& r) {
  // Success has a text too, so one string comparison covers both outcomes and a mismatch prints
  // the actual error.
  return r ? std::string("ok") : r.error().message();
}

inline constexpr const char* kFinished = "Couldn't update a finished transaction";
inline constexpr const char* kReadonly = "Couldn't write to a read only transaction";
inline constexpr const char* kExists = "The key being inserted already exists";
inline constexpr const char* kCondition = "Value being checked was not correct";
// The scanner test spells out this same text for a fetch with a version, so a change of wording
// has to be made there as well.
inline constexpr const char* kVersioned = "The underlying datastore does not support versioned queries";

}  // namespace engine::kvs::test
