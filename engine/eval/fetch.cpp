/*
 * Turns record ids, graph steps and edges values into stored records, and writes records over the
 * ids that a FETCH path reaches. Each read first gets a Store from the context and options, then
 * builds keys and asks the transaction. Reads gathers the records behind graph edges and applies
 * the step's clauses; traverse, read_edges and Fetcher build on it. Fetcher walks a value in place
 * and recurses through fetch(), which guards the stack. Single links go through linked_record,
 * which keeps recent records per thread.
 */
#include "engine/eval/fetch.h"

#include <algorithm>
#include <array>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "base/stack.h"
#include "engine/eval/clauses.h"
#include "engine/eval/compute.h"
#include "engine/key/thing.h"
#include "engine/rev/stored.h"
#include "engine/sql/clause.h"
#include "engine/sql/kind.h"
#include "engine/sql/path_ops.h"
#include "engine/sql/payload.h"
#include "engine/sql/value_ops.h"
#include "engine/kvs/tx/transaction.h"

namespace engine::eval {

using sql::Array;
using sql::Part;
using sql::Thing;
using sql::Value;
using Path = std::span<const Part>;

namespace {

template <class T>
bool is(const Part& p) {
  return std::holds_alternative<T>(p.v);
}

// The namespace, database and transaction every read here goes through.
struct Store {
  // The transaction is shared, but the two names below are views of text reached through the
  // Options, so a Store must not outlive them.
  std::shared_ptr<kvs::Transaction> tx;
  std::string_view ns;
  std::string_view db;
};

Result<Store> store(const ctx::ContextPtr& ctx, const ctx::Options& opt) {
  // This check has to pass before opt.ns and opt.db are dereferenced; a missing namespace or
  // database becomes an error here.
  TRY(opt.selection());
  return Store{TRY(ctx->tx()), *opt.ns, *opt.db};
}

// The start (or end) of the keys a bound of a key range admits.
Result<kvs::Key> bound_key(const Store& s, const std::string& tb, const sql::Bound<sql::Id>& b, bool start) {
  const sql::Id* id = b.value();
  // An open bound takes in the table from its first key or up to its last.
  if (!id) return start ? key::thing::prefix(s.ns, s.db, tb) : key::thing::suffix(s.ns, s.db, tb);
  // For person:1>..3 the start is the key of 1 plus a zero byte, which passes over record 1, and
  // the end is the plain key of 3, which the range stops short of. That leaves record 2. For 2..=2
  // the end gets the zero byte, so record 2 itself is inside.
  kvs::Key k = TRY(key::thing::encode(s.ns, s.db, tb, *id));
  // An included end, or an excluded start, is passed by the key after it.
  if (start == b.is_excluded()) k.push_back(0x00);
  return k;
}

// The record as a SELECT of its id gives it: NONE when there is none; for a
// key range the first record in it; a generated key names no stored record.
Result<Value> record(const Store& s, const Thing& id) {
  if (const auto* r = std::get_if<sql::Box<sql::IdRange>>(&id.id.v)) {
    kvs::Range range{TRY(bound_key(s, id.tb, (*r)->beg, true)), TRY(bound_key(s, id.tb, (*r)->end, false))};
    auto first = TRY(s.tx->scan(std::move(range), 1));
    if (first.empty()) return Value();
    return rev::from_stored_value<Value>(first.front().second);
  }
  if (std::holds_alternative<sql::Gen>(id.id.v)) return Value();
  auto bytes = TRY(s.tx->get(key::thing::encode(s.ns, s.db, id.tb, id.id)));
  if (!bytes) return Value();
  return rev::from_stored_value<Value>(*bytes);
}

// Handed to get_remembered to turn stored bytes into the value the transaction keeps. Missing
// records all share one NONE value, so finding nothing allocates nothing after the first time.
Result<kvs::Transaction::Remembered> decode_record(const std::optional<kvs::Val>& bytes) {
  static const kvs::Transaction::Remembered none = std::make_shared<const Value>();
  if (!bytes) return none;
  return std::make_shared<const Value>(TRY(rev::from_stored_value<Value>(*bytes)));
}

// The record a link names, as record() reads it, kept by the transaction.
// Rows link the same few records (a language, a tag), so the thread keeps,
// for text ids, one per slot of their hash: the store key (it depends on
// nothing but the names and the id) and the record last read through it,
// with the transaction's stamp taken before that read. An equal stamp means
// nothing was written through the transaction since, and the transaction
// would hand back that same record.
Result<kvs::Transaction::Remembered> linked_record(const Store& s, const Thing& id) {
  // A key range or generated id has no single store key to remember a record under, so it is read
  // afresh.
  if (std::holds_alternative<sql::Box<sql::IdRange>>(id.id.v) || std::holds_alternative<sql::Gen>(id.id.v))
    return std::make_shared<const Value>(TRY(record(s, id)));
  const auto* text = std::get_if<std::string>(&id.id.v);
  // Ids that are not text skip the thread's slots and rely on the transaction's own memory.
  if (text == nullptr) return s.tx->get_remembered(key::thing::encode(s.ns, s.db, id.tb, id.id), &decode_record);
  struct Slot {
    std::string ns, db, tb, id;
    kvs::Key key;
    kvs::Transaction::Stamp stamp;
    kvs::Transaction::Remembered rec;
  };
  static constexpr std::size_t kSlots = 256;
  thread_local std::array<Slot, kSlots> slots;
  // The namespace and database are left out of the hash, so the same id in two databases lands in
  // one slot and each pushes the other out. The comparison of all four names below is what keeps
  // their records apart.
  const std::size_t h = std::hash<std::string_view>{}(*text) ^ (std::hash<std::string_view>{}(id.tb) * 31);
  Slot& e = slots[h % kSlots];
  // Taken before the read on purpose: a stamp taken afterwards could mark a record as current
  // although a write came in between.
  const kvs::Transaction::Stamp now = s.tx->stamp();
  // An empty key marks a slot that holds nothing yet.
  if (e.key.empty() || e.id != *text || e.tb != id.tb || e.db != s.db || e.ns != s.ns) {
    // Encoding the new key can fail and return early. With the old record and key cleared first,
    // the slot then counts as empty instead of pairing old data with new names.
    e.rec.reset();
    e.key.clear();
    kvs::Key k = TRY(key::thing::encode(s.ns, s.db, id.tb, id.id));
    e.ns.assign(s.ns);
    e.db.assign(s.db);
    e.tb.assign(id.tb);
    e.id.assign(*text);
    e.key = std::move(k);
  } else if (e.rec && e.stamp == now) {
    return e.rec;
  }
  // The key is copied because the slot keeps its own for the next lookup.
  kvs::Transaction::Remembered rec = TRY(s.tx->get_remembered(kvs::Key(e.key), &decode_record));
  e.stamp = now;
  e.rec = rec;
  return rec;
}

// The key ranges of the edges of `from` in `dir`, to the tables `what`
// (any table when empty).
Result<std::vector<kvs::Range>> edge_ranges(const Store& s, const Thing& from, sql::Dir dir, const sql::Tables& what) {
  std::vector<kvs::Range> out;
  // Both directions are read as In first, then Out, and the results keep that order.
  const auto dirs = dir == sql::Dir::Both ? std::vector{sql::Dir::In, sql::Dir::Out} : std::vector{dir};
  for (sql::Dir d : dirs) {
    if (what.empty()) {
      out.push_back({TRY(key::graph::prefix_direction(s.ns, s.db, from.tb, from.id, d)),
                     TRY(key::graph::suffix_direction(s.ns, s.db, from.tb, from.id, d))});
      continue;
    }
    // Ranges follow the order in which the tables are listed, so ->(likes, knows) gives all likes
    // before knows, although knows sorts first by key.
    for (const sql::Table& t : what)
      out.push_back({TRY(key::graph::prefix_edge_table(s.ns, s.db, from.tb, from.id, d, t.name)),
                     TRY(key::graph::suffix_edge_table(s.ns, s.db, from.tb, from.id, d, t.name))});
  }
  return out;
}

// Holds references to the caller's environment, context and options, so it is made for one call
// and not stored.
struct Reads {
  sql::path_ops::PathEnv& env;
  const ctx::ContextPtr& ctx;
  const ctx::Options& opt;

  Result<void> check() { return env.check(); }

  // The records the edges of `from` reach, as SELECT over an edges value
  // gives them: in key order, missing records left out, then the graph
  // step's condition, order, start and limit when one is given.
  Result<Value> reached(const Thing& from, sql::Dir dir, const sql::Tables& what, const sql::Graph* g) {
    const Store s = TRY(store(ctx, opt));
    Array out;
    for (const kvs::Range& r : TRY(edge_ranges(s, from, dir, what))) {
      for (const kvs::Pair& kv : TRY(s.tx->getr(r))) {
        // Asked once per edge, so a long scan can end with an error partway.
        TRY(check());
        const key::graph::Graph e = TRY(key::graph::decode(kv.first));
        // The far table and id come out of the edge key itself; the value stored under that key is
        // not looked at.
        const Thing to{std::string(e.ft), e.fk};
        Value rec = TRY(record(s, to));
        if (rec.is_none()) continue;
        if (g && g->cond) {
          // The condition sees the reached record as its current document. It gets a copy because
          // rec is still needed for the output.
          const Doc d{TRY(rec.try_copy()), to};
          if (!sql::value_ops::is_truthy(TRY(compute_catch_return(g->cond->v, ctx, opt, &d)))) continue;
        }
        out.push_back(std::move(rec));
      }
    }
    // Runs after the condition, so start and limit count matching records only.
    if (g) TRY(shape(out, *g));
    return Value(std::move(out));
  }

  Result<void> shape(Array& out, const sql::Graph& g) {
    if (g.order) {
      if (std::holds_alternative<sql::Ordering::Random>(g.order->v)) {
        std::shuffle(out.begin(), out.end(), std::mt19937_64(std::random_device{}()));
      } else {
        const auto& orders = std::get<sql::OrderList>(g.order->v).orders;
        // Records that compare equal on all the orders keep the order in which they were read.
        std::stable_sort(out.begin(), out.end(), [&](const Value& a, const Value& b) {
          for (const sql::Order& o : orders) {
            const auto c = sql::path_ops::compare(a, b, o.value.parts, o.collate, o.numeric);
            // A true direction means ascending. Equal or unordered values fall through to the next
            // order in the list.
            if (c == std::partial_ordering::less) return o.direction;
            if (c == std::partial_ordering::greater) return !o.direction;
          }
          return false;
        });
      }
    }
    // Start is applied before limit, whichever was written first. With w values 1, 3, 5, LIMIT 1
    // START 1 drops 1 and keeps 3. A start past the end is cut to the size and leaves an empty
    // list.
    if (g.start) {
      const std::uint32_t n = TRY(process_start(*g.start, ctx, opt));
      out.erase(out.begin(), out.begin() + std::min<std::size_t>(n, out.size()));
    }
    if (g.limit) {
      const std::uint32_t n = TRY(process_limit(*g.limit, ctx, opt));
      if (n < out.size()) out.erase(out.begin() + n, out.end());
    }
    return {};
  }
};

// Throws std::bad_variant_access if the part is not a graph step, so callers must know the kind of
// part beforehand.
const sql::Graph& graph_of(const Part& p) { return *std::get<Part::Graph>(p.v).g; }

}  // namespace

Result<Value> read_record(sql::path_ops::PathEnv& env, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                          const Thing& id, Path path) {
  const Store s = TRY(store(ctx, opt));
  const kvs::Transaction::Remembered rec = TRY(linked_record(s, id));
  // On a record id, `.*` stands for the record itself, so it must not be read as a step into the
  // record's values.
  if (!path.empty() && is<Part::All>(path.front())) path = path.subspan(1);
  return sql::path_ops::get(*rec, env, nullptr, path);
}

Result<Value> traverse(sql::path_ops::PathEnv& env, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                       const Thing& from, Path path) {
  // `path` must not be empty and has to start with a graph step.
  const sql::Graph& g = graph_of(path.front());
  Reads r{env, ctx, opt};
  const Value all = TRY(r.reached(from, g.dir, g.what, &g));
  const Path rest = path.subspan(1);
  if (rest.empty()) {
    // A path that ends on the step gives ids, not whole records, so the id field of each reached
    // record is read.
    static const std::vector<Part> id{Part{Part::Field{"id"}}};
    return sql::value_ops::flatten(TRY(sql::path_ops::get(all, env, nullptr, id)));
  }
  Value out = TRY(sql::path_ops::get(all, env, nullptr, rest));
  // After another graph step or a condition each record yields a list of its own, and these are
  // joined into one. For a field the result stays as it is, so an array held in a field remains
  // one element.
  if (is<Part::Graph>(rest.front()) || is<Part::Where>(rest.front())) return sql::value_ops::flatten(std::move(out));
  return out;
}

Result<Value> read_edges(sql::path_ops::PathEnv& env, const ctx::ContextPtr& ctx, const ctx::Options& opt,
                         const sql::Edges& e, Path path) {
  Reads r{env, ctx, opt};
  // An edges value has no clauses of its own, so no graph step is passed and nothing is filtered,
  // ordered or cut.
  const Value all = TRY(r.reached(e.from, e.dir, e.what, nullptr));
  return sql::value_ops::flatten(TRY(sql::path_ops::get(all, env, nullptr, path)));
}

}  // namespace engine::eval

// ---------------------------------------------------------------- FETCH

namespace engine::eval {
namespace {

// Gives the path that one entry of a destructuring stands for, so that FETCH can walk it like a
// written path. An aliased entry gives its source path, since the alias names an output and not a
// place in the value.
std::vector<Part> entry_path(const sql::DestructurePart& d) {
  using D = sql::DestructurePart;
  return std::visit(
      [](const auto& e) -> std::vector<Part> {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, D::All>) return {Part{Part::Field{e.name}}, Part{Part::All{}}};
        else if constexpr (std::is_same_v<E, D::Field>) return {Part{Part::Field{e.name}}};
        else if constexpr (std::is_same_v<E, D::Aliased>) return e.path.parts;
        else return {Part{Part::Field{e.name}}, Part{Part::Destructure{e.parts}}};
      },
      d.v);
}

struct Fetcher {
  Reads r;

  // Each element (or each value of an object) fetched along `path`, in
  // order; one at a time, so no more are in flight than the bound allows.
  Result<void> each(Value& v, Path path) {
    if (v.is_array()) {
      for (Value& e : v.as_array()) TRY(fetch(e, path));
    } else if (v.is_object()) {
      for (auto& [k, e] : v.as_object()) TRY(fetch(e, path));
    }
    return {};
  }

  Result<void> fetch(Value& v, Path whole) {
    // Recursion comes back through here, so each level is checked against the stack. An empty
    // result means the walk did not run, and it turns into the depth error.
    auto r = base::stack::deep([&] { return walk(v, whole, whole); });
    if (!r) return fail(err::ComputationDepthExceeded());
    return std::move(*r);
  }

  // Where the walk stops: a record id becomes its record; an array's
  // elements walk the whole path again.
  Result<void> stop(Value& at, Path whole) {
    if (at.is_thing()) {
      const Store s = TRY(store(r.ctx, r.opt));
      // The remembered record is shared and const, so the value gets its own copy. The walk does
      // not go on into that record.
      at = TRY(TRY(linked_record(s, at.get<Thing>()))->try_copy());
      return {};
    }
    // For `.a` on {a: [person:1]} the walk ends on the array, and person:1 then meets `.a` again.
    // A record id cannot be stepped into, so it stops there and becomes its record.
    if (at.is_array()) return each(at, whole);
    return {};
  }

  Result<void> walk(Value& v, Path rest, Path whole) {
    TRY(r.check());
    // `at` moves down inside `v` without copying, so an assignment through it changes the caller's
    // value.
    Value* at = &v;
    for (; !rest.empty(); rest = rest.subspan(1)) {
      const Part& p = rest.front();
      const Path next = rest.subspan(1);
      const sql::ValueKind k = at->kind();
      const bool obj = k == sql::ValueKind::Object, arr = k == sql::ValueKind::Array;
      const bool thing = k == sql::ValueKind::Thing;
      if (is<Part::All>(p)) {
        // A last `*` on an object changes nothing, even where its values are record ids; with more
        // path behind it, each value is walked along the rest.
        if ((obj || arr) && !next.empty()) return each(*at, next);
        return stop(*at, whole);
      }
      if (is<Part::First>(p) || is<Part::Last>(p)) {
        // Anything but a filled array ends the walk unchanged, a record id included.
        if (!arr || at->as_array().empty()) return {};
        at = is<Part::First>(p) ? &at->as_array().front() : &at->as_array().back();
        continue;
      }
      if (const auto* f = std::get_if<Part::Field>(&p.v)) {
        if (obj) {
          auto it = at->as_object().find(f->name);
          if (it == at->as_object().end()) return {};
          at = &it->second;
          continue;
        }
        // The elements get `rest`, not `next`, because this part has not been used up yet.
        if (arr) return each(*at, rest);
        return stop(*at, whole);
      }
      if (const auto* i = std::get_if<Part::Index>(&p.v)) {
        if (obj) {
          // On an object the number's text is the key looked up, so [1] finds a field named '1'.
          auto it = at->as_object().find(i->n.to_string());
          if (it == at->as_object().end()) return {};
          at = &it->second;
          continue;
        }
        if (arr) {
          const auto pos = i->n.as_usize();
          if (!pos || *pos >= at->as_array().size()) return {};
          at = &at->as_array()[*pos];
          continue;
        }
        return stop(*at, whole);
      }
      if (const auto* w = std::get_if<Part::Where>(&p.v)) {
        if (!arr) return {};
        for (Value& e : at->as_array()) {
          // The condition sees a copy of the element and no record id. Elements that fail it stay
          // as they are.
          const Doc d{TRY(e.try_copy()), std::nullopt};
          if (sql::value_ops::is_truthy(TRY(compute_catch_return(w->cond, r.ctx, r.opt, &d)))) TRY(fetch(e, next));
        }
        return {};
      }
      if (is<Part::Graph>(p)) {
        if (arr) return each(*at, rest);
        if (obj) {
          // The object's own record id is walked on a copy; the object stays.
          const auto rid = at->as_object().rid();
          if (!rid) return {};
          Value copy(*rid);
          return fetch(copy, rest);
        }
        if (!thing) return {};
        const sql::Graph& g = graph_of(p);
        // The reached records are read along the remaining parts in one go, so the walk is
        // finished once they have replaced the id.
        const Value all = TRY(r.reached(at->get<Thing>(), g.dir, g.what, &g));
        *at = TRY(sql::value_ops::flatten(TRY(sql::path_ops::get(all, r.env, nullptr, next))));
        return {};
      }
      if (const auto* e = std::get_if<Part::Value>(&p.v)) {
        const Value x = TRY(compute_catch_return(e->v, r.ctx, r.opt, nullptr));
        if (obj) {
          // A computed key must be a string: [(1)] on an object is an error, not a lookup of '1'.
          const Value key = TRY(sql::coerce_to(x, sql::Kind{sql::Kind::String{}}));
          auto it = at->as_object().find(key.as_strand());
          if (it == at->as_object().end()) return {};
          at = &it->second;
          continue;
        }
        if (!arr) return {};
        auto& elems = at->as_array();
        if (const auto* range = x.get_if<sql::Range>()) {
          const auto run = sql::path_ops::slice(*range, std::span<Value>(elems));
          if (!run) return {};
          // The selected elements are moved into an array of their own so the rest of the path can
          // be walked over them as one value.
          Value part{Array(std::make_move_iterator(run->begin()), std::make_move_iterator(run->end()))};
          auto done = fetch(part, next);
          // The elements go back even when the walk failed; otherwise the array would be left with
          // moved-from values. The walk writes only over record ids, so `part` is as long as
          // before.
          std::ranges::move(part.as_array(), run->begin());
          return done;
        }
        // A computed position that is negative or not a number is an error, while one past the end
        // leaves the value unchanged.
        const auto pos = x.is_number() && !(x.as_number().is_int() && x.as_number().as_int() < 0)
                             ? x.as_number().as_usize()
                             : std::nullopt;
        if (!pos) return fail(err::CoerceTo(sql::payload(x), "u64"));
        if (*pos >= elems.size()) return {};
        at = &elems[*pos];
        continue;
      }
      if (const auto* d = std::get_if<Part::Destructure>(&p.v)) {
        if (arr) return each(*at, rest);
        if (!obj) return {};
        for (const sql::DestructurePart& entry : d->parts) {
          std::vector<Part> path = entry_path(entry);
          // Each entry is walked from the same object with the remaining parts added: `.{a, b}.c`
          // walks `.a.c`, then `.b.c`.
          path.insert(path.end(), next.begin(), next.end());
          TRY(fetch(*at, path));
        }
        return {};
      }
      return stop(*at, whole);
    }
    return stop(*at, whole);
  }
};

}  // namespace

Result<void> fetch(sql::path_ops::PathEnv& env, const ctx::ContextPtr& ctx, const ctx::Options& opt, Value& v,
                   Path path) {
  Fetcher f{Reads{env, ctx, opt}};
  return f.fetch(v, path);
}

}  // namespace engine::eval
