/*
 * Builds the memory accounts of queries from the configured ceilings and turns a passed ceiling
 * into an InsufficientReserve error. Query accounts sit under one shared account, so either level
 * can refuse, and the Over value decides which ceiling the error names. check and reserve ask the
 * calling thread's account; without one, they compare the request with a single query's ceiling.
 */
#include "engine/sql/memory.h"

#include <string>

#include "engine/cnf/settings.h"

namespace engine::sql::memory {

namespace {

using base::memory::Over;

// 0, as 2^64-1, is no ceiling.
std::uint64_t ceiling_of(std::uint64_t setting) { return setting == 0 ? UINT64_MAX : setting; }

// The shared ceiling is fixed at the first call, while limit() reads its setting each time.
base::memory::Account& all_queries() {
  // Never freed: query accounts may still give back to it while the
  // process ends.
  static auto* all =
      new base::memory::AccountRef(base::memory::Account::make(ceiling_of(cnf::ALL_QUERIES_MEMORY_LIMIT.get()), nullptr));
  return *all->get();
}

std::string ceiling_text(Over o) {
  if (o == Over::Parent)
    return "the memory limit of all running queries (" + std::to_string(cnf::ALL_QUERIES_MEMORY_LIMIT.get()) +
           " bytes, MARQUEE_ALL_QUERIES_MEMORY_LIMIT)";
  return "the memory limit of a query (" + std::to_string(limit()) + " bytes, MARQUEE_QUERY_MEMORY_LIMIT)";
}

Error past(std::string_view what, std::uint64_t bytes, Over o) {
  return err::InsufficientReserve(std::string(what) + " of about " + std::to_string(bytes) + " bytes, past " +
                                  ceiling_text(o));
}

}  // namespace

std::uint64_t limit() { return ceiling_of(cnf::QUERY_MEMORY_LIMIT.get()); }

base::memory::AccountRef query_account() {
  return base::memory::Account::make(limit(), &all_queries(), base::memory::Holds::Work);
}

Error over_error(Over o) {
  const base::memory::Account* a = base::memory::current();
  // The amount is known only if this account recorded passing the same ceiling; otherwise the
  // error says 0 bytes.
  const std::int64_t held = a && a->over() == o ? a->over_at() : 0;
  return past(o == Over::Parent ? "the values of all running queries" : "the values of a query",
              held > 0 ? static_cast<std::uint64_t>(held) : 0, o);
}

Error step_refused() {
  const Over o = base::memory::Refusing::refused();
  // None means the allocation failed without a recorded refusal; it is reported against the
  // query's own ceiling.
  return over_error(o == Over::None ? Over::Own : o);
}

Error refused(Over o, std::uint64_t wanted, std::string_view what) {
  return wanted == 0 ? over_error(o) : past(what, wanted, o);
}

Result<void> check(std::uint64_t bytes, std::string_view what) {
  if (!base::memory::current()) {
    if (bytes > limit()) return fail(past(what, bytes, Over::Own));
    return {};
  }
  if (const Over o = base::memory::would_pass_here(bytes); o != Over::None) return fail(past(what, bytes, o));
  return {};
}

Result<Reservation> reserve(std::uint64_t bytes, std::string_view what) {
  if (!base::memory::current()) {
    // With no account there is nothing to hold, so the reservation is empty and gives nothing
    // back.
    TRY(check(bytes, what));
    return Reservation();
  }
  if (const Over o = base::memory::reserve_here(bytes); o != Over::None) return fail(past(what, bytes, o));
  return Reservation(bytes);
}

}  // namespace engine::sql::memory
