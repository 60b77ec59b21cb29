#include "engine/idx/trees/bkeys.h"

#include <algorithm>
#include <iterator>

#include "base/snappy/frame.h"
#include "engine/idx/trees/fst.h"

namespace engine::idx::trees {

namespace {

constexpr const char* kSplitEmpty = "engine/idx/trees/bkeys:380: BKeys/TrieKeys::split_keys";
constexpr std::uint64_t kEntryMin = 16;  // a key length and a payload

Error short_input() { return err::Bincode(err::component_error("unexpected end of input")); }

// Each ill-formed sequence becomes one U+FFFD; the byte that broke it is
// read again.
void append_lossy(std::string& out, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out += s[i++];
      continue;
    }
    int need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) need = 1;
    else if (b == 0xE0) need = 2, lo = 0xA0;
    else if (b == 0xED) need = 2, hi = 0x9F;
    else if (b >= 0xE1 && b <= 0xEF) need = 2;
    else if (b == 0xF0) need = 3, lo = 0x90;
    else if (b >= 0xF1 && b <= 0xF3) need = 3;
    else if (b == 0xF4) need = 3, hi = 0x8F;
    std::size_t j = i + 1;
    bool whole = need > 0;
    for (int k = 0; k < need; ++k, ++j) {
      if (j >= s.size()) {
        whole = false;
        break;
      }
      const auto c = static_cast<unsigned char>(s[j]);
      if (c < (k == 0 ? lo : 0x80) || c > (k == 0 ? hi : 0xBF)) {
        whole = false;
        break;
      }
    }
    if (whole) out.append(s.substr(i, j - i));
    else out += "\xEF\xBF\xBD";
    i = j;
  }
}

void append_entry_text(std::string& out, std::string_view key, Payload payload) {
  if (!out.empty()) out += ", ";
  append_lossy(out, key);
  out += "=>";
  out += std::to_string(payload);
}

std::string_view as_chars(const std::string& s) { return s; }

}  // namespace

void put_u64(Bytes& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Result<std::uint64_t> take_u64(std::string_view& in) {
  if (in.size() < 8) return fail(short_input());
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[static_cast<std::size_t>(i)]);
  in.remove_prefix(8);
  return v;
}

Result<std::string_view> take_bytes(std::string_view& in, std::uint64_t n) {
  if (in.size() < n) return fail(short_input());
  std::string_view out = in.substr(0, static_cast<std::size_t>(n));
  in.remove_prefix(static_cast<std::size_t>(n));
  return out;
}

// ---- TrieKeys

TrieKeys TrieKeys::with_entry(std::string key, Payload payload) {
  TrieKeys k;
  k.entries_.emplace(std::move(key), payload);
  return k;
}

std::optional<Payload> TrieKeys::get(std::string_view key) const {
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::optional<Payload> TrieKeys::insert(std::string key, Payload payload) {
  auto it = entries_.lower_bound(key);
  if (it != entries_.end() && it->first == key) return std::exchange(it->second, payload);
  entries_.emplace_hint(it, std::move(key), payload);
  return std::nullopt;
}

std::optional<Payload> TrieKeys::remove(std::string_view key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  Payload p = it->second;
  entries_.erase(it);
  return p;
}

void TrieKeys::append(TrieKeys other) {
  while (!other.entries_.empty()) {
    auto h = other.entries_.extract(other.entries_.begin());
    insert(std::move(h.key()), h.mapped());
  }
}

Result<KeySplit<TrieKeys>> TrieKeys::split_keys() && {
  Entries all = std::move(entries_);
  entries_.clear();
  if (all.empty()) return fail(err::Unreachable(kSplitEmpty));
  KeySplit<TrieKeys> s;
  s.median_index = all.size() / 2;
  auto it = all.begin();
  for (std::size_t i = 0; i < s.median_index; ++i) {
    auto next = std::next(it);
    s.left.entries_.insert(s.left.entries_.end(), all.extract(it));
    it = next;
  }
  auto median = all.extract(it);
  s.median_key = std::move(median.key());
  s.median_payload = median.mapped();
  s.right.entries_ = std::move(all);
  return s;
}

std::optional<std::string> TrieKeys::key_at(std::size_t index) const {
  if (index >= entries_.size()) return std::nullopt;
  return std::next(entries_.begin(), static_cast<std::ptrdiff_t>(index))->first;
}

std::size_t TrieKeys::child_index(std::string_view key) const {
  return static_cast<std::size_t>(std::distance(entries_.begin(), entries_.lower_bound(key)));
}

std::optional<KeyEntry> TrieKeys::first_entry() const {
  if (entries_.empty()) return std::nullopt;
  return *entries_.begin();
}

std::optional<KeyEntry> TrieKeys::last_entry() const {
  if (entries_.empty()) return std::nullopt;
  return *entries_.rbegin();
}

std::string TrieKeys::text() const {
  std::string out;
  for (const auto& [k, p] : entries_) append_entry_text(out, k, p);
  return out;
}

Result<void> TrieKeys::encode(Bytes& out) const {
  Bytes list;
  put_u64(list, entries_.size());
  for (const auto& [k, p] : entries_) {
    put_u64(list, k.size());
    list.insert(list.end(), k.begin(), k.end());
    put_u64(list, p);
  }
  const std::string stream =
      base::snappy::compress(std::string_view(reinterpret_cast<const char*>(list.data()), list.size()));
  put_u64(out, stream.size());
  out.insert(out.end(), stream.begin(), stream.end());
  return {};
}

Result<TrieKeys> TrieKeys::decode(std::string_view& in) {
  const std::uint64_t len = TRY(take_u64(in));
  const std::string_view stream = TRY(take_bytes(in, len));
  auto content = base::snappy::decompress(stream);
  if (!content) return fail(err::Io(err::component_error(std::move(content.error()))));
  std::string_view list = as_chars(*content);
  const std::uint64_t count = TRY(take_u64(list));
  if (count > list.size() / kEntryMin) return fail(short_input());
  TrieKeys k;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t klen = TRY(take_u64(list));
    const std::string_view key = TRY(take_bytes(list, klen));
    const Payload payload = TRY(take_u64(list));
    k.insert(std::string(key), payload);
  }
  return k;
}

// ---- FSTKeys

namespace {

std::shared_ptr<const fst::Map> compile_map(const TrieKeys& trie) {
  fst::Builder b;
  // Ascending and unique, so the builder never refuses.
  for (const auto& [k, p] : trie.entries()) (void)b.insert(k, p);
  auto map = fst::Map::open(std::move(b).finish());
  return std::make_shared<const fst::Map>(std::move(*map));
}

}  // namespace

FSTKeys FSTKeys::with_entry(std::string key, Payload payload) {
  return FSTKeys(TrieKeys::with_entry(std::move(key), payload));
}

const fst::Map* FSTKeys::map() const {
  auto* m = std::get_if<std::shared_ptr<const fst::Map>>(&form_);
  return m ? m->get() : nullptr;
}

void FSTKeys::to_map() {
  if (is_map()) return;
  form_ = compile_map(trie());
}

void FSTKeys::to_trie() {
  const fst::Map* m = map();
  if (m == nullptr) return;
  TrieKeys t;
  for (auto s = m->stream(); s.next();) t.insert(std::string(s.key()), s.output());
  form_ = std::move(t);
}

std::uint32_t FSTKeys::len() const {
  if (const fst::Map* m = map()) return static_cast<std::uint32_t>(m->len());
  return std::get<TrieKeys>(form_).len();
}

std::optional<Payload> FSTKeys::get(std::string_view key) const {
  if (const fst::Map* m = map()) return m->get(key);
  return std::get<TrieKeys>(form_).get(key);
}

std::optional<Payload> FSTKeys::insert(std::string key, Payload payload) {
  to_trie();
  return trie().insert(std::move(key), payload);
}

std::optional<Payload> FSTKeys::remove(std::string_view key) {
  to_trie();
  return trie().remove(key);
}

void FSTKeys::append(FSTKeys other) {
  if (other.len() == 0) return;
  to_trie();
  if (const fst::Map* m = other.map()) {
    for (auto s = m->stream(); s.next();) trie().insert(std::string(s.key()), s.output());
  } else {
    trie().append(std::move(other.trie()));
  }
}

Result<KeySplit<FSTKeys>> FSTKeys::split_keys() && {
  to_trie();
  auto s = TRY(std::move(trie()).split_keys());
  return KeySplit<FSTKeys>{FSTKeys(std::move(s.left)), FSTKeys(std::move(s.right)), s.median_index,
                           std::move(s.median_key), s.median_payload};
}

std::optional<std::string> FSTKeys::key_at(std::size_t index) const {
  const fst::Map* m = map();
  if (m == nullptr) return std::get<TrieKeys>(form_).key_at(index);
  std::size_t i = 0;
  for (auto s = m->stream(); s.next(); ++i)
    if (i == index) return std::string(s.key());
  return std::nullopt;
}

std::size_t FSTKeys::child_index(std::string_view key) const {
  const fst::Map* m = map();
  if (m == nullptr) return std::get<TrieKeys>(form_).child_index(key);
  std::size_t n = 0;
  for (auto s = m->stream(); s.next() && s.key() < key;) ++n;
  return n;
}

std::optional<KeyEntry> FSTKeys::first_entry() const {
  const fst::Map* m = map();
  if (m == nullptr) return std::get<TrieKeys>(form_).first_entry();
  auto s = m->stream();
  if (!s.next()) return std::nullopt;
  return KeyEntry{std::string(s.key()), s.output()};
}

std::optional<KeyEntry> FSTKeys::last_entry() const {
  const fst::Map* m = map();
  if (m == nullptr) return std::get<TrieKeys>(form_).last_entry();
  std::optional<KeyEntry> last;
  for (auto s = m->stream(); s.next();) last = KeyEntry{std::string(s.key()), s.output()};
  return last;
}

std::string FSTKeys::text() const {
  const fst::Map* m = map();
  if (m == nullptr) return std::get<TrieKeys>(form_).text();
  std::string out;
  for (auto s = m->stream(); s.next();) append_entry_text(out, s.key(), s.output());
  return out;
}

Result<void> FSTKeys::encode(Bytes& out) const {
  std::shared_ptr<const fst::Map> temporary;
  const fst::Map* m = map();
  if (m == nullptr) {
    temporary = compile_map(std::get<TrieKeys>(form_));
    m = temporary.get();
  }
  put_u64(out, m->bytes().size());
  out.insert(out.end(), m->bytes().begin(), m->bytes().end());
  return {};
}

Result<FSTKeys> FSTKeys::decode(std::string_view& in) {
  const std::uint64_t len = TRY(take_u64(in));
  const std::string_view bytes = TRY(take_bytes(in, len));
  auto map = fst::Map::open(std::string(bytes));
  if (!map) return fail(err::FstError(err::component_error(std::move(map.error()))));
  FSTKeys k;
  k.form_ = std::make_shared<const fst::Map>(std::move(*map));
  return k;
}

std::string_view FSTKeys::map_bytes() const {
  const fst::Map* m = map();
  return m ? std::string_view(m->bytes()) : std::string_view();
}

}  // namespace engine::idx::trees
