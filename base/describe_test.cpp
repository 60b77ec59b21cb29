/*
 * Checks the descriptions of fields, enumerators and alternatives at compile time and at run time,
 * and the diagnostic text built from them. The sample types are shared: Dir, Limit, Pair and All
 * sit inside Part, and Part inside Outer, so a changed name or index shows up in several expected
 * results. Evolved and Grown carry a revision history and show what a reader of older data gets.
 * The static_asserts in between hand small tables straight to the check functions, because a type
 * with a rejected description would not compile.
 */
#include "base/describe.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/describe_debug.h"

namespace {

enum class Dir { In, Out, Both };
DESCRIBE_ENUM(Dir, ENUMERATOR(In, 0), ENUMERATOR(Out, 1), ENUMERATOR_AS("Both", Both, 2))

struct Limit {
  std::int64_t count = 0;
  // The C++ keyword delete can't name a member, so FIELD_AS supplies the external name that the
  // texts show.
  bool delete_ = false;
  // The since(2) below needs a revision of at least 2 here; a field that starts after its type's
  // revision is rejected by check::field_revisions.
  DESCRIBE_REVISION(2)
  DESCRIBE(Limit, FIELD(count), FIELD_AS("delete", delete_).since(2))
};

struct Pair {
  std::string a;
  double b = 0;
  // A tuple description keeps the field names out of the debug text, which gives the values alone:
  // Pair("x\"", 1.0).
  DESCRIBE_TUPLE(Pair, FIELD(a), FIELD(b))
};

struct All : base::describe::Unit {};

struct Part {
  std::variant<All, std::int64_t, Limit, Pair, std::vector<Dir>> v;
  // Stored indexes are not positions: 4 is left out, so the vector at position 4 of the variant
  // has index 5. The entries must still follow the variant's own order, which check::variant_types
  // tests.
  DESCRIBE_VARIANTS(Part, v, ALTERNATIVE(All, 0), ALTERNATIVE_AS("Index", std::int64_t, 1), ALTERNATIVE(Limit, 2),
                    ALTERNATIVE(Pair, 3), ALTERNATIVE_AS("Dirs", std::vector<Dir>, 5))
};

struct Hooked {
  // The debug text comes from this member, so the type needs no DESCRIBE.
  void debug(base::DebugOut& o) const { o.write("custom"); }
};

struct Outer {
  std::optional<Part> part;
  std::unique_ptr<Hooked> hooked;
  std::vector<Part> parts;
  DESCRIBE(Outer, FIELD(part), FIELD(hooked), FIELD(parts))
};

TEST(Describe, FieldsInDeclaredOrderWithExternalNames) {
  Limit l{3, true};
  std::string names;
  base::describe::for_each_field(l, [&](const auto& d, const auto&) { names += std::string(d.name) + ","; });
  EXPECT_EQ(names, "count,delete,");
  static_assert(base::describe::field_count<Limit>() == 2);
  std::uint16_t since = 0;
  // The lambda overwrites since for each field, so what remains is the first revision of the last
  // one, delete.
  base::describe::for_each_field_desc<Limit>([&](const auto& d) { since = d.first; });
  EXPECT_EQ(since, 2);
}

TEST(Describe, VariantStoredIndexes) {
  Part p{std::vector<Dir>{Dir::In}};
  EXPECT_EQ(base::describe::variant_desc(p).name, "Dirs");
  EXPECT_EQ(base::describe::variant_desc(p).index, 5u);
  EXPECT_EQ(base::describe::enumerator_desc(Dir::Both)->index, 2u);
}

// Revision 1 stored {a, old}; revision 2 added b before old; revision 3
// replaced old (a count) by flag and added c with a stated default.
struct Evolved {
  std::int64_t a = 0;
  std::int64_t b = 0;
  bool flag = false;
  // The initializer and or_default differ on purpose: a new object has c == 0, while data of
  // revision 1 or 2, which lacks the field, reads as 7.
  std::int64_t c = 0;
  std::string secret;
  std::int64_t cache = 0;
  // Runs after the fields are set; run earlier, its result would be overwritten by the fallback
  // value of flag, which revisions 1 and 2 do not store.
  static void from_old(Evolved& e, std::int64_t&& old) { e.flag = old > 0; }
  DESCRIBE_REVISION(3)
  DESCRIBE(Evolved, FIELD(a), FIELD(b).since(2), FIELD_GONE("old", std::int64_t).until(3).convert(&from_old),
           FIELD(flag).since(3), FIELD(c).since(3).or_default([] { return std::int64_t{7}; }),
           FIELD(secret).redact(), FIELD(cache).skip())
};

// A reader of the integer fields as a stored-form reader would use the
// description: the fields of the revision in order, defaults for the others,
// then the conversions of gone fields.
Evolved read(std::uint16_t revision, std::vector<std::int64_t> in) {
  Evolved e;
  // Next unread value of `in`. It moves on only for fields the revision stored, so `in` must hold
  // exactly those integers, in declared order; strings and skipped fields take none.
  std::size_t at = 0;
  std::vector<std::function<void()>> after;
  base::describe::for_each_field_desc<Evolved>([&](const auto& d) {
    using D = std::remove_cvref_t<decltype(d)>;
    // A gone field has a type but no member to assign to, so its value is read in its place and
    // kept for the converter.
    if constexpr (D::gone) {
      if (d.in(revision)) {
        auto old = static_cast<typename D::Type>(in[at++]);
        after.push_back([&e, &d, old]() mutable { d.converter(e, std::move(old)); });
      }
    } else if constexpr (D::skipped || std::is_same_v<typename D::Type, std::string>) {
    } else if (d.in(revision)) {
      e.*(d.member) = static_cast<typename D::Type>(in[at++]);
    } else {
      e.*(d.member) = d.fallback_value();
    }
  });
  // For revision 2 and {4, 5, 2}: a = 4, b = 5, old = 2, flag falls back to false and c to 7; only
  // now does from_old turn flag to true, since 2 > 0.
  for (auto& f : after) f();
  return e;
}

TEST(Describe, RevisionsDefaultsAndConversions) {
  static_assert(base::describe::revision_of<Evolved>() == 3);
  // A type without DESCRIBE_REVISION counts as revision 1.
  static_assert(base::describe::revision_of<Pair>() == 1);
  struct Case {
    std::uint16_t revision;
    std::vector<std::int64_t> in;
    std::int64_t a, b;
    bool flag;
    std::int64_t c;
  };
  const Case cases[] = {
      {1, {4, 1}, 4, 0, true, 7},
      {1, {4, 0}, 4, 0, false, 7},
      {2, {4, 5, 2}, 4, 5, true, 7},
      {3, {4, 5, 1, 9}, 4, 5, true, 9},
  };
  for (const auto& c : cases) {
    Evolved e = read(c.revision, c.in);
    EXPECT_EQ(e.a, c.a) << c.revision;
    EXPECT_EQ(e.b, c.b) << c.revision;
    EXPECT_EQ(e.flag, c.flag) << c.revision;
    EXPECT_EQ(e.c, c.c) << c.revision;
  }
}

// Revision 1 had only A and C, so C was number 1 there and became number 2 when B was put before
// it.
struct Grown {
  struct A : base::describe::Unit {};
  struct B : base::describe::Unit {};
  struct C : base::describe::Unit {};
  std::variant<A, B, C> v;
  DESCRIBE_REVISION(2)
  DESCRIBE_VARIANTS(Grown, v, ALTERNATIVE(A, 0), ALTERNATIVE(B, 1).since(2), ALTERNATIVE(C, 2))
};

// variant_at takes a revision and a number counted among the alternatives of that revision, and
// gives the position in today's variant. The variant's size, 3, is the answer for a number the
// revision did not have.
TEST(Describe, VariantIndexesOfOlderRevisions) {
  using base::describe::variant_at;
  EXPECT_EQ(variant_at<Grown>(2, 0), 0u);
  EXPECT_EQ(variant_at<Grown>(2, 1), 1u);
  EXPECT_EQ(variant_at<Grown>(2, 2), 2u);
  EXPECT_EQ(variant_at<Grown>(2, 3), 3u);  // none
  EXPECT_EQ(variant_at<Grown>(1, 0), 0u);
  EXPECT_EQ(variant_at<Grown>(1, 1), 2u);  // C, before B was inserted
  EXPECT_EQ(variant_at<Grown>(1, 2), 3u);  // none
}

// The checks behind the static_asserts of the description macros.
namespace check = base::describe::check;
using base::describe::type_id;
using base::describe::VariantDesc;
// The type is left as {} where a check looks at names or indexes alone.
constexpr VariantDesc entry(std::string_view name, std::uint32_t index, std::string_view type) { return {name, index, type}; }
using V = std::variant<int, std::string, std::unique_ptr<double>>;
// A unique_ptr alternative may be listed by the type it holds, as here, or by its own type, as in
// the next assertion.
static_assert(check::variant_types(static_cast<V*>(nullptr),
                                   std::array{entry("I", 0, type_id<int>()), entry("S", 1, type_id<std::string>()),
                                              entry("D", 2, type_id<double>())}));
static_assert(check::variant_types(static_cast<V*>(nullptr),
                                   std::array{entry("I", 0, type_id<int>()), entry("S", 1, type_id<std::string>()),
                                              entry("D", 2, type_id<std::unique_ptr<double>>())}));
// Out of order, and a wrong type.
static_assert(!check::variant_types(static_cast<V*>(nullptr),
                                    std::array{entry("S", 1, type_id<std::string>()), entry("I", 0, type_id<int>()),
                                               entry("D", 2, type_id<double>())}));
// int and long are distinct types, even on platforms where they have the same size.
static_assert(!check::variant_types(static_cast<V*>(nullptr),
                                    std::array{entry("I", 0, type_id<long>()), entry("S", 1, type_id<std::string>()),
                                               entry("D", 2, type_id<double>())}));
static_assert(!check::variant_names(std::array{entry("A", 0, {}), entry("A", 1, {})}));
static_assert(!check::variant_indexes(std::array{entry("A", 0, {}), entry("B", 0, {})}));
// Names and indexes are checked apart: the repeated index 0 does not matter to variant_names.
static_assert(check::variant_names(std::array{entry("A", 0, {}), entry("B", 0, {})}));
// Each of these three tables repeats one thing only: the name, then the index, then the enumerator
// value.
static_assert(!check::enumerators(std::array{base::describe::EnumeratorDesc<Dir>{"In", Dir::In, 0},
                                             base::describe::EnumeratorDesc<Dir>{"In", Dir::Out, 1}}));
static_assert(!check::enumerators(std::array{base::describe::EnumeratorDesc<Dir>{"In", Dir::In, 0},
                                             base::describe::EnumeratorDesc<Dir>{"Out", Dir::Out, 0}}));
static_assert(!check::enumerators(std::array{base::describe::EnumeratorDesc<Dir>{"In", Dir::In, 0},
                                             base::describe::EnumeratorDesc<Dir>{"Out", Dir::In, 1}}));
using check::FieldInfo;
// The numbers are the first revision and the one at which the field ends, with 0 for no end; the
// flag marks a gone field.
static_assert(check::field_names({{"x", 1, 0, false}, {"y", 1, 0, false}}));
static_assert(!check::field_names({{"x", 1, 0, false}, {"x", 1, 0, false}}));
// One name may return once the field that held it is gone.
static_assert(check::field_names({{"x", 1, 2, true}, {"x", 2, 0, false}}));
// The old x lasts until 3 and the new one starts at 2, so revision 2 would have two fields of that
// name.
static_assert(!check::field_names({{"x", 1, 3, true}, {"x", 2, 0, false}}));
static_assert(check::field_revisions({{"x", 1, 0, false}, {"y", 2, 0, false}}, 2));
static_assert(!check::field_revisions({{"x", 1, 0, false}, {"y", 3, 0, false}}, 2));
// From 2 until 2 covers no revision at all.
static_assert(!check::field_revisions({{"x", 2, 2, false}}, 2));
// A gone field has to state the revision at which it ended.
static_assert(!check::field_revisions({{"z", 1, 0, true}}, 2));

// The pretty form puts each item on its own line, indented by four spaces per level and followed
// by a comma; an empty list stays "[]" in both forms.
TEST(DescribeDebug, EveryShape) {
  struct Case {
    Part p;
    std::string compact, pretty;
  };
  const Case cases[] = {
      {{All{}}, "All", "All"},
      {{std::int64_t{-4}}, "Index(-4)", "Index(\n    -4,\n)"},
      {{Limit{1, false}}, "Limit { count: 1, delete: false }", "Limit {\n    count: 1,\n    delete: false,\n}"},
      {{Pair{"x\"", 1.0}}, "Pair(\"x\\\"\", 1.0)", "Pair(\n    \"x\\\"\",\n    1.0,\n)"},
      {{std::vector<Dir>{Dir::In, Dir::Both}}, "Dirs([In, Both])", "Dirs(\n    [\n        In,\n        Both,\n    ],\n)"},
      {{std::vector<Dir>{}}, "Dirs([])", "Dirs(\n    [],\n)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::debug_text(c.p), c.compact);
    EXPECT_EQ(base::debug_text(c.p, true), c.pretty);
  }
}

TEST(DescribeDebug, RedactedAndSkippedFields) {
  Evolved e;
  e.secret = "hunter2";
  e.cache = 99;
  // The redacted field keeps its name and loses its value, while the skipped cache does not appear
  // even by name.
  EXPECT_EQ(base::debug_text(e), "Evolved { a: 0, b: 0, flag: false, c: 0, secret: [REDACTED] }");
}

TEST(DescribeDebug, OptionalsPointersAndHooks) {
  Outer o;
  o.hooked = std::make_unique<Hooked>();
  // A filled pointer adds nothing to the text of what it holds, whereas an optional shows as None
  // or Some(...).
  EXPECT_EQ(base::debug_text(o), "Outer { part: None, hooked: custom, parts: [] }");
  o.part = Part{All{}};
  o.parts.push_back(Part{std::int64_t{1}});
  EXPECT_EQ(base::debug_text(o), "Outer { part: Some(All), hooked: custom, parts: [Index(1)] }");
  EXPECT_EQ(base::debug_text(o, true),
            "Outer {\n    part: Some(\n        All,\n    ),\n    hooked: custom,\n    parts: [\n        Index(\n"
            "            1,\n        ),\n    ],\n}");
}

}  // namespace
