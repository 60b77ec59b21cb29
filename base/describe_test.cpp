#include "base/describe.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/describe_debug.h"

namespace {

enum class Dir { In, Out, Both };
DESCRIBE_ENUM(Dir, ENUMERATOR(In, 0), ENUMERATOR(Out, 1), ENUMERATOR_AS("Both", Both, 2))

struct Limit {
  std::int64_t count = 0;
  bool delete_ = false;
  DESCRIBE(Limit, FIELD(count), FIELD_AS("delete", delete_).with_since(2))
};

struct Pair {
  std::string a;
  double b = 0;
  DESCRIBE_TUPLE(Pair, FIELD(a), FIELD(b))
};

struct All : base::describe::Unit {};

struct Part {
  std::variant<All, std::int64_t, Limit, Pair, std::vector<Dir>> v;
  DESCRIBE_VARIANTS(Part, v, VARIANT("All", 0), VARIANT("Index", 1), VARIANT("Limit", 2), VARIANT("Pair", 3),
                    VARIANT("Dirs", 5))
};

struct Hooked {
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
  base::describe::for_each_field(l, [&](std::string_view n, const auto&) { names += std::string(n) + ","; });
  EXPECT_EQ(names, "count,delete,");
  static_assert(base::describe::field_count<Limit>() == 2);
  std::uint16_t since = 0;
  base::describe::for_each_field_desc<Limit>([&](const auto& d) { since = d.since; });
  EXPECT_EQ(since, 2);
}

TEST(Describe, VariantStoredIndexes) {
  Part p{std::vector<Dir>{Dir::In}};
  EXPECT_EQ(base::describe::variant_desc(p).name, "Dirs");
  EXPECT_EQ(base::describe::variant_desc(p).index, 5u);
  EXPECT_EQ(base::describe::enumerator_desc(Dir::Both)->index, 2u);
}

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

TEST(DescribeDebug, OptionalsPointersAndHooks) {
  Outer o;
  o.hooked = std::make_unique<Hooked>();
  EXPECT_EQ(base::debug_text(o), "Outer { part: None, hooked: custom, parts: [] }");
  o.part = Part{All{}};
  o.parts.push_back(Part{std::int64_t{1}});
  EXPECT_EQ(base::debug_text(o), "Outer { part: Some(All), hooked: custom, parts: [Index(1)] }");
  EXPECT_EQ(base::debug_text(o, true),
            "Outer {\n    part: Some(\n        All,\n    ),\n    hooked: custom,\n    parts: [\n        Index(\n"
            "            1,\n        ),\n    ],\n}");
}

}  // namespace
