/*
 * Settles one account to zero by telling it the opposite of its balance.
 */
#include "base/memory_hand_over.h"

namespace base::memory {

// A negative balance moves too; only zero, or the thread's own account, returns early.
void hand_over(Account& from) noexcept {
  detail::ThreadCharges& t = detail::t_charges;
  detail::tell_account(t);
  const std::int64_t held = from.used();
  if (held == 0 || t.account == &from) return;
  from.tell(-held);
  if (t.account) t.account->tell(held);
}

}  // namespace base::memory
