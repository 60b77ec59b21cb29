// Runs the bytes as a sequence of operations on memory accounts, a parent
// and up to four children (made, told, reserved, released, rearmed and
// dropped), beside a plain model of what each holds and says: after every
// operation the used bytes, the ceilings, the verdicts and their bytes must
// agree with the model, and so must every reservation, would_pass and room.
// Ceilings and the counts asked about are any 64-bit count (one past what an
// account holds means none); what an account is told or holds changes by at
// most 2^48 a step, so that no count of 4,096 steps leaves the 64 bits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/memory_account.h"

namespace {

using base::memory::Account;
using base::memory::AccountRef;
using base::memory::Over;
using Wide = __int128;

constexpr Wide kMost = INT64_MAX;
constexpr std::uint64_t kStep = std::uint64_t{1} << 48;

struct Model {
  bool live = false;
  Wide limit = 0;  // as the account holds it
  Wide used = 0;
  Over over = Over::None;
  Wide over_at = 0;
};

struct Bytes {
  const std::uint8_t* at;
  std::size_t left;
  bool empty() const { return left == 0; }
  std::uint8_t byte() {
    if (left == 0) return 0;
    --left;
    return *at++;
  }
  std::uint64_t u64() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | byte();
    return v;
  }
  // Mostly counts a program meets, now and then the edges of the range.
  std::uint64_t count() {
    switch (byte() % 8) {
      case 0: return u64();
      case 1: return std::uint64_t{1} << (byte() % 64);
      case 2: return (std::uint64_t{1} << (byte() % 64)) - 1;
      case 3: return UINT64_MAX - (byte() % 4);
      default: {
        // The eight bytes of the count, then the shift's byte: in their own
        // statements, so that no reader of the two has to know the order of
        // a shift's operands.
        const std::uint64_t v = u64();
        return v >> (20 + byte() % 40);
      }
    }
  }
};

struct World {
  AccountRef parent;
  Model top;
  AccountRef children[4];
  Model kids[4];

  Model& model_of(int i) { return i < 0 ? top : kids[i]; }
  Account* account_of(int i) { return i < 0 ? parent.get() : children[i].get(); }

  static Wide held_limit(std::uint64_t limit) { return limit > static_cast<std::uint64_t>(kMost) ? kMost : Wide(limit); }

  // The levels from account i up: the child, then the parent.
  template <class F>
  void levels(int i, F f) {
    f(model_of(i), true);
    if (i >= 0) f(top, false);
  }

  void tell(int i, Wide bytes) {
    Model& a = model_of(i);
    a.used += bytes;
    Over verdict = a.used > a.limit ? Over::Own : Over::None;
    Wide at = a.used;
    if (i >= 0) {
      top.used += bytes;
      if (verdict == Over::None && bytes > 0 && top.used > top.limit) {
        verdict = Over::Parent;
        at = top.used;
      }
    }
    if (verdict != Over::None && a.over == Over::None) {
      a.over = verdict;
      a.over_at = at;
    }
  }

  void rearm(int i) {
    Model& a = model_of(i);
    Over verdict = a.used > a.limit ? Over::Own : Over::None;
    Wide at = a.used;
    if (verdict == Over::None && a.over == Over::Parent && i >= 0 && top.used > top.limit) {
      verdict = Over::Parent;
      at = top.used;
    }
    a.over = verdict;
    a.over_at = verdict == Over::None ? 0 : at;
  }

  Over would_pass(int i, std::uint64_t bytes) {
    if (bytes > static_cast<std::uint64_t>(kMost)) return Over::Own;
    Over o = Over::None;
    levels(i, [&](Model& m, bool own) {
      if (o == Over::None && m.used + Wide(bytes) > m.limit) o = own ? Over::Own : Over::Parent;
    });
    return o;
  }

  std::uint64_t room(int i) {
    Wide least = kMost;
    levels(i, [&](Model& m, bool) { least = std::min(least, m.limit - m.used); });
    return least < 0 ? 0 : static_cast<std::uint64_t>(least);
  }

  Over reserve(int i, std::uint64_t bytes) {
    const Over o = would_pass(i, bytes);
    if (o == Over::None) levels(i, [&](Model& m, bool) { m.used += Wide(bytes); });
    return o;
  }

  void check() {
    for (int i = -1; i < 4; ++i) {
      const Model& m = model_of(i);
      const Account* a = account_of(i);
      if (!m.live) {
        if (a) std::abort();
        continue;
      }
      if (!a || Wide(a->used()) != m.used || Wide(a->limit()) != m.limit || a->over() != m.over ||
          Wide(a->over_at()) != m.over_at)
        std::abort();
      if ((i < 0) != (a->parent() == nullptr)) std::abort();
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in{data, size};
  World w;
  const std::uint64_t top_limit = in.count();
  w.parent = Account::make(top_limit, nullptr);
  w.top = Model{true, World::held_limit(top_limit), 0, Over::None, 0};
  for (int step = 0; step < 4096 && !in.empty(); ++step) {
    const std::uint8_t op = in.byte();
    // A child by the low bits; 4 is the parent, where it makes sense.
    const int pick = (op >> 4) % 5;
    const int i = pick == 4 ? -1 : pick;
    Model& m = w.model_of(i);
    switch (op % 8) {
      case 0: {  // make, in place of whatever the slot held
        if (i < 0) break;
        if (m.live) {
          w.children[i] = AccountRef();
          w.tell(-1, -m.used);
        }
        const std::uint64_t limit = in.count();
        w.children[i] = Account::make(limit, w.parent.get());
        m = Model{true, World::held_limit(limit), 0, Over::None, 0};
        break;
      }
      case 1:
      case 2: {  // tell, either way
        if (!m.live) break;
        const std::uint64_t n = in.count();
        if (n > kStep) break;
        const Wide bytes = (op & 8) ? -Wide(n) : Wide(n);
        w.account_of(i)->tell(static_cast<std::int64_t>(bytes));
        w.tell(i, bytes);
        break;
      }
      case 3: {  // reserve
        if (!m.live) break;
        const std::uint64_t n = in.count();
        // Any count may be refused; one that fits takes a step's worth at most.
        if (n > kStep && w.would_pass(i, n) == Over::None) break;
        const Over want = w.reserve(i, n);
        if (w.account_of(i)->reserve(n) != want) std::abort();
        break;
      }
      case 4: {  // release
        if (!m.live) break;
        const std::uint64_t n = in.count();
        if (n > kStep) break;
        w.account_of(i)->release(n);
        w.tell(i, -Wide(n));
        break;
      }
      case 5:  // rearm
        if (!m.live) break;
        w.account_of(i)->rearm();
        w.rearm(i);
        break;
      case 6: {  // would_pass and room hold nothing
        if (!m.live) break;
        const std::uint64_t n = in.count();
        if (w.account_of(i)->would_pass(n) != w.would_pass(i, n)) std::abort();
        if (w.account_of(i)->room() != w.room(i)) std::abort();
        break;
      }
      case 7:  // drop: what the child holds goes back to the parent
        if (i < 0 || !m.live) break;
        w.children[i] = AccountRef();
        w.tell(-1, -m.used);
        m = Model{};
        break;
    }
    w.check();
  }
  for (auto& c : w.children) c = AccountRef();
  return 0;
}
