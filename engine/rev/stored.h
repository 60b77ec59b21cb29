#pragma once
// Entry points of the stored form. Every stored type writes its revision
// number first, so that an engine can still read what an older one wrote:
// a writer writes the current revision, a reader accepts every revision the
// type has had and returns the value in its current shape.
//
//   write_versioned    appends the stored form to `out`; fails only for a
//                      tree nested too deeply to walk (`out` then holds a
//                      partial form)
//   read_versioned     reads one value from the front of `in` and consumes
//                      exactly its bytes
//   to_stored_value    a fresh byte vector holding the stored form, or
//                      ComputationDepthExceeded
//   from_stored_value  reads a value from the whole slice (bytes after it
//                      are ignored); a failure is `Revision` carrying the
//                      VersionedError
//
// Instantiated for the stored types listed in stored.cpp.
#include <cstdint>
#include <span>
#include <vector>

#include "engine/err/error.h"
#include "engine/rev/error.h"
#include "engine/rev/frame.h"

namespace engine::sql {
struct Thing;
}

namespace engine::rev {

template <class T>
Written write_versioned(Out& out, const T& v);
template <class T>
Read<T> read_versioned(Input& in);

template <class T>
Result<std::vector<std::uint8_t>> to_stored_value(const T& v) {
  std::vector<std::uint8_t> out;
  if (auto w = write_versioned(out, v); !w) return fail(to_write_error(w.error()));
  return out;
}

// The stored form of a record id whose key is a number or a text, the
// bytes to_stored_value writes, appended to `out` without the general walk;
// false, with `out` untouched, for any other key.
bool write_plain_thing(std::vector<std::uint8_t>& out, const sql::Thing& t);

template <class T>
Result<T> from_stored_value(std::span<const std::uint8_t> bytes) {
  Input in(bytes);
  auto r = read_versioned<T>(in);
  if (!r) return fail(to_error(r.error()));
  return std::move(*r);
}

}  // namespace engine::rev
