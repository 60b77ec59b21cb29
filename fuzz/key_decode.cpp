// Key readers over arbitrary bytes: no input may crash, and whatever is read
// must write and read back to the same bytes (the first byte picks the
// reader).
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/key/change.h"
#include "engine/key/codec.h"
#include "engine/key/thing.h"
#include "engine/sql/statement/statement.h"

using namespace engine;
using namespace engine::key;

namespace {

// Compares the second writing with the first, never with the input, so bytes that read well but
// are not what the writer would produce still pass.
template <class T>
void stable(std::span<const std::uint8_t> in) {
  auto v = decode<T>(in);
  if (!v) {
    // A refusal is a normal outcome only as a Decode error; any other kind aborts.
    if (!v.error().is(err::Kind::Decode)) std::abort();
    return;
  }
  auto once = to_key(*v);
  if (!once) std::abort();
  auto back = decode<T>(*once);
  if (!back) std::abort();
  auto twice = to_key(*back);
  // Equal bytes stand in for equal values, so T needs no comparison of its own.
  if (!twice || *twice != *once) std::abort();
}

// The same round trip as stable, for keys whose reader and writer are passed in as callables; each
// runs twice.
template <class K, class D, class E>
void stable_key(std::span<const std::uint8_t> in, D decoder, E encoder) {
  auto k = decoder(in);
  if (!k) {
    if (!k.error().is(err::Kind::Decode)) std::abort();
    return;
  }
  auto once = encoder(*k);
  if (!once) std::abort();
  auto back = decoder(*once);
  if (!back) std::abort();
  auto twice = encoder(*back);
  if (!twice || *twice != *once) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Must come first: with no bytes, data[0] would be out of bounds and size - 1 would wrap.
  if (size == 0) return 0;
  const std::span<const std::uint8_t> in(data + 1, size - 1);
  // Remainders 0 to 8 have their own case, so 9 alone reaches the default: a first byte of 27
  // picks thing::Thing, 19 the default.
  switch (data[0] % 10) {
    case 0: stable<sql::Value>(in); break;
    case 1: stable<sql::Id>(in); break;
    case 2: stable<sql::Kind>(in); break;
    case 3: stable<sql::Idiom>(in); break;
    case 4: stable<sql::Statement>(in); break;
    case 5: stable<sql::Subquery>(in); break;
    case 6: stable<sql::Block>(in); break;
    case 7:
      stable_key<thing::Thing>(in, [](std::span<const std::uint8_t> b) { return thing::decode(b); },
                               [](const thing::Thing& t) { return thing::encode(t); });
      break;
    case 8:
      stable_key<graph::Graph>(in, [](std::span<const std::uint8_t> b) { return graph::decode(b); },
                               [](const graph::Graph& g) { return graph::encode(g); });
      break;
    // Nothing is written back here; both readers get the same bytes, and only the kind of a
    // failure is checked.
    default: {
      auto cf = decode_cf(in);
      if (!cf && !cf.error().is(err::Kind::Decode)) std::abort();
      auto ts = decode_ts(in);
      if (!ts && !ts.error().is(err::Kind::Decode)) std::abort();
    }
  }
  return 0;
}
