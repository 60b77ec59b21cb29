// The difference of two values as patch operations, and their object form.
#include "base/dmp/dmp.h"
#include "engine/sql/fmt.h"
#include "engine/sql/path_ops.h"
#include "engine/sql/stack.h"
#include "engine/sql/value_ops.h"

namespace engine::sql::value_ops {

namespace {

using path_ops::index_part;

// The text patch from `a` to `b`, or nothing once the diff's work budget is
// spent: a coarse patch is no smaller than the new text itself.
std::optional<std::string> text_patch(const std::string& a, const std::string& b) {
  const base::dmp::Dmp dmp;
  const base::dmp::Text ta = base::dmp::from_utf8(a), tb = base::dmp::from_utf8(b);
  bool spent = false;
  base::dmp::Diffs diffs = dmp.diff_main(ta, tb, true, spent);
  if (spent) return std::nullopt;
  if (diffs.size() > 2) {
    base::dmp::diff_cleanup_semantic(diffs);
    dmp.diff_cleanup_efficiency(diffs);
  }
  return base::dmp::patch_to_text(dmp.patch_make(ta, diffs));
}

// One prefix grown and shrunk along the walk, copied only into operations.
struct Differ {
  std::vector<Part> path;
  std::vector<Operation> out;

  Idiom here() const { return Idiom(path); }

  void replace(const Value& now) { out.push_back({OpReplace{here(), now}}); }

  // `now` below `p`; where no stack is left it is replaced whole.
  void below(Part p, const Value& old, const Value& now) {
    path.push_back(std::move(p));
    if (!base::stack::deep([&] { walk(old, now); })) replace(now);
    path.pop_back();
  }

  void walk(const Value& old, const Value& now) {
    if (old.is_strand() && now.is_strand()) {
      if (old.as_strand() == now.as_strand()) return;
      if (auto text = text_patch(old.as_strand(), now.as_strand()))
        out.push_back({OpChange{here(), Value(std::move(*text))}});
      else
        replace(now);
      return;
    }
    // Equal arrays and objects give no operation below them, so equality is
    // not asked first: that would compare every level again.
    if (old.is_array() && now.is_array()) {
      const Array& a = old.as_array();
      const Array& b = now.as_array();
      const std::size_t m = std::min(a.size(), b.size());
      for (std::size_t i = 0; i < m; ++i) below(index_part(i), a[i], b[i]);
      for (std::size_t i = a.size(); i < b.size(); ++i) {
        path.push_back(index_part(i));
        out.push_back({OpAdd{here(), b[i]}});
        path.pop_back();
      }
      for (std::size_t i = a.size(); i-- > b.size();) {
        path.push_back(index_part(i));
        out.push_back({OpRemove{here()}});
        path.pop_back();
      }
      return;
    }
    if (old.is_object() && now.is_object()) {
      const Object& a = old.as_object();
      const Object& b = now.as_object();
      for (const auto& [k, _] : a) {
        if (b.contains(k)) continue;
        path.push_back(Part{Part::Field{k}});
        out.push_back({OpRemove{here()}});
        path.pop_back();
      }
      for (const auto& [k, x] : b) {
        auto it = a.find(k);
        if (it != a.end()) {
          below(Part{Part::Field{k}}, it->second, x);
        } else {
          path.push_back(Part{Part::Field{k}});
          out.push_back({OpAdd{here(), x}});
          path.pop_back();
        }
      }
      return;
    }
    if (!old.eq(now)) replace(now);
  }
};

void append_segment(std::string& out, std::string_view name) {
  out += '/';
  for (char c : name) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
}

}  // namespace

std::vector<Operation> diff(const Value& old, const Value& now, Idiom path) {
  Differ d{std::move(path.parts), {}};
  d.walk(old, now);
  return std::move(d.out);
}

std::string to_path(const Idiom& path) {
  std::string out;
  for (const Part& p : path.parts) {
    if (const auto* f = std::get_if<Part::Field>(&p.v)) {
      append_segment(out, f->name);
    } else if (const auto* i = std::get_if<Part::Index>(&p.v)) {
      std::string n;
      i->n.fmt(n);
      append_segment(out, n);
    } else {
      // Parts a difference never makes keep their query-language text.
      append_segment(out, to_string(Idiom({p})));
    }
  }
  return out;
}

Value into_value(Operation op) {
  Object o;
  auto kind = [&](const char* name, const Idiom& path) {
    o.emplace("op", Value(name));
    o.emplace("path", Value(to_path(path)));
  };
  std::visit(
      [&]<class Op>(Op& x) {
        if constexpr (std::is_same_v<Op, OpAdd>) kind("add", x.path);
        else if constexpr (std::is_same_v<Op, OpRemove>) kind("remove", x.path);
        else if constexpr (std::is_same_v<Op, OpReplace>) kind("replace", x.path);
        else if constexpr (std::is_same_v<Op, OpChange>) kind("change", x.path);
        else if constexpr (std::is_same_v<Op, OpCopy>) kind("copy", x.path);
        else if constexpr (std::is_same_v<Op, OpMove>) kind("move", x.path);
        else kind("test", x.path);
        if constexpr (requires { x.value; }) o.emplace("value", std::move(x.value));
        if constexpr (requires { x.from; }) o.emplace("from", Value(to_path(x.from)));
      },
      op.v);
  return Value(std::move(o));
}

}  // namespace engine::sql::value_ops
