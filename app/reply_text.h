#pragma once
// A command's reply as it is written: JSON text kept in blocks, so that a
// long one grows without ever copying what it holds or holding it twice
// (a string that doubles holds its old text beside the new room), and is
// sent block by block as it stands. Held under the account of the command
// that wrote it, it counts there (and so against the ceiling for all
// running queries) until it is let go, sent or not, on whichever thread.
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/memory_account.h"

namespace app {

class ReplyText {
 public:
  ReplyText() = default;
  // One block, the text's own.
  ReplyText(std::string text);  // NOLINT: a body's reply as it made it
  ReplyText(const char* text) : ReplyText(std::string(text)) {}  // NOLINT
  ReplyText(ReplyText&&) noexcept = default;
  ReplyText& operator=(ReplyText&& o) noexcept;
  // A copy is the copying thread's, held under no account of the original.
  ReplyText(const ReplyText& o) : blocks_(o.blocks_), size_(o.size_) {}
  ReplyText& operator=(const ReplyText& o) { return this == &o ? *this : *this = ReplyText(o); }
  // Its blocks are given back under the account it is held under.
  ~ReplyText();

  // From now on, what its blocks hold is given back to `a` (the account
  // they were charged to) wherever they are freed, and `a` lives as long.
  void hold_under(base::memory::AccountRef a) { account_ = std::move(a); }
  // The account it is held under; null for none.
  const base::memory::AccountRef& account() const { return account_; }

  // Appends at the end, into the last block while it has room, else into
  // new ones, each twice the one before, from kFirstBlock to kLastBlock
  // bytes.
  void append(std::string_view s);
  void push_back(char c) { append(std::string_view(&c, 1)); }
  // Appends `block` as a block of its own, as it stands: a text made on
  // another thread (a row's, on a worker) joins the reply without being
  // copied into it. What it holds is held as the reply's from now on.
  void adopt(std::string block);
  // Takes off the last character; the text must not be empty.
  void pop_back();

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The text in order, some blocks perhaps empty.
  const std::vector<std::string>& blocks() const { return blocks_; }
  // The whole text in one string: the one block moved out when there is
  // one, else the blocks joined.
  std::string take() &&;
  // A copy in one string.
  std::string str() const;
  // Hands each block to `f` in order, letting it go once handed: a copy
  // made that way holds the text once, not twice. What `f` makes is the
  // calling thread's; each block is let go under the account it is held
  // under.
  void drain(const std::function<void(std::string_view)>& f) &&;

  friend bool operator==(const ReplyText& a, std::string_view b);
  friend std::ostream& operator<<(std::ostream& out, const ReplyText& t) {
    for (const std::string& b : t.blocks_) out << b;
    return out;
  }

  static constexpr std::size_t kFirstBlock = std::size_t(64) << 10;
  static constexpr std::size_t kLastBlock = std::size_t(4) << 20;
  // The room the block after the last one takes, about to be made.
  std::size_t next_block() const;

 private:
  std::vector<std::string> blocks_;
  std::size_t size_ = 0;
  base::memory::AccountRef account_;
};

}  // namespace app
