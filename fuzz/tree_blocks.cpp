// The index trees' stored forms on arbitrary bytes: the FST reader, both
// key block decoders and the B-tree node decoder refuse or read, never
// crash, hang or read outside the input; what reads answers consistently
// and writes a form that reads back to itself.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/idx/trees/btree.h"
#include "engine/idx/trees/fst.h"

namespace {

using namespace engine::idx::trees;

// Enumeration is cut here: a valid map of a few kilobytes can hold a great
// many keys, which is work, not a fault.
constexpr std::uint64_t kMaxWalk = 20000;

void fst_map(std::string_view in) {
  auto m = fst::Map::open(std::string(in));
  if (!m) return;
  std::uint64_t n = 0;
  std::string last;
  for (auto s = m->stream(); n < kMaxWalk && s.next(); ++n) {
    if (n > 0 && !(last < s.key())) std::abort();
    last = s.key();
    if (m->get(s.key()) != s.output()) std::abort();
  }
  if (n < kMaxWalk && n != m->len()) std::abort();
  (void)m->get(in.substr(0, in.size() % 7));
}

template <class BK>
void block(std::string_view in) {
  auto k = BK::decode(in);
  if (!k) return;
  Bytes out;
  if (!k->encode(out)) std::abort();
  std::string_view again(reinterpret_cast<const char*>(out.data()), out.size());
  auto back = BK::decode(again);
  if (!back || !again.empty() || back->text() != k->text()) std::abort();
  if (k->len() < kMaxWalk) (void)k->last_entry();
}

template <class BK>
void node(std::string_view in) {
  auto n = BTreeNode<BK>::try_from_val(Bytes(in.begin(), in.end()));
  if (!n) return;
  auto bytes = n->try_into_val();
  if (!bytes) std::abort();
  auto back = BTreeNode<BK>::try_from_val(*bytes);
  if (!back || back->children != n->children) std::abort();
  auto twice = back->try_into_val();
  if (!twice || *twice != *bytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0: fst_map(in); break;
    case 1: block<TrieKeys>(in); break;
    case 2: block<FSTKeys>(in); break;
    case 3: node<TrieKeys>(in); break;
    default: node<FSTKeys>(in); break;
  }
  return 0;
}
