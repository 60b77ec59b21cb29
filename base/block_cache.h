#pragma once
// What the program's operator new keeps of the small blocks threads free,
// for their next requests (base/block_cache.cpp).
#include <cstddef>

namespace base::blocks {

// What one thread keeps, over all its lists: about a large result's or a
// large parse's worth of small blocks.
inline constexpr std::size_t kThreadBytes = std::size_t{16} << 20;
// What all threads keep together. Eight full shares: threads that only
// free (the reply pool, the store's own) hold theirs while they live, and
// with room for four a command's worker was often left none, its blocks
// going through malloc (3% more instructions a create).
inline constexpr std::size_t kAllThreadsBytes = 8 * kThreadBytes;

}  // namespace base::blocks
