#include "engine/fnc/regex.h"

#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

#include "base/memory_account.h"
#include "base/regex/regex.h"
#include "engine/cnf/settings.h"
#include "engine/sql/kept.h"
#include "engine/sql/payload.h"

namespace engine::fnc {

namespace {

// Least recently used entries leave first, once the cache holds more than
// its count or its bytes: what its expressions hold, their programs and the
// automata their matches have built since, is charged to the cache's
// account (base::regex::Regex::compile), and a match may grow it after the
// entry was found. The cache looks again at each find and put, so that it
// holds at most sql::kept::kRegexBytes and what the matches running since have
// added, each at most base::regex::Regex::kMemory. The newest entry stays.
class Cache {
 public:
  using Entry = std::shared_ptr<const base::regex::Regex>;

  Entry find(const std::string& key) {
    Entry hit;
    std::list<Item> gone;
    {
      std::lock_guard lock(m_);
      auto it = map_.find(key);
      if (it == map_.end()) return nullptr;
      order_.splice(order_.begin(), order_, it->second);
      trim(gone);
      hit = it->second->second;
    }
    let_go(std::move(gone));
    return hit;
  }

  // Whole at every allocation: the entry's list node and its map entry are
  // both made before either joins the cache, so that a block refused in
  // between (inside a step) leaves the cache as it was.
  void put(const std::string& key, Entry re) {
    const std::uint64_t cap = cnf::REGEX_CACHE_SIZE.get();
    if (cap == 0) return;
    std::list<Item> node, gone;
    node.emplace_front(key, std::move(re));
    {
      std::lock_guard lock(m_);
      if (map_.contains(key)) return;
      map_.emplace(key, node.begin());
      order_.splice(order_.begin(), node);
      while (map_.size() > cap) drop_last(gone);
      trim(gone);
    }
    let_go(std::move(gone));
  }

  base::memory::Account* account() const { return account_.get(); }

  bool whole() {
    std::lock_guard lock(m_);
    if (map_.size() != order_.size()) return false;
    for (auto it = order_.begin(); it != order_.end(); ++it)
      if (auto e = map_.find(it->first); e == map_.end() || e->second != it) return false;
    return true;
  }

 private:
  using Item = std::pair<std::string, Entry>;

  // Frees the entries that left, outside the lock: a grown automaton takes
  // a while to free.
  static void let_go(std::list<Item> gone) { gone.clear(); }

  // Moves the oldest entry to `gone`, which frees it once the lock is let
  // go.
  void drop_last(std::list<Item>& gone) {
    map_.erase(order_.back().first);
    gone.splice(gone.begin(), order_, std::prev(order_.end()));
  }

  void trim(std::list<Item>& gone) {
    std::int64_t over = account_->used() - static_cast<std::int64_t>(sql::kept::kRegexBytes);
    while (over > 0 && order_.size() > 1) {
      over -= static_cast<std::int64_t>(order_.back().second->held());
      drop_last(gone);
    }
  }

  // Before the entries, whose expressions tell it of their end.
  const base::memory::AccountRef account_ = sql::kept::account(sql::kept::Measured::Regex);
  std::mutex m_;
  std::list<Item> order_;
  std::unordered_map<std::string, decltype(order_)::iterator> map_;
};

// Never torn down: an expression it compiled may be held by another
// process-wide value as the program ends, and tells the cache's account.
Cache& cache() {
  static Cache* const c = new Cache;
  return *c;
}

}  // namespace

Result<sql::Regex> regex_from_text(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return fail(err::InvalidRegex(std::string("regex contained NUL byte")));
  std::string pattern;
  pattern.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '/') {
      pattern += '/';
      ++i;
    } else {
      pattern += text[i];
    }
  }
  if (auto hit = cache().find(pattern)) return sql::Regex{pattern, std::move(hit)};
  auto shared = TRY(sql::Regex::compile(pattern, cache().account()));
  cache().put(pattern, shared);
  return sql::Regex{std::move(pattern), std::move(shared)};
}

bool regex_cache_is_whole() { return cache().whole(); }

std::uint64_t regex_cache_held() {
  const std::int64_t used = cache().account()->used();
  return used > 0 ? static_cast<std::uint64_t>(used) : 0;
}

const base::memory::Account& regex_cache_account() { return *cache().account(); }

Result<sql::Regex> regex_from_value(sql::Value v) {
  if (auto* r = v.get_if<sql::Regex>()) return std::move(*r);
  if (v.is_strand()) return regex_from_text(v.as_strand());
  return fail(err::CoerceTo(sql::payload(std::move(v)), "regex"));
}

}  // namespace engine::fnc
