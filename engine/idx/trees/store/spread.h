#pragma once
// Independent calls spread over the datastore's worker threads and the
// calling thread: the per-node and per-set encoding of a finish.
#include <cstddef>
#include <functional>

namespace engine::ctx {
class Workers;
}

namespace engine::idx::trees {

// Calls f(i) once for each i below n and returns when every call has
// returned. The calling thread takes calls too and never waits for a job
// that has not started; with no workers, on a worker thread or for fewer
// than kSpreadFrom calls, every call runs here in order.
inline constexpr std::size_t kSpreadFrom = 4;
void spread(ctx::Workers* workers, std::size_t n, const std::function<void(std::size_t)>& f);

}  // namespace engine::idx::trees
