/*
 * Encodes SQL values into a revisioned binary form and decodes them again: a value is a revision,
 * a kind index and that kind's payload. Reading tries the cheapest route first: a leaf recognised
 * from its bytes, then an array of such leaves, then the general reader, run under a stack check
 * when the kind may nest. read_fields builds just the wanted keys of a stored object and sends the
 * others through the pass_ functions, which parse without keeping the common kinds. Writers,
 * readers, passers and leaf scanners each spell out the same layout, so a layout change has to
 * reach all of them.
 */
#include "engine/rev/value_codec.h"

#include <utility>


#include "engine/rev/fields.h"

#include <utility>
#include "engine/rev/walks.h"
#include "base/stack.h"

namespace engine::rev {

using sql::Value;

namespace {

std::unexpected<VersionedError> too_deep() { return std::unexpected(read_too_deep()); }

// Writes revision 2, the variant index as the kind, then the payload. The index is the stored kind
// number, so the order of the alternatives in Value::Variant is part of the format.
Written write_value_body(Out& out, const Value& v) {
  write_revision(out, 2);
  write_varint(out, v.kind_index());
  return std::visit(
      [&](const auto& a) -> Written {
        using A = std::remove_cvref_t<decltype(a)>;
        // A text carries a revision of its own between the kind and the string; the readers below
        // check it under the name "Strand".
        if constexpr (std::is_same_v<A, sql::Box<sql::Strand>>) {
          write_revision(out, 1);
          write_string(out, *a);
          return {};
        } else if constexpr (std::is_same_v<A, sql::None> || std::is_same_v<A, sql::Null>) {
          // These kinds are complete with their index: no payload follows, and read_kind consumes
          // nothing for them.
          return {};
        } else {
          return rev::write(out, a);
        }
      },
      v.variant());
}

// Reads the payload of alternative I, with the value's revision and kind index already consumed by
// the caller. The branches mirror write_value_body, so a kind given a special form there needs the
// same one here.
template <std::size_t I>
Read<Value> read_kind(Input& in) {
  using A = std::variant_alternative_t<I, Value::Variant>;
  if constexpr (std::is_same_v<A, sql::None> || std::is_same_v<A, sql::Null>) {
    return Value(A{});
  } else if constexpr (std::is_same_v<A, sql::Box<sql::Strand>>) {
    REV_TRY(r, read_revision_of(in, 1, "Strand"));
    (void)r;
    REV_TRY(s, read_string(in));
    return Value(std::move(s));
  } else {
    REV_TRY(a, rev::read<A>(in));
    return Value(std::move(a));
  }
}

// Turns a run-time kind index into a call of the matching read_kind through a table with one entry
// per alternative. The index is not checked here: it must be below the length of the sequence,
// which callers ensure by comparing it with sql::kValueKindCount first.
template <std::size_t... I>
Read<Value> read_kind_at(Input& in, std::size_t index, std::index_sequence<I...>) {
  using Fn = Read<Value> (*)(Input&);
  static constexpr Fn table[] = {&read_kind<I>...};
  return table[index](in);
}

// The range form of the first revision: a table and two bounds over ids,
// read as a record id whose id is that range.
Read<Value> read_old_range(Input& in) {
  REV_TRY(r, read_revision_of(in, 1, "OldRange"));
  (void)r;
  REV_TRY(tb, read_string(in));
  REV_TRY(beg, rev::read<sql::Bound<sql::Id>>(in));
  REV_TRY(end, rev::read<sql::Bound<sql::Id>>(in));
  return Value(sql::Thing{std::move(tb), sql::Id(sql::IdRange{std::move(beg), std::move(end)})});
}

// The reading of one value into `out`, which it overwrites. The texts,
// arrays and objects of stored records are built in their final place;
// every other kind goes through its codec. A failure leaves `out` partly
// read.
Written read_value_into(Input& in, Value& out);

// Puts an empty array in `out`, then reads each element straight into its slot, so no finished
// element is moved from a temporary. The bounded count comes before the reserve, which keeps a
// damaged count from asking for memory out of proportion to the input.
Written read_array_into(Input& in, Value& out) {
  REV_TRY(r, read_revision_of(in, 1, "Array"));
  (void)r;
  // A stored value takes at least two bytes.
  REV_TRY(n, read_count(in, 2));
  out = Value(sql::Array());
  sql::Array& a = out.as_array();
  a.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) REV_WRITE(read_value_into(in, a.emplace_back()));
  return {};
}

Written read_object_into(Input& in, Value& out) {
  REV_TRY(r, read_revision_of(in, 1, "Object"));
  (void)r;
  // Three bytes is the least an entry can take: one for the length of an empty key and two for its
  // value.
  REV_TRY(n, read_count(in, 3));
  out = Value(sql::Object());
  sql::Object& o = out.as_object();
  for (std::uint64_t i = 0; i < n; ++i) {
    REV_TRY(k, read_text(in));
    // Stored keys come in order, so the end is where each goes; a repeated
    // key takes the later value.
    auto at = o.emplace_hint(o.end(), std::piecewise_construct, std::forward_as_tuple(k), std::forward_as_tuple());
    // For a repeated key `at` is the entry already there, possibly holding a value, which
    // read_value_into overwrites.
    REV_WRITE(read_value_into(in, at->second));
  }
  return {};
}

// A record id of a number or text key, read as its codec reads it but
// built in place; false for any other, which the codec then reads.
bool read_plain_thing(Input& in, Value& out) {
  // Errors on this route are reduced to false, with `in` already moved on. The caller has to
  // restore its position and let the codec read again, which also yields the proper error. `out`
  // is assigned only after the whole id has been read.
  if (!read_revision_of(in, base::describe::revision_of<sql::Thing>(), "Thing")) return false;
  auto tb = read_text(in);
  if (!tb || !read_revision_of(in, base::describe::revision_of<sql::Id>(), "Id")) return false;
  auto i = read_index(in);
  if (!i) return false;
  if (*i == 0) {
    auto n = read_zigzag(in);
    if (!n) return false;
    out = Value(sql::Thing{std::string(*tb), sql::Id(*n)});
    return true;
  }
  if (*i == 1) {
    auto s = read_text(in);
    if (!s) return false;
    out = Value(sql::Thing{std::string(*tb), sql::Id(std::string(*s))});
    return true;
  }
  return false;
}

// Reads a value from its revision on, without a stack check of its own; read_value_into decides
// whether one is needed before calling it.
Written read_value_body_into(Input& in, Value& out) {
  REV_TRY(r, read_revision_of(in, 2, "Value"));
  REV_TRY(i, read_index(in));
  // Must come before the cast and the table lookup below, since read_kind_at indexes its table
  // with no check.
  if (i >= sql::kValueKindCount) return std::unexpected(VersionedError::discriminant(i, "Value", r));
  // Index 20 means the old range form only under revision 1, so it is caught before the switch.
  // Under revision 2 the same index is read as whatever alternative now holds that place.
  if (r == 1 && i == 20) {
    REV_TRY(v, read_old_range(in));
    out = std::move(v);
    return {};
  }
  switch (static_cast<sql::ValueKind>(i)) {
    case sql::ValueKind::Strand: {
      REV_TRY(sr, read_revision_of(in, 1, "Strand"));
      (void)sr;
      REV_TRY(s, read_text(in));
      // A destination that is already a text is assigned to, which can reuse its storage when the
      // same Value is filled again and again.
      if (out.is_strand())
        out.as_strand().assign(s);
      else
        out = Value(sql::Box<sql::Strand>(sql::Strand(s)));
      return {};
    }
    case sql::ValueKind::Array:
      return read_array_into(in, out);
    case sql::ValueKind::Object:
      return read_object_into(in, out);
    case sql::ValueKind::Thing: {
      // Remembers the start of the record id, because the attempt below may consume part of it
      // before giving up; the codec then starts from the same byte.
      const Input at = in;
      if (read_plain_thing(in, out)) return {};
      in = at;
      REV_TRY(v, read_kind_at(in, i, std::make_index_sequence<sql::kValueKindCount>{}));
      out = std::move(v);
      return {};
    }
    default: {
      REV_TRY(v, read_kind_at(in, i, std::make_index_sequence<sql::kValueKindCount>{}));
      out = std::move(v);
      return {};
    }
  }
}

// The next value is of a kind whose reading nests no value at this level
// (what its codec reads below comes back through Codec<Value>): read
// without a stack check of its own.
bool flat_next(const Input& in) {
  // Peeks without consuming: the first byte must be a revision of 1 or 2 and the second is taken
  // as the kind. Input too short for both yields false, so the checked route reports the error.
  if (in.remaining() < 2 || in.data()[0] < 1 || in.data()[0] > 2) return false;
  switch (static_cast<sql::ValueKind>(in.data()[1])) {
    case sql::ValueKind::None:
    case sql::ValueKind::Null:
    case sql::ValueKind::Bool:
    case sql::ValueKind::Number:
    case sql::ValueKind::Strand:
    case sql::ValueKind::Duration:
    case sql::ValueKind::Datetime:
    case sql::ValueKind::Uuid:
    case sql::ValueKind::Thing:
      return true;
    // Kinds not listed take the route with the stack check. A new kind that can hold values must
    // stay out of the list, or its nesting would go on without that check.
    default:
      return false;
  }
}

// The common leaves, read with no error path: texts of a one-byte length
// and no byte above 0x7F, whole numbers, NONE, NULL and record ids of such
// a table name and a number or text key. Each form is one the general
// reading accepts alike; for any other bytes the shape is Other and the
// general reading takes over from the same place.
struct Leaf {
  // Other doubles as the failure result: the remaining fields mean something only when the shape
  // is not Other, since a scan that stops midway may have filled some of them.
  enum class Shape : std::uint8_t { Other, None, Null, Text, Int, Thing };
  Shape shape = Shape::Other;
  // Bytes of the whole leaf, header included, which is how far the caller must advance.
  std::size_t size = 0;
  // This view and `key` point into the input bytes, so a Leaf must not outlive them.
  std::string_view text;  // Text; Thing: the table
  std::int64_t n = 0;     // Int; Thing: a number key
  std::string_view key;   // Thing: a text key
  bool text_key = false;
};

// A cursor over the bytes of one leaf. Its steps are forced inline: out of
// line, each leaf paid a call per byte it checked.
struct LeafBytes {
  // A step that fails may already have moved the cursor, as u64 does when it takes the marker byte
  // and then finds too few bytes. After a failure the cursor is to be dropped, not used for
  // another attempt.
  const std::uint8_t* p;
  std::size_t left;
  [[gnu::always_inline]] bool byte(std::uint8_t& b) {
    if (left == 0) return false;
    b = *p++;
    --left;
    return true;
  }
  // A revision in 1..current.
  [[gnu::always_inline]] bool revision(std::uint16_t current) {
    std::uint8_t b;
    // Revisions are taken in their one-byte form only; bytes above 250 introduce longer numbers
    // and are left to the general reading.
    return byte(b) && b >= 1 && b <= current && b <= 250;
  }
  // A varint of a 64-bit target, as read_u64 reads it.
  [[gnu::always_inline]] bool u64(std::uint64_t& v) {
    std::uint8_t b;
    if (!byte(b)) return false;
    if (b <= 250) {
      v = b;
      return true;
    }
    // The markers 251, 252 and 253 announce 2, 4 and 8 bytes; other bytes above 250 give 0 and
    // fail.
    const std::size_t n = b == 251 ? 2 : b == 252 ? 4 : b == 253 ? 8 : 0;
    if (n == 0 || left < n) return false;
    v = 0;
    // The bytes are little-endian, so the loop runs from the last to the first. The bytes 251,
    // 0x2C, 0x01 give v = 0x01, then 0x01 << 8 | 0x2C = 300.
    for (std::size_t i = n; i-- > 0;) v = (v << 8) | p[i];
    p += n;
    left -= n;
    return true;
  }
  [[gnu::always_inline]] bool zigzag(std::int64_t& v) {
    std::uint64_t u;
    if (!u64(u)) return false;
    // The low bit is the sign: ~(u & 1) + 1 is 0 for an even u and all ones for an odd one. So 4
    // gives 2 ^ 0 = 2, and 3 gives 1 with all bits flipped, which is -2.
    v = static_cast<std::int64_t>((u >> 1) ^ (~(u & 1) + 1));
    return true;
  }
  // A text as read_text's short form takes it.
  [[gnu::always_inline]] bool text(std::string_view& t) {
    // The length byte itself counts towards `left`, hence <= rather than <: a text of length 3
    // needs 4 bytes, and with just 3 left it is refused.
    if (left == 0 || *p > 250 || left <= *p) return false;
    const std::size_t n = *p;
    const std::uint8_t* at = p + 1;
    if (!all_ascii(at, n)) return false;
    t = std::string_view(reinterpret_cast<const char*>(at), n);
    p = at + n;
    left -= n + 1;
    return true;
  }
};

// Recognises a leaf at `p` without touching any Input. The shape is held in a local and stored
// only at the end, so each early return hands back Other. Every length is checked against `left`
// on the way, and bytes after the leaf are ignored.
Leaf leaf_at(const std::uint8_t* p, std::size_t left) {
  Leaf l;
  LeafBytes b{p, left};
  std::uint8_t kind;
  if (!b.revision(2) || !b.byte(kind)) return l;
  Leaf::Shape shape = Leaf::Shape::Other;
  switch (static_cast<sql::ValueKind>(kind)) {
    case sql::ValueKind::None:
      shape = Leaf::Shape::None;
      break;
    case sql::ValueKind::Null:
      shape = Leaf::Shape::Null;
      break;
    case sql::ValueKind::Strand:
      if (!b.revision(1) || !b.text(l.text)) return l;
      shape = Leaf::Shape::Text;
      break;
    case sql::ValueKind::Number: {
      std::uint8_t index;
      // Only index 0, the whole number, is a leaf; floats and decimals go to Codec<sql::Number>.
      if (!b.revision(1) || !b.byte(index) || index != 0 || !b.zigzag(l.n)) return l;
      shape = Leaf::Shape::Int;
      break;
    }
    case sql::ValueKind::Thing: {
      std::uint8_t index;
      // The key index must be 0 for a number or 1 for a text, as in read_plain_thing; ids with
      // other keys return Other and end up in their codec.
      if (!b.revision(base::describe::revision_of<sql::Thing>()) || !b.text(l.text) ||
          !b.revision(base::describe::revision_of<sql::Id>()) || !b.byte(index))
        return l;
      if (index == 0) {
        if (!b.zigzag(l.n)) return l;
      } else if (index == 1) {
        if (!b.text(l.key)) return l;
        l.text_key = true;
      } else {
        return l;
      }
      shape = Leaf::Shape::Thing;
      break;
    }
    default:
      return l;
  }
  l.shape = shape;
  // What the cursor has used up. For the text "hi" that is revision, kind, text revision, length
  // and two letters: with left = 10, b.left ends at 4 and the size is 6.
  l.size = left - b.left;
  return l;
}

Leaf leaf_at(const Input& in) { return leaf_at(in.data(), in.remaining()); }

// `out` set to the leaf `l`, as the general reading builds it.
void build_leaf(const Leaf& l, Value& out) {
  switch (l.shape) {
    case Leaf::Shape::Text:
      if (out.is_strand())
        out.as_strand().assign(l.text);
      else
        out = Value(sql::Box<sql::Strand>(sql::Strand(l.text)));
      return;
    case Leaf::Shape::Int:
      out = Value(l.n);
      return;
    case Leaf::Shape::Thing:
      out = l.text_key ? Value(sql::Thing{std::string(l.text), sql::Id(std::string(l.key))})
                       : Value(sql::Thing{std::string(l.text), sql::Id(l.n)});
      return;
    case Leaf::Shape::Null:
      out = Value(sql::Null{});
      return;
    default:
      out = Value(sql::None{});
      return;
  }
}

// An array of leaves only, at `in`: the bytes it takes, 0 for any other
// value. Such an array nests nothing, so it needs no stack check.
std::size_t leaf_array_size(const Input& in, std::uint64_t& count) {
  LeafBytes b{in.data(), in.remaining()};
  std::uint8_t kind;
  if (!b.revision(2) || !b.byte(kind) || kind != static_cast<std::uint8_t>(sql::ValueKind::Array) ||
      !b.revision(1) || !b.u64(count))
    return 0;
  // read_count's bound: two bytes at least per element.
  if (count > b.left / 2) return 0;
  // The scan stops at the first element that is not a leaf; nested arrays and objects therefore
  // send the whole array to the general reading.
  for (std::uint64_t k = 0; k < count; ++k) {
    const Leaf l = leaf_at(b.p, b.left);
    if (l.shape == Leaf::Shape::Other) return 0;
    b.p += l.size;
    b.left -= l.size;
  }
  return in.remaining() - b.left;
}

// leaf_at and leaf_array_size only look, so when both decline, `in` still stands at the start of
// the value for the general reading. The order goes from cheapest to most general, and only the
// last step pays for a stack check.
Written read_value_into(Input& in, Value& out) {
  if (const Leaf l = leaf_at(in); l.shape != Leaf::Shape::Other) {
    in.skip(l.size);
    build_leaf(l, out);
    return {};
  }
  std::uint64_t count = 0;
  if (const std::size_t size = leaf_array_size(in, count)) {
    // The elements start after the two revisions, the kind and the count.
    sql::Array a;
    // The count has already been held against the bytes present by leaf_array_size, so it can be
    // reserved as it is.
    a.reserve(count);
    LeafBytes b{in.data(), size};
    // Takes the three single-byte header fields one by one; the count is read again because its
    // width varies from one byte to nine.
    std::uint8_t skip;
    std::uint64_t n;
    (void)(b.byte(skip) && b.byte(skip) && b.byte(skip) && b.u64(n));
    // No shape is tested here: leaf_array_size has accepted these same bytes, so each leaf_at
    // succeeds again. The two loops have to go on using the same scan.
    for (std::uint64_t k = 0; k < count; ++k) {
      const Leaf l = leaf_at(b.p, b.left);
      build_leaf(l, a.emplace_back());
      b.p += l.size;
      b.left -= l.size;
    }
    out = Value(std::move(a));
    in.skip(size);
    return {};
  }
  if (flat_next(in)) return read_value_body_into(in, out);
  // There are two results in one: the outer one says whether the stack allowed the call, the inner
  // one is the outcome of the reading itself. An outer failure becomes the too-deep error.
  auto r = base::stack::deep([&] { return read_value_body_into(in, out); });
  if (!r) return std::unexpected(read_too_deep());
  return std::move(*r);
}

// Reads one value as read_value_into does, building only what has no
// reading of its own here: the common kinds are checked and dropped.
Written pass_value(Input& in);

// While set, what pass_value meets is watched for anything but data within
// `limit` levels of nesting.
struct PlainWatch {
  // `depth` is the current level and falls again as containers end, while `plain` only ever goes
  // from true to false, so one finding holds for the rest of the watch.
  std::uint32_t depth = 0;
  std::uint32_t limit = 0;
  bool plain = true;
};
// Null unless the read_fields overload with a depth is running on this thread; Nest and not_plain
// then do nothing. It points at a local of that call.
thread_local PlainWatch* t_plain = nullptr;

// One level deeper for the watch, while it lives.
struct Nest {
  // Going beyond the limit only clears the flag; it is not an error, and the passing goes on.
  Nest() {
    if (t_plain && ++t_plain->depth > t_plain->limit) t_plain->plain = false;
  }
  ~Nest() {
    if (t_plain) --t_plain->depth;
  }
  Nest(const Nest&) = delete;
  Nest& operator=(const Nest&) = delete;
};

void not_plain() {
  if (t_plain) t_plain->plain = false;
}

// A record id of a number or text key, as its codec reads it; false for
// any other, which the codec then reads.
bool pass_plain_thing(Input& in) {
  // As with read_plain_thing, a false leaves `in` partway through, and the caller goes back to the
  // start of the id.
  if (!read_revision_of(in, base::describe::revision_of<sql::Thing>(), "Thing") || !read_text(in)) return false;
  if (!read_revision_of(in, base::describe::revision_of<sql::Id>(), "Id")) return false;
  auto i = read_index(in);
  if (!i) return false;
  if (*i == 0) return read_zigzag(in).has_value();
  if (*i == 1) return read_text(in).has_value();
  return false;
}

// The counterpart of read_value_body_into that keeps nothing: the same revisions, index check and
// minimum sizes, so that `in` ends at the same byte. A kind changed in one switch needs the same
// change in the other.
Written pass_value_body(Input& in) {
  REV_TRY(r, read_revision_of(in, 2, "Value"));
  REV_TRY(i, read_index(in));
  if (i >= sql::kValueKindCount) return std::unexpected(VersionedError::discriminant(i, "Value", r));
  if (r == 1 && i == 20) {
    REV_TRY(v, read_old_range(in));
    (void)v;
    return {};
  }
  switch (static_cast<sql::ValueKind>(i)) {
    case sql::ValueKind::None:
    case sql::ValueKind::Null:
      return {};
    case sql::ValueKind::Number: {
      REV_TRY(n, Codec<sql::Number>::read(in));
      (void)n;
      return {};
    }
    case sql::ValueKind::Strand: {
      REV_TRY(sr, read_revision_of(in, 1, "Strand"));
      (void)sr;
      REV_TRY(s, read_text(in));
      (void)s;
      return {};
    }
    case sql::ValueKind::Array: {
      // Lives until the case returns, so the elements are passed one level deeper, and early error
      // returns also take the level back.
      const Nest nest;
      REV_TRY(ar, read_revision_of(in, 1, "Array"));
      (void)ar;
      REV_TRY(n, read_count(in, 2));
      for (std::uint64_t k = 0; k < n; ++k) REV_WRITE(pass_value(in));
      return {};
    }
    case sql::ValueKind::Object: {
      const Nest nest;
      REV_TRY(orv, read_revision_of(in, 1, "Object"));
      (void)orv;
      REV_TRY(n, read_count(in, 3));
      for (std::uint64_t k = 0; k < n; ++k) {
        REV_TRY(key, read_text(in));
        (void)key;
        REV_WRITE(pass_value(in));
      }
      return {};
    }
    case sql::ValueKind::Thing: {
      const Input at = in;
      if (pass_plain_thing(in)) return {};
      in = at;
      // Reached by record ids whose key is neither a number nor a text, and by damaged ones, which
      // then fail in the codec.
      not_plain();
      REV_TRY(v, read_kind_at(in, i, std::make_index_sequence<sql::kValueKindCount>{}));
      (void)v;
      return {};
    }
    default: {
      // These kinds have no passing form of their own and are built and dropped, but leave the
      // flag alone. Any other kind that lands here clears it, so a new kind counts as not plain
      // until it is listed.
      switch (static_cast<sql::ValueKind>(i)) {
        case sql::ValueKind::Bool: case sql::ValueKind::Duration: case sql::ValueKind::Datetime:
        case sql::ValueKind::Uuid: case sql::ValueKind::Bytes:
          break;
        default: not_plain();
      }
      REV_TRY(v, read_kind_at(in, i, std::make_index_sequence<sql::kValueKindCount>{}));
      (void)v;
      return {};
    }
  }
}

Written pass_value(Input& in) {
  if (const Leaf l = leaf_at(in); l.shape != Leaf::Shape::Other) {
    in.skip(l.size);
    return {};
  }
  std::uint64_t count = 0;
  if (const std::size_t size = leaf_array_size(in, count)) {
    // Nothing is nested while this lives; it is made so that the array still counts as a level
    // against the limit, as it does in pass_value_body.
    const Nest nest;
    in.skip(size);
    return {};
  }
  if (flat_next(in)) return pass_value_body(in);
  auto r = base::stack::deep([&] { return pass_value_body(in); });
  if (!r) return std::unexpected(read_too_deep());
  return std::move(*r);
}

}  // namespace

// Fills out[j] with the value stored under names[j], in one run over the object and without
// building the other fields. False means the bytes are not a readable object or the spans do not
// fit; slots filled before a failure keep what was read into them.
bool read_fields(std::span<const std::uint8_t> bytes, std::span<const std::string_view> names,
                 std::span<Value* const> out) {
  Input in(bytes);
  auto r = read_revision_of(in, 2, "Value");
  auto i = r ? read_index(in) : Read<std::uint32_t>(std::unexpected(r.error()));
  if (!i || *i != static_cast<std::uint32_t>(sql::ValueKind::Object)) return false;
  if (!read_revision_of(in, 1, "Object")) return false;
  auto n = read_count(in, 3);
  // `seen` has one bit per name, which is where the 64 comes from; beyond that the shift below
  // would be undefined.
  if (!n || names.size() > 64 || out.size() < names.size()) return false;
  std::uint64_t seen = 0;
  for (std::uint64_t k = 0; k < *n; ++k) {
    auto key = read_text(in);
    if (!key) return false;
    // A linear search that takes the first match, leaving j at names.size() when the key is not
    // wanted. If a name is listed twice, only its first slot is filled and the later one ends as
    // absent.
    std::size_t j = 0;
    while (j < names.size() && names[j] != *key) ++j;
    if (j < names.size()) {
      // A key stored twice is read twice into the same slot, so the later value stays, as in
      // read_object_into.
      if (!read_value_into(in, *out[j])) return false;
      seen |= std::uint64_t{1} << j;
    } else if (!pass_value(in)) {
      return false;
    }
  }
  // Clears slots whose key did not occur, since callers may pass in values left from an earlier
  // record. With three names and seen = 0b101, only slot 1 is reset.
  for (std::size_t j = 0; j < names.size(); ++j)
    if (!(seen >> j & 1) && !out[j]->is_none()) *out[j] = Value();
  return true;
}

// Does the same reading with a watch set for the fields that are passed over; wanted fields go
// through read_value_into, which does not consult it. With depth 2 an array directly in an unnamed
// field reaches level 2 and is within the limit, while an array inside that one reaches 3 and
// clears the flag. A depth of 0 starts out as not plain.
bool read_fields(std::span<const std::uint8_t> bytes, std::span<const std::string_view> names,
                 std::span<Value* const> out, std::uint32_t depth, bool& rest_plain) {
  // The record itself is the first level.
  PlainWatch watch{1, depth, depth >= 1};
  // Keeps whatever watch was set before and puts it back after the reading, because `watch` ends
  // with this call.
  PlainWatch* const outer = std::exchange(t_plain, &watch);
  const bool read = read_fields(bytes, names, out);
  t_plain = outer;
  rest_plain = watch.plain;
  return read;
}

// Arrays, objects and closure bodies write their inner values through here, so each level of
// nesting gets its own stack check.
Written Codec<Value>::write(Out& out, const Value& v) {
  auto w = base::stack::deep([&] { return write_value_body(out, v); });
  if (!w) return std::unexpected(write_too_deep());
  return std::move(*w);
}

// Reads into a local, so a failure returns only the error and the partly read value is dropped.
Read<Value> Codec<Value>::read(Input& in) {
  Value v;
  REV_WRITE(read_value_into(in, v));
  return v;
}

void Codec<sql::Number>::write(Out& out, const sql::Number& n) {
  write_revision(out, 1);
  // The variant index is the stored form: 0 whole number, 1 float, 2 decimal. leaf_at relies on 0
  // being the whole number.
  write_varint(out, n.v.index());
  switch (n.v.index()) {
    case 0: return write_zigzag(out, n.as_int());
    case 1: return write_f64(out, n.as_float());
    default: return write_decimal(out, n.as_decimal());
  }
}

Read<sql::Number> Codec<sql::Number>::read(Input& in) {
  REV_TRY(r, read_revision_of(in, 1, "Number"));
  REV_TRY(i, read_index(in));
  switch (i) {
    // rmap wraps a successful result in a Number and hands an error on unchanged.
    case 0: return rmap(read_zigzag(in), [](std::int64_t v) { return sql::Number(v); });
    case 1: return rmap(read_f64(in), [](double v) { return sql::Number(v); });
    case 2: return rmap(read_decimal(in), [](sql::Decimal v) { return sql::Number(v); });
    default: return std::unexpected(VersionedError::discriminant(i, "Number", r));
  }
}

void Codec<base::time::Duration>::write(Out& out, const base::time::Duration& d) {
  write_revision(out, 1);
  write_duration_form(out, d);
}
Read<base::time::Duration> Codec<base::time::Duration>::read(Input& in) {
  REV_TRY(r, read_revision_of(in, 1, "Duration"));
  (void)r;
  return read_duration_form(in);
}

void Codec<base::time::DateTime>::write(Out& out, const base::time::DateTime& d) {
  write_revision(out, 1);
  write_datetime_form(out, d);
}
Read<base::time::DateTime> Codec<base::time::DateTime>::read(Input& in) {
  REV_TRY(r, read_revision_of(in, 1, "Datetime"));
  (void)r;
  return read_datetime_form(in);
}

void Codec<base::uuid::Uuid>::write(Out& out, const base::uuid::Uuid& u) {
  write_revision(out, 1);
  write_raw_uuid(out, u);
}
Read<base::uuid::Uuid> Codec<base::uuid::Uuid>::read(Input& in) {
  REV_TRY(r, read_revision_of(in, 1, "Uuid"));
  (void)r;
  return read_raw_uuid(in);
}

// Revision, count, then the full encoding of each value. leaf_array_size, read_array_into and
// pass_value_body each parse this layout for themselves.
Written Codec<sql::Array>::write(Out& out, const sql::Array& a) {
  write_revision(out, 1);
  write_varint(out, a.size());
  for (const auto& v : a) REV_WRITE(Codec<Value>::write(out, v));
  return {};
}
Read<sql::Array> Codec<sql::Array>::read(Input& in) {
  REV_TRY(r, read_revision_of(in, 1, "Array"));
  (void)r;
  // A stored value takes at least two bytes.
  REV_TRY(n, read_count(in, 2));
  sql::Array a;
  a.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    REV_TRY(v, Codec<Value>::read(in));
    // Elements are appended only once read in full; the first failing one ends the reading and
    // discards the array.
    a.push_back(std::move(v));
  }
  return a;
}

Written Codec<sql::Object>::write(Out& out, const sql::Object& o) {
  write_revision(out, 1);
  write_varint(out, o.size());
  // Entries go out in the object's own iteration order, which the readers count on when they
  // insert with the end as hint.
  for (const auto& [k, v] : o) {
    write_string(out, k);
    REV_WRITE(Codec<Value>::write(out, v));
  }
  return {};
}
Read<sql::Object> Codec<sql::Object>::read(Input& in) {
  REV_TRY(r, read_revision_of(in, 1, "Object"));
  (void)r;
  REV_TRY(n, read_count(in, 3));
  sql::Object o;
  for (std::uint64_t i = 0; i < n; ++i) {
    REV_TRY(k, read_string(in));
    REV_TRY(v, Codec<Value>::read(in));
    // Stored keys come in order, so the end is where each goes.
    o.insert_or_assign(o.end(), std::move(k), std::move(v));
  }
  return o;
}

namespace {
void write_point(Out& out, const sql::Point& p) {
  write_f64(out, p.x);
  write_f64(out, p.y);
}
void write_line(Out& out, const sql::Line& l) {
  write_varint(out, l.points.size());
  for (const auto& p : l.points) write_point(out, p);
}
void write_polygon(Out& out, const sql::Polygon& p) {
  write_line(out, p.exterior);
  write_varint(out, p.interiors.size());
  for (const auto& l : p.interiors) write_line(out, l);
}
// x comes before y, as in write_point; the two floats make up the 16 bytes that read_line and the
// multi-point case give as the size of a point.
Read<sql::Point> read_point(Input& in) {
  REV_TRY(x, read_f64(in));
  REV_TRY(y, read_f64(in));
  return sql::Point{x, y};
}
Read<sql::Line> read_line(Input& in) {
  // Each point takes 16 bytes, so with 40 bytes left a count above 2 is refused before anything is
  // reserved.
  REV_TRY(n, read_count(in, 16));
  sql::Line l;
  l.points.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    REV_TRY(p, read_point(in));
    l.points.push_back(p);
  }
  return l;
}
Read<sql::Polygon> read_polygon(Input& in) {
  REV_TRY(ext, read_line(in));
  REV_TRY(n, read_count(in));
  sql::Polygon p{std::move(ext), {}};
  p.interiors.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    REV_TRY(l, read_line(in));
    p.interiors.push_back(std::move(l));
  }
  return p;
}
// Reads a count and that many elements with `one`. `min` is the smallest encoding of an element
// and bounds the count before the reserve: 1 for a line, which may be a bare count of zero, and 2
// for a polygon, which has at least two counts. A `min` set too high would refuse valid input.
template <class T, class F>
Read<std::vector<T>> read_many(Input& in, std::size_t min, F&& one) {
  REV_TRY(n, read_count(in, min));
  std::vector<T> v;
  v.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    REV_TRY(e, one(in));
    v.push_back(std::move(e));
  }
  return v;
}
Written write_geometry_body(Out& out, const sql::Geometry& g) {
  write_revision(out, 1);
  write_varint(out, g.v.index());
  return std::visit(
      [&](const auto& a) -> Written {
        using A = std::remove_cvref_t<decltype(a)>;
        if constexpr (std::is_same_v<A, sql::Point>) {
          write_point(out, a);
        } else if constexpr (std::is_same_v<A, sql::Line>) {
          write_line(out, a);
        } else if constexpr (std::is_same_v<A, sql::Polygon>) {
          write_polygon(out, a);
        } else if constexpr (std::is_same_v<A, sql::MultiPoint>) {
          write_varint(out, a.points.size());
          for (const auto& p : a.points) write_point(out, p);
        } else if constexpr (std::is_same_v<A, sql::MultiLine>) {
          write_varint(out, a.lines.size());
          for (const auto& l : a.lines) write_line(out, l);
        } else if constexpr (std::is_same_v<A, sql::MultiPolygon>) {
          write_varint(out, a.polygons.size());
          for (const auto& p : a.polygons) write_polygon(out, p);
        } else {
          write_varint(out, a.geometries.size());
          // Only collections can contain further geometries, so they go back through the codec and
          // its stack check; the other shapes have a fixed depth and are written directly.
          for (const auto& m : a.geometries) REV_WRITE(Codec<sql::Geometry>::write(out, m));
        }
        return {};
      },
      g.v);
}
Read<sql::Geometry> read_geometry_body(Input& in) {
  REV_TRY(r, read_revision_of(in, 1, "Geometry"));
  REV_TRY(i, read_index(in));
  // The numbers are the variant indexes written by write_geometry_body, so the cases must follow
  // the order of the alternatives in sql::Geometry.
  switch (i) {
    case 0: return rmap(read_point(in), [](sql::Point p) { return sql::Geometry(p); });
    case 1: return rmap(read_line(in), [](sql::Line l) { return sql::Geometry(std::move(l)); });
    case 2: return rmap(read_polygon(in), [](sql::Polygon p) { return sql::Geometry(std::move(p)); });
    case 3:
      return rmap(read_many<sql::Point>(in, 16, read_point), [](std::vector<sql::Point> v) {
        return sql::Geometry(sql::MultiPoint{std::move(v)});
      });
    case 4:
      return rmap(read_many<sql::Line>(in, 1, read_line), [](std::vector<sql::Line> v) {
        return sql::Geometry(sql::MultiLine{std::move(v)});
      });
    case 5:
      return rmap(read_many<sql::Polygon>(in, 2, read_polygon), [](std::vector<sql::Polygon> v) {
        return sql::Geometry(sql::MultiPolygon{std::move(v)});
      });
    case 6:
      // Passes the codec's own read, not read_geometry_body, so each nested collection is checked
      // against the stack.
      return rmap(read_many<sql::Geometry>(in, 2, Codec<sql::Geometry>::read), [](std::vector<sql::Geometry> v) {
        return sql::Geometry(sql::Collection{std::move(v)});
      });
    default: return std::unexpected(VersionedError::discriminant(i, "Geometry", r));
  }
}
}  // namespace

Written Codec<sql::Geometry>::write(Out& out, const sql::Geometry& g) {
  auto w = base::stack::deep([&] { return write_geometry_body(out, g); });
  if (!w) return std::unexpected(write_too_deep());
  return std::move(*w);
}
Read<sql::Geometry> Codec<sql::Geometry>::read(Input& in) {
  auto r = base::stack::deep([&] { return read_geometry_body(in); });
  if (!r) return too_deep();
  return std::move(*r);
}

void Codec<sql::Regex>::write(Out& out, const sql::Regex& r) {
  write_revision(out, 1);
  write_string(out, r.pattern);
}
Read<sql::Regex> Codec<sql::Regex>::read(Input& in) {
  REV_TRY(r, read_revision_of(in, 1, "Regex"));
  (void)r;
  REV_TRY(pattern, read_string(in));
  // Only the pattern text is stored, so it is parsed anew on each reading, and a pattern the
  // parser refuses makes the whole reading fail.
  auto re = sql::Regex::parse(pattern);
  if (!re) return std::unexpected(VersionedError::deserialize("invalid regex"));
  return std::move(*re);
}

void Codec<sql::Param>::write(Out& out, const sql::Param& p) {
  write_revision(out, 1);
  detail::write_ident(out, p.name);
}
Read<sql::Param> Codec<sql::Param>::read(Input& in) {
  REV_TRY(r, read_revision_of(in, 1, "Param"));
  (void)r;
  REV_TRY(name, detail::read_ident(in));
  return sql::Param{std::move(name)};
}

Written Codec<sql::Edges>::write(Out& out, const sql::Edges& e) {
  write_revision(out, 1);
  REV_WRITE(rev::write(out, e.dir));
  REV_WRITE(rev::write(out, e.from));
  // This second revision belongs to the table list, not to the edges; the reader checks it under
  // the name "Tables" just before reading `what`.
  write_revision(out, 1);
  return rev::write(out, e.what);
}
Read<sql::Edges> Codec<sql::Edges>::read(Input& in) {
  REV_TRY(r, read_revision_of(in, 1, "Edges"));
  (void)r;
  REV_TRY(dir, rev::read<sql::Dir>(in));
  REV_TRY(from, rev::read<sql::Thing>(in));
  REV_TRY(tr, read_revision_of(in, 1, "Tables"));
  (void)tr;
  REV_TRY(what, rev::read<sql::Tables>(in));
  return sql::Edges{dir, std::move(from), std::move(what)};
}

// The argument count, the name and kind of each argument, the return kind and then the body, which
// is an ordinary value and may itself hold closures.
Written Codec<sql::Closure>::write(Out& out, const sql::Closure& c) {
  write_revision(out, 1);
  write_varint(out, c.args.size());
  for (const auto& [name, kind] : c.args) {
    detail::write_ident(out, name);
    REV_WRITE(rev::write(out, kind));
  }
  REV_WRITE(rev::write(out, c.returns));
  return Codec<Value>::write(out, c.body);
}
Read<sql::Closure> Codec<sql::Closure>::read(Input& in) {
  REV_TRY(r, read_revision_of(in, 1, "Closure"));
  (void)r;
  // An argument is taken to need at least four bytes for its name and kind together, which bounds
  // the count before the reserve below.
  REV_TRY(n, read_count(in, 4));
  sql::Closure c;
  c.args.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    REV_TRY(name, detail::read_ident(in));
    REV_TRY(kind, rev::read<sql::Kind>(in));
    c.args.emplace_back(std::move(name), std::move(kind));
  }
  REV_TRY(returns, rev::read<std::optional<sql::Kind>>(in));
  REV_TRY(body, Codec<Value>::read(in));
  c.returns = std::move(returns);
  c.body = std::move(body);
  return c;
}

// Writes a record id with a number or text key in the layout read_plain_thing accepts, without the
// revision and kind that precede it inside a value. For any other key it returns false before
// writing anything, so the caller can fall back with `out` unchanged.
bool write_plain_thing(std::vector<std::uint8_t>& out, const sql::Thing& t) {
  const auto* n = std::get_if<std::int64_t>(&t.id.v);
  const auto* k = std::get_if<std::string>(&t.id.v);
  if (!n && !k) return false;
  write_revision(out, base::describe::revision_of<sql::Thing>());
  write_string(out, t.tb);
  write_revision(out, base::describe::revision_of<sql::Id>());
  if (n) {
    // The 0 here and the 1 below are not revisions but the index of the key's form, which the
    // readers take with read_index; the call serves to write a small number.
    write_revision(out, 0);
    write_zigzag(out, *n);
  } else {
    write_revision(out, 1);
    write_string(out, *k);
  }
  return true;
}

}  // namespace engine::rev
