/*
 * Tests the content tree from writing to reading back: values and application types are turned
 * into nodes, the nodes are read again, and the results are compared by value, by printed text or
 * by exact error message. Two random generators with fixed seeds feed the round-trip tests, while
 * hand-built trees cover depth limits, records and record ids. A replaced global operator new
 * counts bytes on the current thread, which lets one test show that strings are moved and not
 * copied. Other cases run the notation parser on a small stack and pass record ids to queries in a
 * fixture engine.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <optional>
#include <random>
#include <string>

#include "engine/ds/ds_test_env.h"
#include "engine/syn/expr.h"
#include "engine/syn/json.h"
#include "sdk/content/notation.h"
#include "sdk/content/value.h"
#include "sdk/content/walk.h"
#include "sdk/json/json.h"

// Bytes allocated on this thread while counting.
namespace {
// Thread-local, so allocations made by other threads do not disturb a measurement. The counter
// adds up requested sizes and is not reduced on delete, so it shows the total asked for and not
// the peak in use.
thread_local bool counting = false;
thread_local std::size_t counted_bytes = 0;
}  // namespace
void* operator new(std::size_t n) {
  if (counting) counted_bytes += n;
  // malloc(0) may return null, which would look like a failure here, while operator new has to
  // return a real pointer even for zero bytes. One byte is therefore requested instead.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Memory now comes from malloc, so both the plain and the sized delete must hand it to free; the
// compiler may pick either form.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace sdk::content {

// A value whose writer fails on demand.
struct Probe {
  int n;
};
// Lets write() handle a Probe. The value 3 yields an error and other values an i64 node, so a list
// can be made to fail at a chosen position.
template <>
struct Hook<Probe> {
  static Result<Content> write(const Probe& p, bool) {
    if (p.n == 3) return std::unexpected(engine::err::Serialization("probe failed"));
    return Content::i64(p.n);
  }
};

namespace {

namespace sql = engine::sql;
using sql::Value;

std::string text_of(const Error& e) { return e.message(); }

// The third of four elements fails. The result must be that element's own error, with the nodes
// already made for 1 and 2 not handed out as a shorter list.
TEST(ContentWrite, AFailingElementEndsTheListWithItsErrorAndNoNode) {
  std::vector<Probe> list{{1}, {2}, {3}, {4}};
  auto w = write(list, false);
  ASSERT_FALSE(w);
  EXPECT_EQ(text_of(w.error()), "Serialization error: probe failed");
}

// Lists of lists, as deep as the input goes.
struct Tree {
  // A Tree is nothing but a list of Trees, so a nested sequence of any depth matches its shape and
  // depth is the only thing left to refuse.
  std::vector<Tree> kids;
  DESCRIBE_TUPLE(Tree, FIELD(kids))
};

// Covers three paths: writing a very deep engine value, reading a very deep node as an engine
// value, and reading a deep node as an application type. The million-level trees must also be
// destroyed without using up the stack, which Content does through its worklist.
TEST(ContentDeep, AMillionLevelsWriteOrEndInTheDepthErrorAndReadStopsAt1024) {
  Value v = sql::Array{};
  for (int i = 0; i < 1'000'000; ++i) {
    sql::Array a;
    a.push_back(std::move(v));
    v = Value(std::move(a));
  }
  auto w = serialize_content(v, false);
  // Either outcome passes: the writer may finish, with an enum node at the root, or stop with the
  // depth error. What must not happen is a crash or some other error.
  if (!w) EXPECT_TRUE(w.error().is(engine::err::Kind::ComputationDepthExceeded)) << text_of(w.error());
  else EXPECT_EQ(w->kind, Kind::Enum);

  Content deep = Content::seq({});
  for (int i = 0; i < 1'000'000; ++i) {
    // Content cannot be copied and the elements of an initializer list are const, so a one-element
    // vector has to be filled with push_back and a move.
    std::vector<Content> one;
    one.push_back(std::move(deep));
    deep = Content::seq(std::move(one));
  }
  auto r = from_content(std::move(deep));
  ASSERT_FALSE(r);
  EXPECT_EQ(text_of(r.error()), "Serialization error: nesting exceeds 1024 levels");

  Content deep2 = Content::seq({});
  // 2000 levels are well past the limit of 1024, so this needs no million-level tree to reach the
  // same error through the typed reader.
  for (int i = 0; i < 2000; ++i) {
    std::vector<Content> one;
    one.push_back(std::move(deep2));
    deep2 = Content::seq(std::move(one));
  }
  auto app = read<Tree>(std::move(deep2), Settings{false, true});
  ASSERT_FALSE(app);
  EXPECT_EQ(text_of(app.error()), "Serialization error: nesting exceeds 1024 levels");
}

// The found-text notation nested to the reader's depth reads on a thread
// whose stack holds far fewer levels; one level more is refused.
TEST(ContentNotation, NestedToItsDepthItReadsOnASmallStackAndDeeperIsRefused) {
  struct Case {
    int levels;
    bool reads;
  };
  // The two cases sit on either side of the limit: 4096 brackets are accepted and 4097 are
  // refused.
  for (const Case c : {Case{4096, true}, Case{4097, false}}) {
    SCOPED_TRACE(c.levels);
    // Static, because the thread function must convert to a plain function pointer and so cannot
    // capture. The lambda can still name static locals.
    static std::string text;
    static std::optional<base::Result<Content>> read;
    text = std::string(c.levels, '[') + "()" + std::string(c.levels, ']');
    // Clears the result of the previous case, so the later check that read is set proves that this
    // thread filled it.
    read.reset();
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 256u << 10 is 262144 bytes. Spread over 4096 levels that is 64 bytes each, far too little
    // for ordinary recursion with one or more frames per level.
    pthread_attr_setstacksize(&attr, 256u << 10);
    pthread_t th;
    const auto run = [](void*) -> void* {
      read.emplace(parse_notation(text));
      return nullptr;
    };
    ASSERT_EQ(pthread_create(&th, &attr, run, nullptr), 0);
    pthread_attr_destroy(&attr);
    // The main thread looks at read only after the join, which makes the result visible to it
    // without a lock.
    pthread_join(th, nullptr);
    ASSERT_TRUE(read);
    if (!c.reads) {
      ASSERT_FALSE(*read);
      EXPECT_TRUE(read->error().starts_with("nesting too deep")) << read->error();
      continue;
    }
    ASSERT_TRUE(*read) << read->error();
    // The first star opens the optional and the second the result inside it. The loop below then
    // follows single-child sequences down to the unit node written as () and counts the steps.
    const Content* at = &**read;
    int levels = 0;
    for (; at->kind == Kind::Seq && at->items.size() == 1; at = &at->items[0]) ++levels;
    EXPECT_EQ(levels, c.levels);
    EXPECT_EQ(at->kind, Kind::Unit);
  }
}

// Converts an array of 1000 strings of 1000 characters to a node and back. Such strings are too
// long for the in-object buffer, so a copy would show up as a heap request of at least 1000 bytes.
TEST(ContentMove, OwnedStringsMoveBothWays) {
  constexpr std::size_t kLen = 1000, kCount = 1000;
  sql::Array a;
  for (std::size_t i = 0; i < kCount; ++i) a.push_back(Value(std::string(kLen, static_cast<char>('a' + i % 26))));
  Value v(std::move(a));
  // Switched on only after the input is built, since the strings alone request a megabyte that is
  // not part of the conversion.
  counting = true;
  counted_bytes = 0;
  auto c = into_content(std::move(v));
  // The count is saved and reset between the two directions, so each gets its own limit of 250000
  // bytes, or 250 per string. That leaves room for the nodes and arrays but not for the texts.
  const std::size_t into_bytes = counted_bytes;
  counted_bytes = 0;
  auto back = from_content(std::move(*c));
  const std::size_t from_bytes = counted_bytes;
  counting = false;
  ASSERT_TRUE(back);
  ASSERT_EQ(back->as_array().size(), kCount);
  // Index 5 was filled with 'a' + 5, which is f, so this also shows that order and content
  // survived the moves.
  EXPECT_EQ(back->as_array()[5].as_strand(), std::string(kLen, 'f'));
  // One copy of the texts alone would take kLen * kCount bytes.
  EXPECT_LT(into_bytes, kLen * kCount / 4);
  EXPECT_LT(from_bytes, kLen * kCount / 4);
}

// Values of the kinds the application binds.
Value generate(std::mt19937_64& rng, int depth) {
  // Returns a number from 0 to n - 1, so n must be positive.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto text = [&] {
    std::string s;
    // Picks single bytes from the nine in the literal. The two bytes of the accented letter can
    // therefore appear apart or swapped, and the round trip has to keep strings byte for byte even
    // when they are not valid UTF-8.
    for (int i = pick(6); i > 0; --i) s.push_back(static_cast<char>("ab c\"\\\n\xc3\xa9"[pick(9)]));
    return s;
  };
  auto id = [&](int d) -> sql::Id {
    // Array and object ids are offered only while depth remains, and their elements use d - 1, so
    // the recursion between id and generate ends.
    switch (pick(d > 0 ? 6 : 4)) {
      case 0: return sql::Id(static_cast<std::int64_t>(rng()));
      case 1: return sql::Id(text());
      case 2: {
        base::uuid::Bytes16 b{};
        for (auto& x : b) x = static_cast<std::uint8_t>(rng());
        return sql::Id(base::uuid::Uuid(b));
      }
      case 3: return sql::Id(sql::Gen::Ulid);
      case 4: {
        sql::Array a;
        for (int i = pick(3); i > 0; --i) a.push_back(generate(rng, d - 1));
        return sql::Id(std::move(a));
      }
      default: {
        sql::Object o;
        for (int i = pick(3); i > 0; --i) o.insert_or_assign(text(), generate(rng, d - 1));
        return sql::Id(std::move(o));
      }
    }
  };
  // With no depth left only cases 0 to 8 can be drawn, which leaves out arrays and objects.
  switch (pick(depth > 0 ? 11 : 9)) {
    case 0: return Value(sql::None{});
    case 1: return Value(sql::Null{});
    case 2: return Value(pick(2) == 0);
    case 3: return Value(static_cast<std::int64_t>(rng()));
    // Dividing an integer by 7 gives a finite double, usually with a long fraction. NaN cannot
    // arise, and with it the equality check after the round trip could not be relied on.
    case 4: return Value(static_cast<double>(static_cast<std::int64_t>(rng())) / 7.0);
    // The fraction is one or two digits and may end in zero: 12 and 50 give 12.50, so a scale that
    // is not minimal is tried as well.
    case 5: return Value(*sql::Decimal::parse(std::to_string(pick(100000)) + "." + std::to_string(pick(100))));
    case 6: return Value(text());
    case 7: return Value(sql::Thing{text(), id(depth)});
    case 8: {
      // The start lies in 0 to 9 and the excluded end in 10 to 19, so the range is never empty or
      // reversed.
      sql::Id beg(static_cast<std::int64_t>(pick(10))), end(static_cast<std::int64_t>(pick(10) + 10));
      auto r = sql::IdRange::try_from_bounds(sql::Bound<sql::Id>::included(beg), sql::Bound<sql::Id>::excluded(end));
      return Value(sql::Thing{"t", sql::Id(std::move(*r))});
    }
    case 9: {
      sql::Array a;
      for (int i = pick(4); i > 0; --i) a.push_back(generate(rng, depth - 1));
      return Value(std::move(a));
    }
    default: {
      sql::Object o;
      // A repeated key replaces the earlier value, so the object may end up with fewer entries
      // than were drawn.
      for (int i = pick(4); i > 0; --i) o.insert_or_assign(text(), generate(rng, depth - 1));
      return Value(std::move(o));
    }
  }
}

TEST(ContentRoundTrip, GeneratedValuesComeBackEqual) {
  // The fixed seed makes a rerun of the same build produce the same values, so a failure can be
  // reproduced.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 2000; ++i) {
    Value v = generate(rng, 3);
    auto w = serialize_content(v, false);
    ASSERT_TRUE(w);
    auto back = from_content(std::move(*w));
    ASSERT_TRUE(back) << v.to_string() << ": " << text_of(back.error());
    EXPECT_EQ(back->to_string(), v.to_string());
    EXPECT_TRUE(*back == v) << v.to_string();
  }
}

json::Json generate_json(std::mt19937_64& rng, int depth) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  switch (pick(depth > 0 ? 8 : 6)) {
    case 0: return json::Json(nullptr);
    case 1: return json::Json(pick(2) == 0);
    // The shift keeps the number within 0 to 2^63 - 1, so that it fits a signed 64-bit integer and
    // can be multiplied by -1 without overflow.
    case 2: return json::Json(static_cast<std::int64_t>(rng() >> 1) * (pick(2) ? 1 : -1));
    // Sixty-fourths are exact in binary, so no rounding enters when the number is made: 16 gives
    // 0.25 + 0.5 = 0.75.
    case 3: return json::Json(static_cast<double>(pick(1000000)) / 64.0 + 0.5);
    // At most four bytes are kept, so the cut falls before the two-byte character and never splits
    // it.
    case 4: return json::Json(std::string("t\"\\\n\xc3\xa9").substr(0, static_cast<std::size_t>(pick(5))));
    case 5: return json::Json(static_cast<std::int64_t>(pick(100)));
    case 6: {
      json::Array a;
      for (int i = pick(4); i > 0; --i) a.push_back(generate_json(rng, depth - 1));
      return json::Json(std::move(a));
    }
    default: {
      json::Object o;
      for (int i = pick(4); i > 0; --i) o.set(std::string(1, static_cast<char>('a' + pick(5))), generate_json(rng, depth - 1));
      return json::Json(std::move(o));
    }
  }
}

// NULL where the JSON text has null; the tree binds null as NONE.
Value nulls_as_none(Value v) {
  // Applied to the parsed side only, to bring it to the form the bound tree has: [null, 1] becomes
  // an array of NONE and 1. Arrays and objects are rewritten in place, element by element.
  if (v.is_null()) return Value(sql::None{});
  if (v.is_array())
    for (auto& e : v.as_array()) e = nulls_as_none(std::move(e));
  if (v.is_object())
    for (auto& [k, e] : v.as_object()) e = nulls_as_none(std::move(e));
  return v;
}

// Sends one generated tree along two paths, through JSON text and the engine's parser, and through
// write and from_content. After the null adjustment both must print the same.
TEST(ContentJson, AGeneratedTreeBindsAsItsTextParses) {
  std::mt19937_64 rng(11);
  for (int i = 0; i < 2000; ++i) {
    json::Json j = generate_json(rng, 3);
    const std::string text = json::to_text(j);
    auto parsed = engine::syn::json(text);
    ASSERT_TRUE(parsed) << text;
    auto w = write(j, false);
    ASSERT_TRUE(w);
    auto bound = from_content(std::move(*w));
    ASSERT_TRUE(bound) << text << ": " << text_of(bound.error());
    EXPECT_EQ(bound->to_string(), nulls_as_none(std::move(*parsed)).to_string()) << text;
  }
}

TEST(ContentThing, ARecordIdBoundAsAVariableSelectsItsRecord) {
  engine::ds::fixture::Engine e;
  ASSERT_EQ(e.run("CREATE snippet:abc SET title = 't'"), (engine::ds::fixture::Lines{"[{ id: snippet:abc, title: 't' }]"}));
  std::vector<Field> fields;
  fields.emplace_back("tb", Content::string("snippet"));
  // The id is itself an enum node, given here by type name, variant index and variant name, with
  // the string as its newtype payload.
  fields.emplace_back("id", Content::newtype_variant("Id", 1, "String", Content::string("abc")));
  // The struct's name is the marker that tells the reader to build a record id; the same test
  // below spells such a name out in notation text.
  auto id = from_content(Content::fields_struct(kStructMarkers[kThingM], std::move(fields)));
  ASSERT_TRUE(id) << text_of(id.error());
  EXPECT_EQ(id->to_string(), "snippet:abc");
  engine::ctx::Variables vars;
  vars.emplace("id", std::move(*id));
  EXPECT_EQ(e.run("SELECT * FROM $id", nullptr, &vars), (engine::ds::fixture::Lines{"[{ id: snippet:abc, title: 't' }]"}));

  // A range inside a range's bound reads as a form; the query ends in an
  // error or no rows.
  auto node = parse_notation(
      "$zodadazor::private::sql::Thing { tb: \"snippet\", id: Id::Range#6(IdRange { beg: Bound::Included#1("
      "Id::Range#6(IdRange { beg: Bound::Unbounded#0, end: Bound::Unbounded#0 })), end: Bound::Unbounded#0 }) }");
  ASSERT_TRUE(node) << node.error();
  auto nested = from_content(std::move(*node));
  ASSERT_TRUE(nested) << text_of(nested.error());
  engine::ctx::Variables vars2;
  vars2.emplace("id", std::move(*nested));
  auto lines = e.run("SELECT * FROM $id", nullptr, &vars2);
  // Checked with ASSERT because the next line indexes the first entry.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0] == "[]" || lines[0].starts_with("error: ") || lines[0].starts_with("failed: ")) << lines[0];
}

struct Note {
  std::optional<sql::Thing> id;
  std::string title;
  std::vector<sql::Thing> links;
  std::optional<std::string> language;
  double score = 0;
  DESCRIBE(Note, FIELD(id), FIELD(title), FIELD(links), FIELD(language), FIELD(score))
};

// Reads engine values into application types and pins down which conversions are accepted. The
// integer 3 may fill a double, NONE leaves an optional empty, and a whole number in range fits an
// unsigned field, while -1 does not.
TEST(ContentFromValue, RecordsReadFromResultsWithCoercion) {
  auto v = engine::syn::value("{ id: note:1, title: 'x', links: [a:1, b:two], language: NONE, score: 3 }");
  ASSERT_TRUE(v);
  auto n = from_value<Note>(std::move(*v));
  ASSERT_TRUE(n) << text_of(n.error());
  EXPECT_EQ(n->id->to_string(), "note:1");
  ASSERT_EQ(n->links.size(), 2u);
  EXPECT_EQ(n->links[1].to_string(), "b:two");
  EXPECT_FALSE(n->language);
  EXPECT_EQ(n->score, 3.0);

  // The input also lacks id and language, yet the error names title: optional fields may be
  // absent, and the required one is reported.
  auto missing = from_value<Note>(*engine::syn::value("{ links: [], score: 1 }"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(text_of(missing.error()), "Serialization error: missing field `title`");

  // NONE and NULL read as absent; a decimal keeps its scale as text.
  EXPECT_FALSE(*from_value<std::optional<std::string>>(Value(sql::Null{})));
  EXPECT_EQ(*from_value<std::string>(*engine::syn::value("1.50dec")), "1.50");
  EXPECT_EQ(*from_value<std::string>(*engine::syn::value("-0.05dec")), "-0.05");
  EXPECT_EQ(*from_value<std::uint32_t>(Value(7)), 7u);
  auto neg = from_value<std::uint32_t>(Value(-1));
  ASSERT_FALSE(neg);
  // The found part is the node's printed text, so the value carries its kind suffix.
  EXPECT_EQ(text_of(neg.error()), "Serialization error: failed to deserialize; expected a 32-bit unsigned integer, found -1i64");
  // A number with a fraction is refused for an integer target and not cut down to 2.
  EXPECT_FALSE(from_value<std::int64_t>(Value(2.5)));
  EXPECT_EQ(*from_value<double>(Value(3)), 3.0);
  EXPECT_EQ(*from_value<std::string>(*engine::syn::value("d'2024-05-06T07:08:09.1234Z'")),
            "2024-05-06T07:08:09.123400Z");
  EXPECT_EQ(*from_value<std::vector<std::string>>(*engine::syn::value("['a', 'b']")),
            (std::vector<std::string>{"a", "b"}));
}

}  // namespace

// Shaped like the application's settings record: read by the generic record
// reader from a map or from a struct node of any name.
namespace settings_record {
struct Settings {
  std::string theme;
  std::vector<std::string> folders;
  DESCRIBE(Settings, FIELD(theme), FIELD(folders))
};
}  // namespace settings_record

namespace {

TEST(ContentSettingsRecord, AStructNodeReadsAsTheMapWhateverItsNameAndASequenceFails) {
  using settings_record::Settings;
  // Builds a new set on each call, because fields cannot be copied and each node below consumes
  // its own.
  auto fields = [] {
    std::vector<Field> f;
    f.emplace_back("theme", Content::string("dark"));
    f.emplace_back("folders", Content::seq([] {
                     std::vector<Content> v;
                     v.push_back(Content::string("a"));
                     return v;
                   }()));
    return f;
  };
  std::vector<Entry> entries;
  // Turns the same fields into map entries. The key view must be converted explicitly, since a
  // string node owns its text.
  for (auto& [k, v] : fields()) entries.emplace_back(Content::string(std::string(k)), std::move(v));
  std::vector<Content> nodes;
  nodes.push_back(Content::map(std::move(entries)));
  nodes.push_back(Content::fields_struct("Settings", fields()));
  nodes.push_back(Content::fields_struct("Preferences", fields()));
  for (auto& node : nodes) {
    // The options type is written with its namespace because the using-declaration above makes the
    // plain name mean the record.
    auto r = read<Settings>(std::move(node), content::Settings{false, true});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->theme, "dark");
    EXPECT_EQ(r->folders, std::vector<std::string>{"a"});
  }
  std::vector<Content> items;
  items.push_back(Content::string("dark"));
  // A sequence is refused even though its first element would suit the first field: the record is
  // matched by field name, not by position.
  auto r = read<Settings>(Content::seq(std::move(items)), content::Settings{false, true});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "Serialization error: failed to deserialize; expected an object-like struct named Settings, found [\"dark\"]");
}

}  // namespace
}  // namespace sdk::content
