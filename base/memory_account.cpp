/*
 * Gathers each thread's allocation charges and passes them to a chain of accounts, where every
 * level adds them to its count and checks its ceiling. Charges wait in the thread's record until
 * they pass the grain; tell_account then settles them, first against bytes already reserved, then
 * with the account. While the thread is refusing, the same slow path can throw instead. Account
 * counts are atomics shared by threads, whereas the thread record is touched only by its own
 * thread. Code that switches accounts must settle the pending charges first.
 */
#include "base/memory_account.h"

#include "base/memory_give_back.h"


#include <algorithm>
#include <cstddef>
#include <new>

namespace base::memory {

namespace detail {
// Constant initialization makes the record usable from the very first allocation, before dynamic
// initializers have run.
constinit thread_local ThreadCharges t_charges{nullptr, 0, 0, 0, false, Over::None};
constinit std::atomic<bool> g_trial{false};

namespace {

// The blocks a trial has yet to judge before the one it refuses: the one
// whose judging finds 1 here.
constinit std::atomic<std::int64_t> g_trial_left{0};
// Keeps the starting number, so that end_block_trial can work out how many blocks were judged.
constinit std::atomic<std::int64_t> g_trial_nth{0};

// fetch_sub returns the count before the subtraction, so just one caller on any thread sees 1.
// Starting from 3, callers see 3, 2, 1, and the third is refused; later ones see 0 and below. A
// thread without the bias does not count down.
bool trial_refuses(const ThreadCharges& t) noexcept {
  return t.bias != 0 && g_trial.load(std::memory_order_relaxed) &&
         g_trial_left.fetch_sub(1, std::memory_order_relaxed) == 1;
}

[[noreturn]] void refuse(ThreadCharges& t, Over o) {
  t.refusing = false;
  t.refused = o;
  throw std::bad_alloc();
}

// Which ceiling the thread's untold charges and `more` bytes would pass.
Over passes(const ThreadCharges& t, std::int64_t more) noexcept {
  // Reserved bytes are already in the account's count, so only the rest is asked for. With 300 KiB
  // untold and 100 KiB prepaid, the account judges 200 KiB. A net release passes nothing.
  const std::int64_t untold = t.pending - t.bias + more;
  if (!t.account || untold <= 0) return Over::None;
  const std::int64_t unpaid = untold - (t.prepaid < untold ? t.prepaid : untold);
  return unpaid > 0 ? t.account->refuse(static_cast<std::uint64_t>(unpaid)) : Over::None;
}

}  // namespace

void tell_account(ThreadCharges& t) noexcept {
  // A thread that judged every block during a trial takes the hot path
  // again at its first block after the trial ended.
  if (t.bias != 0 && !g_trial.load(std::memory_order_relaxed)) [[unlikely]] {
    t.pending -= t.bias;
    t.bias = 0;
  }
  std::int64_t bytes = t.pending - t.bias;
  // Restarts at the bias, not at zero: during a trial the counter stays far past the grain, and
  // the next block takes the slow path too.
  t.pending = t.bias;
  // Only net charges draw on the reservation; net frees go to the account in full. With 500 bytes
  // gathered and 200 prepaid, 300 are told.
  if (bytes > 0 && t.prepaid > 0) {
    const std::int64_t taken = bytes < t.prepaid ? bytes : t.prepaid;
    t.prepaid -= taken;
    bytes -= taken;
  }
  if (t.account && bytes != 0) t.account->tell(bytes);
}

// The caller has already added the block to pending, so each refusal takes it off again, and
// passes is asked for 0 more. The slow path is also entered when frees pass the grain downwards;
// outside a trial that case skips the ceiling check.
void tell_or_refuse(ThreadCharges& t, std::int64_t bytes) {
  if (t.refusing) {
    if (trial_refuses(t)) {
      t.pending -= bytes;
      if (t.account) t.account->give_verdict(Over::Own);
      refuse(t, Over::Own);
    }
    if (t.bias != 0 || t.pending > kGrain)
      if (const Over o = passes(t, 0); o != Over::None) {
        t.pending -= bytes;
        refuse(t, o);
      }
  }
  tell_account(t);
}

// Here the block is not in pending yet, so its size is handed to passes and a refusal has nothing
// to undo.
void judge(ThreadCharges& t, std::int64_t bytes) {
  if (trial_refuses(t)) {
    if (t.account) t.account->give_verdict(Over::Own);
    refuse(t, Over::Own);
  }
  if (t.bias != 0 || t.pending + bytes > kGrain)
    if (const Over o = passes(t, bytes); o != Over::None) refuse(t, o);
}

// Raises pending and bias together, so their difference, the real charge, is unchanged. The early
// return keeps the bias from being added twice.
void judge_every_block(ThreadCharges& t) noexcept {
  if (t.bias != 0) return;
  t.bias = kTrialBias;
  t.pending += kTrialBias;
}
}  // namespace detail

// An nth of 0 leaves the trial off.
void start_block_trial(std::uint64_t nth) noexcept {
  const auto n = nth > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(nth);
  detail::g_trial_nth.store(n, std::memory_order_relaxed);
  detail::g_trial_left.store(n, std::memory_order_relaxed);
  detail::g_trial.store(n != 0, std::memory_order_seq_cst);
}

// The countdown runs on below zero after the refusal. With nth 5 and 7 blocks judged, left is -2,
// giving 7 judged and refused; with 3 judged, left is 2 and nothing was refused.
BlockTrial end_block_trial() noexcept {
  detail::g_trial.store(false, std::memory_order_seq_cst);
  const std::int64_t nth = detail::g_trial_nth.load(std::memory_order_relaxed);
  const std::int64_t left = detail::g_trial_left.load(std::memory_order_relaxed);
  detail::g_trial_nth.store(0, std::memory_order_relaxed);
  detail::g_trial_left.store(0, std::memory_order_relaxed);
  return {static_cast<std::uint64_t>(nth - left), nth != 0 && left <= 0};
}

// A new account starts with no references; the returned AccountRef takes the first.
AccountRef Account::make(std::uint64_t limit, Account* parent, Holds holds) {
  return AccountRef(new Account(limit, parent, holds));
}

// What is still charged comes off the parent, and through its tell off every account above.
Account::~Account() {
  if (parent_) parent_->tell(-used());
  if (holds_ == Holds::Work) work_ended(static_cast<std::uint64_t>(std::max<std::int64_t>(peak(), 0)));
}

// The acquire-release decrement makes the other holders' earlier writes visible to the thread that
// deletes.
AccountRef::~AccountRef() {
  if (a_ && a_->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete a_;
}

namespace {

// A failed exchange reloads the stored peak, so the loop ends once another thread has put in one
// at least as high.
void raise_peak(std::atomic<std::int64_t>& peak, std::int64_t now) noexcept {
  std::int64_t was = peak.load(std::memory_order_relaxed);
  while (now > was && !peak.compare_exchange_weak(was, now, std::memory_order_relaxed)) {
  }
}

}  // namespace

void Account::tell(std::int64_t bytes) noexcept {
  // Reported only for the account told, not for those above it, so one release is not added up
  // once per level.
  if (bytes < 0 && holds_ == Holds::Kept) kept_let_go(static_cast<std::uint64_t>(-bytes));
  const std::int64_t now = used_.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  if (bytes > 0) raise_peak(peak_, now);
  Over verdict = now > limit_ ? Over::Own : Over::None;
  std::int64_t at = now;
  for (Account* p = parent_; p; p = p->parent_) {
    const std::int64_t total = p->used_.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    if (bytes > 0) raise_peak(p->peak_, total);
    // Only the accounts that add past the parent's ceiling are refused.
    if (verdict == Over::None && bytes > 0 && total > p->limit_) {
      verdict = Over::Parent;
      at = total;
    }
  }
  // The first verdict stands until rearm. With a limit of 100 and 90 held, telling 20 gives Own at
  // 110. When both ceilings are passed, Own wins.
  if (verdict != Over::None && over() == Over::None) {
    over_at_.store(at, std::memory_order_relaxed);
    over_.store(static_cast<std::uint8_t>(verdict), std::memory_order_relaxed);
  }
}

void Account::rearm() noexcept {
  Over verdict = used() > limit_ ? Over::Own : Over::None;
  std::int64_t at = used();
  // A parent past its ceiling counts only against an account already refused for it, so its
  // siblings start with no verdict.
  if (verdict == Over::None && over() == Over::Parent)
    for (const Account* p = parent_; p; p = p->parent_)
      if (p->used() > p->limit_) {
        verdict = Over::Parent;
        at = p->used();
      }
  over_at_.store(verdict == Over::None ? 0 : at, std::memory_order_relaxed);
  over_.store(static_cast<std::uint8_t>(verdict), std::memory_order_relaxed);
}

Over Account::reserve(std::uint64_t bytes) noexcept {
  const auto want = static_cast<std::int64_t>(bytes);
  // A size of 2^63 or more turns negative in the cast and can fit under no ceiling.
  if (want < 0) return Over::Own;
  // Taken level by level, each only while it fits; undone where a level
  // further up refuses.
  Account* taken_to = nullptr;
  Over refused = Over::None;
  for (Account* a = this; a; a = a->parent_) {
    std::int64_t now = a->used_.load(std::memory_order_relaxed);
    bool fits = true;
    do {
      // Compared by subtraction because now + want could overflow, while the limit and want are
      // both non-negative.
      if (now > a->limit_ - want) {
        fits = false;
        break;
      }
    } while (!a->used_.compare_exchange_weak(now, now + want, std::memory_order_relaxed));
    if (!fits) {
      refused = a == this ? Over::Own : Over::Parent;
      break;
    }
    taken_to = a;
  }
  if (refused == Over::None) return Over::None;
  // Example: 20 bytes are wanted, this account has room, and the parent holds 90 of 100. This
  // account takes the 20, the parent refuses, and the 20 come off again. If the first level
  // refuses, taken_to is null and nothing is undone. No verdict is set either way.
  for (Account* a = this; taken_to && a; a = a->parent_) {
    a->used_.fetch_sub(want, std::memory_order_relaxed);
    if (a == taken_to) break;
  }
  return refused;
}

// Only a snapshot: other threads may charge the same accounts before the block is made.
Over Account::would_pass(std::uint64_t bytes) const noexcept {
  if (bytes > static_cast<std::uint64_t>(kMostLimit)) return Over::Own;
  const auto want = static_cast<std::int64_t>(bytes);
  for (const Account* a = this; a; a = a->parent_)
    if (a->used() > a->limit_ - want) return a == this ? Over::Own : Over::Parent;
  return Over::None;
}

Over Account::refuse(std::uint64_t bytes) noexcept {
  if (bytes > static_cast<std::uint64_t>(kMostLimit)) bytes = static_cast<std::uint64_t>(kMostLimit);
  const auto want = static_cast<std::int64_t>(bytes);
  for (const Account* a = this; a; a = a->parent_)
    if (const std::int64_t held = a->used(); held > a->limit_ - want) {
      const Over o = a == this ? Over::Own : Over::Parent;
      if (over() == Over::None) {
        over_at_.store(held + want, std::memory_order_relaxed);
        over_.store(static_cast<std::uint8_t>(o), std::memory_order_relaxed);
      }
      return o;
    }
  return Over::None;
}

void Account::give_verdict(Over o) noexcept {
  if (o == Over::None || over() != Over::None) return;
  over_at_.store(used(), std::memory_order_relaxed);
  over_.store(static_cast<std::uint8_t>(o), std::memory_order_relaxed);
}

std::uint64_t Account::room() const noexcept {
  // As wide as the difference of two counts, so that one given back below
  // zero leaves more room, as would_pass judges it.
  __int128 least = kMostLimit;
  for (const Account* a = this; a; a = a->parent_) least = std::min<__int128>(least, __int128{a->limit_} - a->used());
  // An account already past its ceiling gives a negative difference, reported as no room. With 30
  // of 100 held here and 180 of 200 in the parent, the answer is 20.
  return least <= 0 ? 0 : static_cast<std::uint64_t>(least);
}

void rearm() noexcept {
  detail::ThreadCharges& t = detail::t_charges;
  if (!t.account) return;
  // Must come before the account's rearm, which judges by the told count alone.
  detail::tell_account(t);
  t.account->rearm();
}

Over reserve_here(std::uint64_t bytes) noexcept {
  detail::ThreadCharges& t = detail::t_charges;
  if (!t.account) return Over::None;
  const Over o = t.account->reserve(bytes);
  // Adds to what is there, so several reservations on one thread pool their bytes.
  if (o == Over::None) t.prepaid += static_cast<std::int64_t>(bytes);
  return o;
}

// Judges by what the account was told; the thread's own pending charges are left out.
Over would_pass_here(std::uint64_t bytes) noexcept {
  const Account* a = detail::t_charges.account;
  return a ? a->would_pass(bytes) : Over::None;
}

std::uint64_t room_here() noexcept {
  const Account* a = detail::t_charges.account;
  return a ? a->room() : UINT64_MAX;
}

void end_reserve(std::uint64_t bytes) noexcept {
  detail::ThreadCharges& t = detail::t_charges;
  // What the thread made since is told first, so that it takes its share.
  detail::tell_account(t);
  const auto want = static_cast<std::int64_t>(bytes);
  // With 1000 reserved and 600 since made, telling leaves 400 prepaid, and those are released. The
  // smaller value keeps prepaid from going below zero.
  const std::int64_t left = want < t.prepaid ? want : t.prepaid;
  if (left <= 0) return;
  t.prepaid -= left;
  if (t.account) t.account->release(static_cast<std::uint64_t>(left));
}

// Holds its own reference, so the account outlives the scope even if the caller drops theirs.
// Pending charges are told before the account is switched, or they would land on the new one.
Charging::Charging(Account* a) noexcept
    : ref_(a), before_(detail::t_charges.account), prepaid_before_(detail::t_charges.prepaid) {
  detail::ThreadCharges& t = detail::t_charges;
  t.prepaid = 0;
  detail::tell_account(t);
  t.account = a;
}

// Settling first lets blocks made in the scope use up its reservation, so only the unused rest is
// released. The account is still alive here, as ref_ is destroyed after this body.
Charging::~Charging() {
  detail::ThreadCharges& t = detail::t_charges;
  detail::tell_account(t);
  // A reservation does not outlive the work it was made for.
  if (t.prepaid > 0 && t.account) t.account->release(static_cast<std::uint64_t>(t.prepaid));
  t.prepaid = prepaid_before_;
  t.account = before_;
}

}  // namespace base::memory

// The sanitizers keep their own allocator and their checks on every
// block; they tell of each block through hooks instead.
#if defined(__SANITIZE_ADDRESS__)
#define PINEBOX_MEMORY_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PINEBOX_MEMORY_HOOKS 1
#endif
#endif

#ifdef PINEBOX_MEMORY_HOOKS
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* p);

namespace base::memory {
namespace {

void made(const volatile void*, std::size_t n) { detail::count(static_cast<std::int64_t>(n)); }
// The hook receives only the pointer, so the size to take off is asked of the sanitizer.
void freed(const volatile void* p) {
  if (p) detail::count(-static_cast<std::int64_t>(__sanitizer_get_allocated_size(p)));
}

// Exists for its initializer, which installs the hooks at startup; blocks made before it runs are
// not counted.
const bool hooked = __sanitizer_install_malloc_and_free_hooks(&made, &freed) != 0;

}  // namespace
}  // namespace base::memory
#endif
