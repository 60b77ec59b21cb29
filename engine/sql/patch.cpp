// Reading and applying patch operations.
#include "base/dmp/dmp.h"
#include "base/try.h"
#include "engine/sql/payload.h"
#include "engine/sql/value_ops.h"

namespace engine::sql::value_ops {

namespace {

Error invalid(std::string message) { return err::InvalidPatch(std::move(message)); }

// An index only for the integer's own text, so that a key such as "01" or
// "+1" reads back as the key it was written from.
Part segment(std::string_view s) {
  // Parsing alone is not enough: the integer must print back to the same text. "-1" does and
  // becomes an index, while "+1" prints as "1" and stays a field. The empty segment also ends up
  // as a field.
  if (auto n = Number::from_text(s); n && n->is_int() && std::to_string(n->as_int()) == s)
    return Part{Part::Index{*n}};
  return Part{Part::Field{std::string(s)}};
}

// One pass from left to right, so a decoded character is never read again: "~01" gives "~1", not
// "/". A "~" before any other character, or at the end, is kept as it is.
std::string unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '~' && i + 1 < s.size() && (s[i + 1] == '0' || s[i + 1] == '1')) {
      out += s[i + 1] == '0' ? '~' : '/';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// A hunk that finds no place fails the whole patch: leaving its part of the
// text as it was would report a change that did not happen.
Result<std::string> apply_text_patch(std::string_view patch_text, std::string_view text) {
  auto patches = base::dmp::patch_from_text(patch_text);
  if (!patches) return fail(invalid(std::move(patches).error()));
  const base::dmp::Dmp dmp;
  auto applied = dmp.patch_apply(*patches, base::dmp::from_utf8(text));
  if (!applied) return fail(invalid(std::move(applied).error()));
  for (bool placed : applied->results)
    if (!placed) return fail(invalid("PatchNotApplied"));
  return base::dmp::to_utf8(applied->text);
}

// The value is returned apart from the document, so callers can change it or write to the document
// afterwards. A path that leads nowhere reads as NONE, which is what a copy from a missing source
// then stores.
Value at(const Value& v, const Idiom& path) { return pick(v, path.parts); }

void add(Value& doc, const Idiom& path, Value x) {
  const std::span<const Part> parts = path.parts;
  if (parts.empty()) {
    Value here = doc;
    if (Array* a = here.get_if<Array>()) {
      // An array added to an array is spliced in, not nested: [1] with [3, 4] becomes [1, 3, 4].
      if (Array* xs = x.get_if<Array>()) a->insert(a->end(), std::make_move_iterator(xs->begin()), std::make_move_iterator(xs->end()));
      else a->push_back(std::move(x));
      doc = std::move(here);
    } else {
      doc = std::move(x);
    }
    return;
  }
  const Part& last = parts.back();
  const auto parent = parts.first(parts.size() - 1);
  const auto* f = std::get_if<Part::Field>(&last.v);
  const auto* i = std::get_if<Part::Index>(&last.v);
  // With "-" or an index as the last part, the parent decides. If it is an array, the value goes
  // in as one element, even when it is an array itself. If not, the part serves as a key, so
  // "/a/0" on an empty object makes the key "0".
  if ((f && f->name == "-") || i) {
    Value up = pick(doc, parent);
    if (Array* a = up.get_if<Array>()) {
      std::optional<std::uint64_t> pos = i ? i->n.as_usize() : std::nullopt;
      // Only a position inside the array inserts before an element. For [1], position 0 puts the
      // value in front, while 1, 9, "-" and -1 append it.
      if (pos && *pos < a->size()) a->insert(a->begin() + static_cast<std::ptrdiff_t>(*pos), std::move(x));
      else a->push_back(std::move(x));
      // `up` was changed outside the document, so it has to be written back whole. For "/-" the
      // parent path is empty and the root itself is replaced.
      put(doc, parent, std::move(up));
    } else {
      put(doc, parts, std::move(x));
    }
    return;
  }
  // A named target that already holds an array is extended, so adding 3 to "/tags" holding [1]
  // gives [1, 3]. Whatever else is there is overwritten.
  Value here = pick(doc, parts);
  if (Array* a = here.get_if<Array>()) {
    if (Array* xs = x.get_if<Array>()) a->insert(a->end(), std::make_move_iterator(xs->begin()), std::make_move_iterator(xs->end()));
    else a->push_back(std::move(x));
    put(doc, parts, std::move(here));
  } else {
    put(doc, parts, std::move(x));
  }
}

// Moves the values out of `op`, so an operation can be applied only once. On failure the document
// may keep the effects of earlier operations; `patch` therefore passes in a copy.
Result<void> apply(Value& doc, Operation& op) {
  return std::visit(
      [&]<class Op>(Op& o) -> Result<void> {
        if constexpr (std::is_same_v<Op, OpAdd>) {
          add(doc, o.path, std::move(o.value));
        } else if constexpr (std::is_same_v<Op, OpRemove>) {
          cut(doc, o.path.parts);
        } else if constexpr (std::is_same_v<Op, OpReplace>) {
          put(doc, o.path.parts, std::move(o.value));
        } else if constexpr (std::is_same_v<Op, OpCopy>) {
          put(doc, o.path.parts, at(doc, o.from));
        } else if constexpr (std::is_same_v<Op, OpMove>) {
          Value x = at(doc, o.from);
          put(doc, o.path.parts, std::move(x));
          cut(doc, o.from.parts);
        } else if constexpr (std::is_same_v<Op, OpTest>) {
          Value found = at(doc, o.path);
          if (!found.eq(o.value)) return fail(err::PatchTest(o.value, found));
        } else {
          // Stops the build when a new operation type is added without a branch of its own, which
          // would otherwise be handled as a text patch.
          static_assert(std::is_same_v<Op, OpChange>);
          Value found = at(doc, o.path);
          // Unless both the patch and the value found are strings, the operation succeeds and
          // changes nothing.
          if (!o.value.is_strand() || !found.is_strand()) return {};
          auto text = apply_text_patch(o.value.as_strand(), found.as_strand());
          if (!text) return fail(std::move(text).error());
          put(doc, o.path.parts, Value(std::move(*text)));
        }
        return {};
      },
      op.v);
}

}  // namespace

Idiom from_path(const Value& text) {
  const std::string raw = text.as_raw_string();
  std::string_view rest = raw;
  std::vector<Part> parts;
  if (rest.empty()) return Idiom();
  if (rest.front() == '/') {
    rest.remove_prefix(1);
    for (;;) {
      const std::size_t end = rest.find('/');
      // Unescaping comes after the split, so a "~1" turns into a slash inside a name and not into
      // a separator: "/a~1b" is the single field "a/b".
      parts.push_back(segment(unescape(rest.substr(0, end))));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    return Idiom(std::move(parts));
  }
  std::size_t start = 0;
  // Runs one step past the last character so that the final segment is pushed too. No unescaping
  // happens in this form, and "a..b" yields an empty field between a and b.
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || rest[i] == '.' || rest[i] == '/') {
      parts.push_back(segment(rest.substr(start, i - start)));
      start = i + 1;
    }
  }
  return Idiom(std::move(parts));
}

// Checks run in a fixed order: object, "op", "path", then the operation's name and its operands.
// Names are case-sensitive, and keys the operation does not use are ignored, so "remove" accepts a
// stray "value".
Result<Operation> to_operation(const Value& element) {
  const Object* o = element.get_if<Object>();
  if (!o) return fail(invalid("Operation must be an object"));
  auto op_it = o->find("op");
  if (op_it == o->end()) return fail(invalid("'op' key missing"));
  auto path_it = o->find("path");
  if (path_it == o->end()) return fail(invalid("'path' key missing"));
  Idiom path = from_path(path_it->second);
  const std::string op = op_it->second.as_raw_string();
  auto value = [&]() -> Result<Value> {
    auto it = o->find("value");
    if (it == o->end()) return fail(invalid("'value' key missing"));
    return it->second.try_copy();
  };
  auto from = [&]() -> Result<Idiom> {
    auto it = o->find("from");
    if (it == o->end()) return fail(invalid("'from' key missing"));
    return from_path(it->second);
  };
  // Operands are read before the operation is built: an early return from
  // inside a braced initialiser would leak the path already moved in.
  auto with_value = [&](auto make) -> Result<Operation> {
    Value v = TRY(value());
    return Operation{make(std::move(path), std::move(v))};
  };
  auto with_from = [&](auto make) -> Result<Operation> {
    Idiom f = TRY(from());
    return Operation{make(std::move(path), std::move(f))};
  };
  if (op == "add") return with_value([](Idiom p, Value v) { return OpAdd{std::move(p), std::move(v)}; });
  if (op == "remove") return Operation{OpRemove{std::move(path)}};
  if (op == "replace") return with_value([](Idiom p, Value v) { return OpReplace{std::move(p), std::move(v)}; });
  if (op == "change") return with_value([](Idiom p, Value v) { return OpChange{std::move(p), std::move(v)}; });
  if (op == "copy") return with_from([](Idiom p, Idiom f) { return OpCopy{std::move(p), std::move(f)}; });
  if (op == "move") return with_from([](Idiom p, Idiom f) { return OpMove{std::move(p), std::move(f)}; });
  if (op == "test") return with_value([](Idiom p, Value v) { return OpTest{std::move(p), std::move(v)}; });
  return fail(invalid("unknown op '" + op + "'"));
}

Result<void> patch(Value& target, const Value& operations) {
  const Array* list = operations.get_if<Array>();
  if (!list) return fail(invalid("Operations must be an array"));
  // The whole list is read before any operation runs, so an unknown name in the last element is
  // reported ahead of a failing "test" in the first.
  std::vector<Operation> ops;
  ops.reserve(list->size());
  for (const Value& e : *list) ops.push_back(TRY(to_operation(e)));
  Value doc = TRY(target.try_copy());
  // Each operation sees the results of those before it. The target is assigned only once all have
  // succeeded, so an early return leaves it untouched.
  for (Operation& op : ops) TRY(apply(doc, op));
  target = std::move(doc);
  return {};
}

}  // namespace engine::sql::value_ops
