#pragma once
// The clauses evaluated once per statement run: FETCH entries into paths,
// VERSION into a point in time, LIMIT and START into counts.
#include <cstdint>
#include <vector>

#include "engine/ctx/options.h"
#include "engine/sql/path_env.h"

namespace engine::sql {
struct Fetch;
struct Version;
struct Limit;
struct Start;
}  // namespace engine::sql

namespace engine::eval {

// Appends the paths the entry names: a path, a parameter holding a string
// (one field of that whole name) or a path, type::field of either, or
// type::fields of an array of them (strings there are read as paths).
// Paths appended before a failure stay.
Result<void> fetch_paths(const sql::Fetch& f, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                         std::vector<sql::Idiom>& out);

// Nanoseconds since the epoch as 64 bits (an instant before it wraps);
// `InvalidVersion` for a value that is no datetime, and for one too far
// from the epoch to count in nanoseconds.
Result<std::uint64_t> compute_version(const sql::Version& v, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                      const sql::path_ops::Doc* doc);

// An integer from 0 to 4294967295; `InvalidLimit` / `InvalidStart` for
// anything else.
Result<std::uint32_t> process_limit(const sql::Limit& l, const ctx::ContextPtr& ctx, const ctx::Options& opt);
Result<std::uint32_t> process_start(const sql::Start& s, const ctx::ContextPtr& ctx, const ctx::Options& opt);

}  // namespace engine::eval
