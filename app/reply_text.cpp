/*
 * Keeps a text as a list of string blocks with a running total of their sizes. append() fills the
 * last block up to its capacity and then opens a larger one, while adopt() adds a finished string
 * as it is. Whatever changes the blocks must keep size_ in step, since str() reserves by it and
 * the comparison relies on it.
 */
#include "app/reply_text.h"

#include <algorithm>
#include <utility>

namespace app {

ReplyText::ReplyText(std::string text) : size_(text.size()) { blocks_.push_back(std::move(text)); }

namespace {

// Frees what `x` holds under `a` where there is one, else under the
// calling thread's own account.
template <class T>
void free_under(const base::memory::AccountRef& a, T& x) noexcept {
  if (!a) {
    // Swapping with a fresh T gives the storage back; clear() would keep the capacity.
    T().swap(x);
    return;
  }
  const base::memory::Charging under(a);
  T().swap(x);
}

}  // namespace

ReplyText& ReplyText::operator=(ReplyText&& o) noexcept {
  if (this == &o) return *this;
  // The old blocks must go back to the old account, so this comes before account_ is replaced.
  free_under(account_, blocks_);
  blocks_ = std::move(o.blocks_);
  size_ = std::exchange(o.size_, 0);
  account_ = std::move(o.account_);
  return *this;
}

ReplyText::~ReplyText() { free_under(account_, blocks_); }

std::size_t ReplyText::next_block() const {
  if (blocks_.empty()) return kFirstBlock;
  // After a 64 KiB block the next is 128 KiB; after a short adopted one it is still 64 KiB, and
  // from 2 MiB up it is 4 MiB.
  return std::clamp(blocks_.back().capacity() * 2, kFirstBlock, kLastBlock);
}

void ReplyText::append(std::string_view s) {
  size_ += s.size();
  while (!s.empty()) {
    if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
      const std::size_t room = next_block();
      blocks_.emplace_back().reserve(room);
    }
    std::string& last = blocks_.back();
    const std::size_t n = std::min(s.size(), last.capacity() - last.size());
    last.append(s.data(), n);
    s.remove_prefix(n);
  }
}

void ReplyText::adopt(std::string block) {
  size_ += block.size();
  blocks_.push_back(std::move(block));
}

void ReplyText::pop_back() {
  // An adopted block may be empty, and so may one whose characters were all taken off, so the
  // search goes back to the last block that holds any.
  auto last = std::find_if(blocks_.rbegin(), blocks_.rend(), [](const std::string& b) { return !b.empty(); });
  last->pop_back();
  --size_;
}

std::string ReplyText::take() && {
  if (blocks_.size() == 1) {
    size_ = 0;
    return std::exchange(blocks_, {}).front();
  }
  std::string out = str();
  blocks_.clear();
  size_ = 0;
  return out;
}

std::string ReplyText::str() const {
  std::string out;
  out.reserve(size_);
  for (const std::string& b : blocks_) out += b;
  return out;
}

void ReplyText::drain(const std::function<void(std::string_view)>& f) && {
  for (std::string& b : blocks_) {
    f(b);
    free_under(account_, b);
  }
  free_under(account_, blocks_);
  size_ = 0;
}

bool operator==(const ReplyText& a, std::string_view b) {
  if (a.size_ != b.size()) return false;
  for (const std::string& block : a.blocks_) {
    if (b.substr(0, block.size()) != std::string_view(block)) return false;
    b.remove_prefix(block.size());
  }
  return true;
}

}  // namespace app
