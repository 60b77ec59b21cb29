#include "engine/fnc/regex.h"

#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

#include "base/regex/regex.h"
#include "engine/cnf/settings.h"
#include "engine/sql/payload.h"

namespace engine::fnc {

namespace {

// Least recently used entries leave first.
class Cache {
 public:
  std::shared_ptr<const base::regex::Regex> find(const std::string& key) {
    std::lock_guard lock(m_);
    auto it = map_.find(key);
    if (it == map_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
  }

  // Whole at every allocation: the entry's list node and its map entry are
  // both made before either joins the cache, so that a block refused in
  // between (inside a step) leaves the cache as it was.
  void put(const std::string& key, std::shared_ptr<const base::regex::Regex> re) {
    const std::uint64_t cap = cnf::REGEX_CACHE_SIZE.get();
    if (cap == 0) return;
    decltype(order_) node;
    node.emplace_front(key, std::move(re));
    std::lock_guard lock(m_);
    if (map_.contains(key)) return;
    map_.emplace(key, node.begin());
    order_.splice(order_.begin(), node);
    while (map_.size() > cap) {
      map_.erase(order_.back().first);
      order_.pop_back();
    }
  }

  bool whole() {
    std::lock_guard lock(m_);
    if (map_.size() != order_.size()) return false;
    for (auto it = order_.begin(); it != order_.end(); ++it)
      if (auto e = map_.find(it->first); e == map_.end() || e->second != it) return false;
    return true;
  }

 private:
  std::mutex m_;
  std::list<std::pair<std::string, std::shared_ptr<const base::regex::Regex>>> order_;
  std::unordered_map<std::string, decltype(order_)::iterator> map_;
};

Cache& cache() {
  static Cache c;
  return c;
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
  auto shared = TRY(sql::Regex::compile(pattern));
  cache().put(pattern, shared);
  return sql::Regex{std::move(pattern), std::move(shared)};
}

bool regex_cache_is_whole() { return cache().whole(); }

Result<sql::Regex> regex_from_value(sql::Value v) {
  if (auto* r = v.get_if<sql::Regex>()) return std::move(*r);
  if (v.is_strand()) return regex_from_text(v.as_strand());
  return fail(err::CoerceTo(sql::payload(std::move(v)), "regex"));
}

}  // namespace engine::fnc
