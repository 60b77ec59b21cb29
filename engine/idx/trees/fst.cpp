/*
 * Builds and reads a compact byte string that maps keys to 64-bit numbers, as an automaton in
 * which equal endings can be shared. Builder takes keys in strictly ascending order, keeps the
 * path of the latest key unfinished and writes a node once no later key can change it, so children
 * come before parents. A key's number is the sum of the outputs on its path. Map::open checks the
 * reachable nodes once; get and Stream then follow addresses from the root named in the footer,
 * parsing nodes as they go.
 */
#include "engine/idx/trees/fst.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/snappy/crc32c.h"

namespace engine::idx::trees::fst {

namespace {

using detail::Node;

// The position in this string is part of the format: t gets code 1, e code 2, and a character that
// is not listed gets 0. Reordering it would make existing maps decode to other keys.
constexpr std::string_view kCommonInputs = "te/oasripcnw.hlm-du012g=:bf3y5&_4v9678k%?xCDASFIBEjPTzRNM+LOqHG";
// A code has six bits in the state byte, and 0 is taken for an input written out in full, which
// leaves 63.
static_assert(kCommonInputs.size() == 63);

constexpr std::array<std::uint8_t, 256> make_common_codes() {
  std::array<std::uint8_t, 256> codes{};
  for (std::size_t i = 0; i < kCommonInputs.size(); ++i)
    codes[static_cast<unsigned char>(kCommonInputs[i])] = static_cast<std::uint8_t>(i + 1);
  return codes;
}
constexpr std::array<std::uint8_t, 256> kCommonCodes = make_common_codes();

constexpr std::uint64_t kHeaderSize = 16;
// Start value of last_addr. It must differ from 0, the address of the unwritten end node, or the
// first node pointing there would take the short form that means the node just before.
constexpr std::uint64_t kNoAddress = 1;
constexpr std::size_t kBuckets = 10000;
constexpr std::size_t kTransitionIndexAbove = 32;

std::uint8_t pack_size(std::uint64_t v) {
  std::uint8_t n = 1;
  while (n < 8 && (v >> (8 * n)) != 0) ++n;
  return n;
}

void pack(std::string& out, std::uint64_t v, std::uint8_t n) {
  for (std::uint8_t i = 0; i < n; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::uint64_t unpack(std::string_view b, std::uint64_t at, std::uint8_t n) {
  std::uint64_t v = 0;
  for (std::uint8_t i = n; i > 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i - 1]);
  return v;
}

std::string fst_error() { return "FST error"; }

}  // namespace

// ---- building

// Named, not anonymous: Builder::State holds these.
namespace building {

struct Transition {
  std::uint8_t input = 0;
  std::uint64_t output = 0;
  std::uint64_t addr = 0;
  friend bool operator==(const Transition&, const Transition&) = default;
};

struct BuilderNode {
  bool final = false;
  std::uint64_t final_output = 0;
  std::vector<Transition> trans;
  friend bool operator==(const BuilderNode&, const BuilderNode&) = default;
};

struct Pending {
  std::uint8_t input = 0;
  std::uint64_t output = 0;
};

struct Unfinished {
  BuilderNode node;
  std::optional<Pending> last;
};

struct Cell {
  BuilderNode node;
  std::uint64_t addr = 0;
  bool used = false;
};

std::uint64_t fnv_step(std::uint64_t h, std::uint64_t v) { return (h ^ v) * 0x100000001b3ull; }

std::uint64_t node_hash(const BuilderNode& n) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  h = fnv_step(h, n.final ? 1 : 0);
  h = fnv_step(h, n.final_output);
  for (const auto& t : n.trans) {
    h = fnv_step(h, t.input);
    h = fnv_step(h, t.output);
    h = fnv_step(h, t.addr);
  }
  return h;
}

}  // namespace building

using namespace building;

struct Builder::State {
  std::string out;
  std::vector<Unfinished> stack;
  std::string last_key;
  bool any = false;
  std::uint64_t count = 0;
  std::uint64_t last_addr = kNoAddress;
  std::vector<Cell> registry;

  // Targets are stored as a distance back from the node's first byte. Nodes already written end
  // before start, so a real distance is at least 1 and 0 is free for the end node.
  std::uint64_t delta_to(std::uint64_t start, std::uint64_t target) const { return target == 0 ? 0 : start - target; }

  // Nodes are laid out to be read backwards: the state byte comes last and its position is the
  // node's address. Its top two bits tell the form: 11 for a lone transition without output to the
  // node just before, 10 for another lone transition, 00 or 01 for the rest, 01 marking a final
  // node.
  std::uint64_t write(const BuilderNode& n) {
    const std::uint64_t start = out.size();
    if (n.trans.size() == 1 && !n.final) {
      const Transition& t = n.trans[0];
      const std::uint8_t code = kCommonCodes[t.input];
      if (t.output == 0 && t.addr == last_addr) {
        if (code == 0) out.push_back(static_cast<char>(t.input));
        out.push_back(static_cast<char>(0xC0 | code));
      } else {
        const std::uint8_t osize = t.output == 0 ? 0 : pack_size(t.output);
        const std::uint64_t delta = delta_to(start, t.addr);
        const std::uint8_t tsize = pack_size(delta);
        pack(out, t.output, osize);
        pack(out, delta, tsize);
        out.push_back(static_cast<char>((tsize << 4) | osize));
        if (code == 0) out.push_back(static_cast<char>(t.input));
        out.push_back(static_cast<char>(0x80 | code));
      }
    } else {
      const std::size_t count = n.trans.size();
      // One width serves a whole column, the widest value deciding. If all outputs are 0, the
      // width becomes 0 and the column is left out.
      std::uint8_t tsize = 0, osize = 0;
      bool outputs = n.final && n.final_output != 0;
      if (n.final) osize = pack_size(n.final_output);
      for (const auto& t : n.trans) {
        tsize = std::max(tsize, pack_size(delta_to(start, t.addr)));
        osize = std::max(osize, pack_size(t.output));
        outputs = outputs || t.output != 0;
      }
      if (!outputs) osize = 0;
      if (n.final && osize > 0) pack(out, n.final_output, osize);
      // Columns go out in reverse, so transition 0 ends up nearest the state byte; input_at,
      // output_at and target_at count from the far end to match.
      if (osize > 0)
        for (std::size_t i = count; i-- > 0;) pack(out, n.trans[i].output, osize);
      for (std::size_t i = count; i-- > 0;) pack(out, delta_to(start, n.trans[i].addr), tsize);
      for (std::size_t i = count; i-- > 0;) out.push_back(static_cast<char>(n.trans[i].input));
      if (count > kTransitionIndexAbove) {
        std::array<char, 256> index;
        // An input without a transition reads as 255, which find_transition takes as absent for
        // being at least count. With 256 transitions no entry is left unfilled.
        index.fill(static_cast<char>(0xff));
        for (std::size_t i = 0; i < count; ++i) index[n.trans[i].input] = static_cast<char>(i);
        out.append(index.data(), index.size());
      }
      out.push_back(static_cast<char>((tsize << 4) | osize));
      // 256 does not fit in a byte and is written as 1. That is not ambiguous, since a count of 1
      // goes into the state byte.
      if (count == 0 || count > 63) out.push_back(static_cast<char>(count == 256 ? 1 : count));
      out.push_back(static_cast<char>((n.final ? 0x40 : 0) | (count >= 1 && count <= 63 ? count : 0)));
    }
    last_addr = out.size() - 1;
    return last_addr;
  }

  std::uint64_t compile(const BuilderNode& n) {
    // The final node with no transitions and no output is not written; address 0 stands for it.
    if (n.final && n.trans.empty() && n.final_output == 0) return 0;
    // A bucket has two cells, the more recently used one first. A hit needs equal nodes, not just
    // equal hashes. A miss overwrites the older cell, so a node forgotten this way can be written
    // twice, which costs space but changes no result.
    const std::size_t bucket = node_hash(n) % kBuckets;
    Cell& first = registry[2 * bucket];
    Cell& second = registry[2 * bucket + 1];
    if (first.used && first.node == n) return first.addr;
    if (second.used && second.node == n) {
      std::swap(first, second);
      return first.addr;
    }
    second.node = n;
    second.used = true;
    std::swap(first, second);
    first.addr = write(n);
    return first.addr;
  }

  // Compiles every unfinished node deeper than `prefix` and completes the
  // pending transition of the node at `prefix` with the last address.
  void freeze(std::size_t prefix) {
    std::uint64_t addr = kNoAddress;
    // Works from the deepest node up, because a node can be compiled once the address of its last
    // child is known. Inserting ac after ab compiles the node behind b, gets 0, and closes b in
    // the node behind a.
    while (stack.size() > prefix + 1) {
      Unfinished u = std::move(stack.back());
      stack.pop_back();
      if (u.last) u.node.trans.push_back({u.last->input, u.last->output, addr});
      addr = compile(u.node);
    }
    Unfinished& at = stack[prefix];
    if (at.last) {
      at.node.trans.push_back({at.last->input, at.last->output, addr});
      at.last.reset();
    }
  }
};

Builder::Builder() : s_(std::make_unique<State>()) {
  s_->out.reserve(10240);
  pack(s_->out, 3, 8);
  pack(s_->out, 0, 8);
  s_->stack.reserve(64);
  s_->stack.emplace_back();
  s_->registry.resize(2 * kBuckets);
}

Builder::~Builder() = default;

base::Result<void> Builder::insert(std::string_view key, std::uint64_t output) {
  State& s = *s_;
  // any keeps an empty first key from being compared with the empty last_key and refused.
  if (s.any && key <= std::string_view(s.last_key))
    return base::fail("out of order key: keys must be inserted in strictly ascending order");
  s.any = true;
  s.last_key.assign(key);
  // The order lets the empty key come first or not at all, so the count is exactly 1 and the root
  // has no pending transition to mend.
  if (key.empty()) {
    s.count = 1;
    s.stack[0].node.final = true;
    s.stack[0].node.final_output = output;
    return {};
  }
  std::size_t i = 0;
  while (i < key.size() && s.stack[i].last && s.stack[i].last->input == static_cast<unsigned char>(key[i])) {
    // The shared prefix keeps the smaller output and the excess moves down one node. After ab with
    // 5, ac with 3 leaves 3 on a, adds 2 to b and gives c 0: ab still sums to 5, ac to 3.
    Pending& p = *s.stack[i].last;
    const std::uint64_t m = std::min(p.output, output);
    const std::uint64_t excess = p.output - m;
    output -= m;
    p.output = m;
    if (excess > 0) {
      Unfinished& below = s.stack[i + 1];
      for (auto& t : below.node.trans) t.output += excess;
      if (below.last) below.last->output += excess;
      if (below.node.final) below.node.final_output += excess;
    }
    ++i;
  }
  ++s.count;
  // key[i] exists, since a key above the last one cannot be its prefix. The old branch must be
  // frozen first: the next line replaces the pending transition at i.
  s.freeze(i);
  s.stack[i].last = Pending{static_cast<std::uint8_t>(key[i]), output};
  for (std::size_t j = i + 1; j < key.size(); ++j)
    s.stack.push_back({BuilderNode{}, Pending{static_cast<std::uint8_t>(key[j]), 0}});
  s.stack.push_back({BuilderNode{true, 0, {}}, std::nullopt});
  return {};
}

std::string Builder::finish() && {
  State& s = *s_;
  s.freeze(0);
  // The root is compiled last. For a map that holds just the empty key with output 0 this gives
  // address 0, no node is written, and the result is 36 bytes: 16 of header and 20 of footer.
  const std::uint64_t root = s.compile(s.stack[0].node);
  pack(s.out, s.count, 8);
  pack(s.out, root, 8);
  pack(s.out, base::snappy::mask_crc(base::snappy::crc32c(s.out)), 4);
  return std::move(s.out);
}

// ---- reading

namespace {

// Reads the node whose state byte is at `addr`, every byte of it inside
// [kHeaderSize, end). Targets are checked to lie inside too, and below the
// node, so every path ends.
std::optional<Node> parse_node(std::string_view b, std::uint64_t addr, std::uint64_t end, std::uint64_t version) {
  Node n;
  if (addr == 0) return n;
  if (addr < kHeaderSize || addr >= end) return std::nullopt;
  const auto state = static_cast<unsigned char>(b[addr]);
  const std::uint8_t code = state & 0x3f;
  auto target_of = [](std::uint64_t start, std::uint64_t delta) -> std::optional<std::uint64_t> {
    if (delta == 0) return 0;
    // The first test keeps the unsigned subtraction in the second from wrapping.
    if (delta > start || start - delta < kHeaderSize) return std::nullopt;
    return start - delta;
  };
  n.final = false;
  if ((state >> 6) == 3) {
    n.form = Node::Form::Next;
    n.count = 1;
    n.start = addr;
    if (code == 0) {
      if (addr == kHeaderSize) return std::nullopt;
      n.start = addr - 1;
      n.input0 = static_cast<unsigned char>(b[n.start]);
    } else {
      n.input0 = static_cast<unsigned char>(kCommonInputs[code - 1]);
    }
    if (n.start <= kHeaderSize) return std::nullopt;
    // The byte before this node is the state byte of the node written just before it.
    n.target0 = n.start - 1;
    return n;
  }
  if ((state >> 6) == 2) {
    n.form = Node::Form::One;
    n.count = 1;
    std::uint64_t pos = addr;  // the lowest byte read so far
    if (code == 0) {
      if (pos == kHeaderSize) return std::nullopt;
      n.input0 = static_cast<unsigned char>(b[--pos]);
    } else {
      n.input0 = static_cast<unsigned char>(kCommonInputs[code - 1]);
    }
    if (pos == kHeaderSize) return std::nullopt;
    const auto sizes = static_cast<unsigned char>(b[--pos]);
    const std::uint8_t tsize = sizes >> 4, osize = sizes & 0x0f;
    if (tsize == 0 || tsize > 8 || osize > 8) return std::nullopt;
    if (pos - kHeaderSize < std::uint64_t(tsize) + osize) return std::nullopt;
    pos -= tsize;
    const std::uint64_t delta = unpack(b, pos, tsize);
    pos -= osize;
    n.output0 = osize == 0 ? 0 : unpack(b, pos, osize);
    n.start = pos;
    auto t = target_of(n.start, delta);
    if (!t) return std::nullopt;
    n.target0 = *t;
    return n;
  }
  n.form = Node::Form::General;
  n.final = (state & 0x40) != 0;
  std::uint64_t pos = addr;
  std::uint32_t count = code;
  if (count == 0) {
    if (pos == kHeaderSize) return std::nullopt;
    const auto c = static_cast<unsigned char>(b[--pos]);
    count = c == 1 ? 256 : c;
  }
  if (pos == kHeaderSize) return std::nullopt;
  const auto sizes = static_cast<unsigned char>(b[--pos]);
  n.tsize = sizes >> 4;
  n.osize = sizes & 0x0f;
  if (n.tsize > 8 || n.osize > 8) return std::nullopt;
  n.count = count;
  n.has_index = count > kTransitionIndexAbove && version >= 2;
  // The size of all columns together, at most 256 + 256 * 17 + 8 = 4616, so one comparison covers
  // every step down that follows.
  const std::uint64_t below = (n.has_index ? 256 : 0) + std::uint64_t(count) * (1 + n.tsize + n.osize) +
                              (n.final && n.osize > 0 ? n.osize : 0);
  if (pos - kHeaderSize < below) return std::nullopt;
  if (n.has_index) {
    pos -= 256;
    n.index_at = pos;
  }
  pos -= count;
  n.inputs_at = pos;
  pos -= std::uint64_t(count) * n.tsize;
  n.deltas_at = pos;
  pos -= std::uint64_t(count) * n.osize;
  n.outputs_at = pos;
  if (n.final && n.osize > 0) {
    pos -= n.osize;
    n.final_output = unpack(b, pos, n.osize);
  }
  n.start = pos;
  return n;
}

std::uint8_t input_at(std::string_view b, const Node& n, std::uint32_t i) {
  if (n.form != Node::Form::General) return n.input0;
  return static_cast<unsigned char>(b[n.inputs_at + (n.count - 1 - i)]);
}

std::uint64_t output_at(std::string_view b, const Node& n, std::uint32_t i) {
  if (n.form != Node::Form::General) return n.output0;
  if (n.osize == 0) return 0;
  return unpack(b, n.outputs_at + std::uint64_t(n.count - 1 - i) * n.osize, n.osize);
}

// The target of transition i; none when it would lie outside the node area.
std::optional<std::uint64_t> target_at(std::string_view b, const Node& n, std::uint32_t i) {
  if (n.form != Node::Form::General) return n.target0;
  const std::uint64_t delta = n.tsize == 0 ? 0 : unpack(b, n.deltas_at + std::uint64_t(n.count - 1 - i) * n.tsize, n.tsize);
  if (delta == 0) return 0;
  if (delta > n.start || n.start - delta < kHeaderSize) return std::nullopt;
  return n.start - delta;
}

// The position of the transition on `input`, if any.
std::optional<std::uint32_t> find_transition(std::string_view b, const Node& n, std::uint8_t input) {
  if (n.form == Node::Form::Empty) return std::nullopt;
  if (n.form != Node::Form::General) return n.input0 == input ? std::optional<std::uint32_t>(0) : std::nullopt;
  if (n.has_index) {
    const auto at = static_cast<unsigned char>(b[n.index_at + input]);
    if (at >= n.count) return std::nullopt;
    return at;
  }
  for (std::uint32_t i = 0; i < n.count; ++i)
    if (input_at(b, n, i) == input) return i;
  return std::nullopt;
}

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

base::Result<Map> Map::open(std::string bytes) {
  Map m;
  const std::string_view b = bytes;
  if (b.size() < 36) return base::fail(fst_error());
  m.version_ = unpack(b, 0, 8);
  if (m.version_ == 0 || m.version_ > 3) return base::fail(fst_error());
  m.type_ = unpack(b, 8, 8);
  std::uint64_t footer = 16;
  if (m.version_ == 3) {
    m.checksum_ = static_cast<std::uint32_t>(unpack(b, b.size() - 4, 4));
    footer = 20;
  }
  m.root_ = unpack(b, b.size() - footer + 8, 8);
  m.count_ = unpack(b, b.size() - footer, 8);
  // A root at 0 means that no node was written, which fits a map made of header and footer alone:
  // the one with just the empty key.
  if (m.root_ == 0 && !(m.version_ == 3 && b.size() == 36)) return base::fail(fst_error());
  const std::uint64_t end = b.size() - footer;

  // Every reachable node must read inside the area, with ascending inputs
  // and a transition index that agrees with them. Targets lie below their
  // node, so walking addresses upwards sees every target before its users.
  std::unordered_set<std::uint64_t> seen{m.root_};
  // An explicit stack, so a long key cannot exhaust the call stack; seen lets shared nodes be
  // visited once.
  std::vector<std::uint64_t> todo{m.root_};
  std::vector<std::pair<std::uint64_t, Node>> nodes;
  while (!todo.empty()) {
    const std::uint64_t addr = todo.back();
    todo.pop_back();
    auto n = parse_node(b, addr, end, m.version_);
    if (!n) return base::fail(fst_error());
    std::array<bool, 256> has{};
    for (std::uint32_t i = 0; i < n->count; ++i) {
      const std::uint8_t in = input_at(b, *n, i);
      if (i > 0 && in <= input_at(b, *n, i - 1)) return base::fail(fst_error());
      has[in] = true;
      if (n->has_index && static_cast<unsigned char>(b[n->index_at + in]) != i) return base::fail(fst_error());
      auto t = target_at(b, *n, i);
      if (!t) return base::fail(fst_error());
      if (seen.insert(*t).second) todo.push_back(*t);
    }
    // An absent input must read as at least count, or find_transition would follow a transition
    // that belongs to another input.
    if (n->has_index)
      for (std::size_t in = 0; in < 256; ++in)
        if (!has[in] && static_cast<unsigned char>(b[n->index_at + in]) < n->count) return base::fail(fst_error());
    nodes.emplace_back(addr, *n);
  }
  std::sort(nodes.begin(), nodes.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  // Keys below each node and the greatest output they reach: the footer's
  // count must be the keys' number, and no key's output may pass 2^64 - 1.
  struct Below {
    std::uint64_t keys = 0, max_output = 0;
  };
  std::unordered_map<std::uint64_t, Below> below;
  below.reserve(nodes.size());
  for (const auto& [addr, n] : nodes) {
    Below here;
    if (n.final) here = {1, n.final_output};
    for (std::uint32_t i = 0; i < n.count; ++i) {
      const Below& t = below.at(*target_at(b, n, i));
      // A branch that reaches no key cannot add to a result, so its outputs are not limited.
      if (t.keys == 0) continue;
      const std::uint64_t out = output_at(b, n, i);
      if (t.max_output > UINT64_MAX - out) return base::fail(fst_error());
      // Shared nodes can make the count explode: 64 nodes in a row, with two transitions each to
      // the next, give 2^64 keys. Saturating keeps that from wrapping to 0.
      here.keys = sat_add(here.keys, t.keys);
      here.max_output = std::max(here.max_output, out + t.max_output);
    }
    below[addr] = here;
  }
  if (below.at(m.root_).keys != m.count_) return base::fail(fst_error());
  // b views bytes, so the move waits until the last check is done.
  m.bytes_ = std::move(bytes);
  return m;
}

std::optional<std::uint64_t> Map::get(std::string_view key) const {
  const std::string_view b = bytes_;
  const std::uint64_t end = b.size() - (version_ == 3 ? 20 : 16);
  std::uint64_t addr = root_, sum = 0;
  for (char c : key) {
    auto n = parse_node(b, addr, end, version_);
    if (!n) return std::nullopt;
    auto i = find_transition(b, *n, static_cast<unsigned char>(c));
    if (!i) return std::nullopt;
    auto t = target_at(b, *n, *i);
    if (!t) return std::nullopt;
    sum += output_at(b, *n, *i);
    addr = *t;
  }
  auto n = parse_node(b, addr, end, version_);
  if (!n || !n->final) return std::nullopt;
  return sum + n->final_output;
}

// Keeps a pointer to the map, which must outlive the stream and stay in place.
Map::Stream::Stream(const Map& map) : map_(&map) {
  const std::uint64_t end = map.bytes_.size() - (map.version_ == 3 ? 20 : 16);
  if (auto n = parse_node(map.bytes_, map.root_, end, map.version_)) stack_.push_back({*n, 0});
}

bool Map::Stream::next() {
  const std::string_view b = map_->bytes_;
  const std::uint64_t end = b.size() - (map_->version_ == 3 ? 20 : 16);
  while (!stack_.empty()) {
    Frame& f = stack_.back();
    if (!f.entered) {
      // A final node is reported on entry, before its transitions, so a key comes before its
      // extensions. The flag lets the next call go on from here with the transitions.
      f.entered = true;
      if (f.node.final) {
        output_ = f.sum + f.node.final_output;
        return true;
      }
    }
    if (f.next < f.node.count) {
      // next is advanced and the values are copied before the push below, which may move the
      // frames and leave f dangling.
      const std::uint32_t i = f.next++;
      const std::uint64_t sum = f.sum + output_at(b, f.node, i);
      const std::uint8_t in = input_at(b, f.node, i);
      auto t = target_at(b, f.node, i);
      auto n = t ? parse_node(b, *t, end, map_->version_) : std::nullopt;
      if (!n) continue;  // opening has ruled this out
      key_.push_back(static_cast<char>(in));
      stack_.push_back({*n, sum});
      continue;
    }
    stack_.pop_back();
    if (!stack_.empty()) key_.pop_back();
  }
  return false;
}

}  // namespace engine::idx::trees::fst
