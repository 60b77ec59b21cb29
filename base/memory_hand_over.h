#pragma once
// What one piece of work makes for another that runs on another thread: a
// query's answer, made on the query's thread under the query's account and
// freed by the thread that asked for it. Its charge goes with it, to the
// account of the thread that takes it, whose freeing of it is then credited
// to the account that was charged: no account is credited for what it was
// never charged, nor keeps a charge for what another freed.
#include "base/memory_account.h"

namespace base::memory {

// Moves what `from` still holds, once the calling thread has told its own
// account what it gathered, to the calling thread's account (which may then
// be past its ceiling, as its next check says); with no account there,
// `from` lets go of it, as it would at its end. For the thread that takes
// over the work's answer, once the work has ended.
void hand_over(Account& from) noexcept;

}  // namespace base::memory
