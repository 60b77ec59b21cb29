#include "engine/dbs/iter/prefilter.h"

#include <algorithm>

#include "engine/doc/document.h"
#include "engine/eval/compute.h"
#include "engine/key/thing.h"
#include "engine/rev/fields.h"
#include "engine/sql/boxed.h"
#include "engine/sql/operator.h"
#include "engine/sql/path.h"
#include "engine/sql/statement/data.h"
#include "engine/sql/value_ops.h"

namespace engine::dbs::iter {

namespace {

using sql::Value;
using O = sql::Operator;

// Deeper conditions are left to the pipeline.
constexpr int kMaxDepth = 24;
// The built-ins that only compute on their arguments.
constexpr std::string_view kPure[] = {"string::", "math::", "type::is::"};

bool pure_function(std::string_view name) {
  return std::ranges::any_of(kPure, [&](std::string_view p) { return name.starts_with(p); });
}

bool pure_operator(const O& o) {
  return !std::holds_alternative<O::Matches>(o.v) && !std::holds_alternative<O::Knn>(o.v) &&
         !std::holds_alternative<O::Ann>(o.v) && !std::holds_alternative<O::Inc>(o.v) &&
         !std::holds_alternative<O::Dec>(o.v) && !std::holds_alternative<O::Ext>(o.v);
}

// A path from a top-level field down through fields, indexes and the
// whole-collection parts: it reads nothing but that field.
bool field_path(const sql::Idiom& i, std::vector<std::string>& names) {
  if (i.parts.empty()) return false;
  const auto* first = std::get_if<sql::Part::Field>(&i.parts.front().v);
  if (!first) return false;
  for (std::size_t k = 1; k < i.parts.size(); ++k) {
    const auto& p = i.parts[k].v;
    if (!std::holds_alternative<sql::Part::Field>(p) && !std::holds_alternative<sql::Part::Index>(p) &&
        !std::holds_alternative<sql::Part::All>(p) && !std::holds_alternative<sql::Part::First>(p) &&
        !std::holds_alternative<sql::Part::Last>(p) && !std::holds_alternative<sql::Part::Flatten>(p) &&
        !std::holds_alternative<sql::Part::Optional>(p))
      return false;
  }
  if (std::ranges::find(names, first->name) == names.end()) names.push_back(first->name);
  return true;
}

// Whether `v` evaluates alike on every record whose fields in `names` are
// alike, adding the fields it reads.
bool qualifies(const Value& v, std::vector<std::string>& names, int depth) {
  if (depth > kMaxDepth) return false;
  auto all = [&](const auto& vs) {
    return std::ranges::all_of(vs, [&](const Value& e) { return qualifies(e, names, depth + 1); });
  };
  if (const auto* i = v.get_if<sql::Idiom>()) return field_path(*i, names);
  if (const auto* e = v.get_if<sql::Expression>()) {
    if (const auto* u = std::get_if<sql::Expression::Unary>(&e->v))
      return pure_operator(u->o) && qualifies(u->v, names, depth + 1);
    const auto& b = std::get<sql::Expression::Binary>(e->v);
    return pure_operator(b.o) && qualifies(b.l, names, depth + 1) && qualifies(b.r, names, depth + 1);
  }
  if (const auto* f = v.get_if<sql::Function>()) {
    const auto* n = std::get_if<sql::Function::Normal>(&f->v);
    return n && pure_function(n->name) && all(n->args);
  }
  if (const auto* a = v.get_if<sql::Array>()) return all(*a);
  if (const auto* o = v.get_if<sql::Object>()) {
    return std::ranges::all_of(*o, [&](const auto& kv) { return qualifies(kv.second, names, depth + 1); });
  }
  return eval::computes_to_itself(v, kMaxDepth);
}

}  // namespace

bool reads_only_fields(const sql::Value& v, std::vector<std::string>& names) { return qualifies(v, names, 0); }

// Whether the record key reads as a whole read reads it. The keys of one
// table share their bytes up to the id, and a number id reads from any
// eight bytes after its variant index, so a key with the head of the last
// one that read needs no reading of its own.
bool key_reads(std::span<const std::uint8_t> key, std::vector<std::uint8_t>& head) {
  constexpr std::size_t kNumberId = 12;
  const std::size_t n = head.size();
  if (n != 0 && key.size() >= n + kNumberId && std::equal(head.begin(), head.end(), key.begin()) &&
      (key[n] | key[n + 1] | key[n + 2] | key[n + 3]) == 0)
    return true;
  auto t = key::thing::decode(key);
  if (!t) return false;
  head.clear();
  if (std::holds_alternative<std::int64_t>(t->id.v) && key.size() > kNumberId) {
    // Only a key that is exactly its head and id gives the head.
    auto again = key::thing::encode(t->ns, t->db, t->tb, t->id);
    if (again && std::ranges::equal(*again, key)) head.assign(key.begin(), key.end() - kNumberId);
  }
  return true;
}

Prefilter::Scratch::Scratch(const Prefilter& p) {
  sql::Object o;
  for (const std::string& n : p.names_) o.emplace(n, Value());
  doc_.value = Value(std::move(o));
  sql::Object& held = doc_.value.as_object();
  for (const std::string& n : p.names_) slots_.push_back(&held.find(n)->second);
}

std::shared_ptr<const Prefilter> Prefilter::make(const doc::StatementRef& stm, const ctx::Options& opt,
                                                 bool custom_flow) {
  const auto* s = stm.get_if<sql::SelectStatement>();
  if (custom_flow || s == nullptr || !s->cond || !opt.fast_paths.on(ctx::FastPath::StoredGlance)) return nullptr;
  // Permission steps come before the WHERE and may read the whole record.
  auto checked = opt.must_check_permissions(sql::Action::View);
  if (!checked || *checked) return nullptr;
  auto p = std::make_shared<Prefilter>();
  if (!qualifies(s->cond->v, p->names_, 0) || p->names_.size() > 64) return nullptr;
  p->cond_.emplace(s->cond->v, p->names_);
  for (const std::string& n : p->names_) p->views_.push_back(n);
  return p;
}

Prefilter::Verdict Prefilter::judge(const ctx::ContextPtr& ctx, const ctx::Options& opt,
                                    std::span<const std::uint8_t> key, std::span<const std::uint8_t> value,
                                    Scratch& s) const {
  if (!rev::read_fields(value, views_, s.slots_)) return Verdict::Unknown;
  // A field that is not plain data could run anything when read.
  for (const Value* v : s.slots_)
    if (!eval::computes_to_itself(*v, opt.dive)) return Verdict::Unknown;
  auto r = cond_->evaluate(ctx, opt, s.doc_, s.slots_);
  if (!r) return Verdict::Unknown;
  if (sql::value_ops::is_truthy(*r)) return Verdict::Holds;
  // A key the record's read would fail on is left to fail there.
  return key_reads(key, s.key_head_) ? Verdict::Fails : Verdict::Unknown;
}

}  // namespace engine::dbs::iter
