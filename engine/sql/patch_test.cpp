/*
 * Checks patching and pointer reading from texts: a table of successful patches, a table of
 * failures, and pointers compared with the paths they should give. The failure tests also compare
 * the target afterwards, since a patch must apply completely or not at all. The last test runs a
 * Python script as an independent reference and compares reading and writing of pointers with its
 * output.
 */
#include <cstdio>
#include <cstdlib>

#include "engine/sql/value_ops_test.h"
#include "engine/syn/json.h"

namespace engine::sql::value_ops {
namespace {

using testing::P;
using testing::T;
using testing::V;

// Each row parses a fresh target, so rows do not affect one another. The result is compared as
// text, so key order and spacing count: an emptied object is expected with two spaces between its
// braces.
TEST(ValueOpsPatch, Table) {
  struct Case {
    const char* target;
    const char* ops;
    const char* want;
  };
  const Case cases[] = {
      {"{ a: 1 }", "[]", "{ a: 1 }"},
      {"{ tags: [1] }", "[{ op: 'add', path: '/tags/-', value: 2 }]", "{ tags: [1, 2] }"},
      {"{ tags: [1] }", "[{ op: 'add', path: '/tags/0', value: 2 }]", "{ tags: [2, 1] }"},
      {"{ tags: [1] }", "[{ op: 'add', path: '/tags/9', value: 2 }]", "{ tags: [1, 2] }"},
      {"{ tags: [1] }", "[{ op: 'add', path: '/tags/-1', value: 2 }]", "{ tags: [1, 2] }"},
      {"{ tags: [1] }", "[{ op: 'add', path: '/tags', value: [3, 4] }]", "{ tags: [1, 3, 4] }"},
      {"{ tags: [1] }", "[{ op: 'add', path: '/tags', value: 3 }]", "{ tags: [1, 3] }"},
      {"{ n: 1 }", "[{ op: 'add', path: '/n', value: 2 }]", "{ n: 2 }"},
      {"[1]", "[{ op: 'add', path: '/-', value: 2 }]", "[1, 2]"},
      {"{ a: {} }", "[{ op: 'add', path: '/a/0', value: 1 }]", "{ a: { \"0\": 1 } }"},
      {"{ a: {} }", "[{ op: 'add', path: '/a/-', value: 1 }]", "{ a: { \"-\": 1 } }"},
      {"{ a: [1, 2, 3] }", "[{ op: 'remove', path: '/a/3' }]", "{ a: [1, 2, 3] }"},
      {"{ a: [1, 2, 3] }", "[{ op: 'remove', path: '/a/1' }]", "{ a: [1, 3] }"},
      {"{ a: 1.0 }", "[{ op: 'test', path: '/a', value: 1 }, { op: 'replace', path: '/a', value: 3 }]", "{ a: 3 }"},
      {"{ a: 1 }", "[{ op: 'copy', from: '/missing', path: '/b' }]", "{ a: 1, b: NONE }"},
      {"{ a: { x: 1 } }", "[{ op: 'copy', from: '/a', path: '/b' }]", "{ a: { x: 1 }, b: { x: 1 } }"},
      {"{ a: { x: 1 } }", "[{ op: 'move', from: '/a/x', path: '/b' }]", "{ a: {  }, b: 1 }"},
      {"{ a: 1 }", "[{ op: 'replace', path: '/', value: 2 }]", "{ \"\": 2, a: 1 }"},
      {"{ a: 1 }", "[{ op: 'replace', path: '', value: 2 }]", "2"},
      {"{ 'a/b': 1, 'c~d': 2 }", "[{ op: 'remove', path: '/a~1b' }, { op: 'replace', path: '/c~0d', value: 3 }]",
       "{ \"c~d\": 3 }"},
      {"{ '~1': 1 }", "[{ op: 'remove', path: '/~01' }]", "{  }"},
      // Texts that are no pointer keep the dotted form.
      {"{ a: [{ b: 1 }] }", "[{ op: 'replace', path: 'a.0.b', value: 2 }]", "{ a: [{ b: 2 }] }"},
      {"{ '01': 1 }", "[{ op: 'remove', path: '/01' }]", "{  }"},
      {"{ s: 'abc' }", "[{ op: 'change', path: '/s', value: '@@ -1,3 +1,3 @@\n ab\n-c\n+d\n' }]", "{ s: 'abd' }"},
      {"{ s: 'abc' }", "[{ op: 'change', path: '/s', value: 5 }]", "{ s: 'abc' }"},
      {"{ s: 5 }", "[{ op: 'change', path: '/s', value: '@@ -1,3 +1,3 @@\n ab\n-c\n+d\n' }]", "{ s: 5 }"},
      {"'abc'", "[{ op: 'change', path: '', value: '@@ -1,3 +1,3 @@\n ab\n-c\n+d\n' }]", "'abd'"},
      {"{ a: 1 }", "[{ op: 'remove', path: '/a', value: 9, extra: true }]", "{  }"},
  };
  for (const Case& c : cases) {
    Value v = V(c.target);
    auto r = patch(v, V(c.ops));
    // A patch that fails unexpectedly ends the whole test here, since the text comparison below
    // would say nothing useful; a wrong result only marks its row and lets the others run.
    ASSERT_TRUE(r) << c.ops << ": " << r.error().message();
    EXPECT_EQ(T(v), c.want) << c.target << " " << c.ops;
  }
}

// Every failure names its cause and leaves the target as it was, even when
// operations before the failing one were fine.
TEST(ValueOpsPatch, FailuresLeaveTheTarget) {
  // The rows fail at two stages. The unknown 'Add' is found while the list is read, before the
  // "remove" ahead of it runs. The text 'hello' fails only when applied, after the "replace" of x
  // has already changed the working copy. In the last row, %C3 stands for a lone lead byte, which
  // is not complete UTF-8.
  const std::pair<const char*, const char*> cases[] = {
      {"{ op: 'add', path: '/a', value: 1 }", "Operations must be an array"},
      {"[5]", "Operation must be an object"},
      {"[{ path: '/a' }]", "'op' key missing"},
      {"[{ op: 'add' }]", "'path' key missing"},
      {"[{ op: 'remove', path: '/x' }, { op: 'Add', path: '/a', value: 1 }]", "unknown op 'Add'"},
      {"[{ op: 1, path: '/a' }]", "unknown op '1'"},
      {"[{ op: 'replace', path: '/a' }]", "'value' key missing"},
      {"[{ op: 'move', path: '/a' }]", "'from' key missing"},
      {"[{ op: 'replace', path: '/x', value: 1 }, { op: 'change', path: '/s', value: 'hello' }]", "InvalidInput"},
      {"[{ op: 'change', path: '/s', value: '@@ -1,3 +1,3 @@\n-%C3\n' }]", "InvalidInput"},
  };
  for (const auto& [ops, message] : cases) {
    Value v = V("{ x: 0, s: 'abc' }");
    auto r = patch(v, V(ops));
    ASSERT_FALSE(r) << ops;
    EXPECT_EQ(r.error().message(), std::string("The JSON Patch contains invalid operations. ") + message) << ops;
    EXPECT_EQ(T(v), "{ s: 'abc', x: 0 }") << ops;
  }
  // Kept out of the table because a failed "test" has a message without the common prefix. The
  // "replace" before it succeeds, so a leaked partial result would show up as a key b.
  Value v = V("{ a: 2 }");
  auto r = patch(v, V("[{ op: 'replace', path: '/b', value: 1 }, { op: 'test', path: '/a', value: 1 }]"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Given test operation failed for JSON Patch. Expected `1`, but got `2` instead.");
  EXPECT_EQ(T(v), "{ a: 2 }");
}

// A "change" whose hunk no longer fits its string fails: the patch would
// otherwise report success and change nothing.
TEST(ValueOpsPatch, ChangeThatDoesNotApplyFails) {
  // The hunk keeps "ab" and turns "c" into "d", as from "abc" to "abd". This string has no such
  // place, so the hunk parses but cannot be placed.
  Value v = V("{ s: 'something else entirely' }");
  const Value before = v;
  auto r = patch(v, V("[{ op: 'change', path: '/s', value: '@@ -1,3 +1,3 @@\n ab\n-c\n+d\n' }]"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "The JSON Patch contains invalid operations. PatchNotApplied");
  EXPECT_EQ(T(v), T(before));
}

TEST(ValueOpsPointer, ReadBack) {
  // The empty text is the whole document, while "/" is one field with an empty name. A dot
  // separates only when there is no leading slash: "a.0.b" has three parts, "/a.b" has one.
  const std::pair<const char*, Idiom> cases[] = {
      {"", Idiom()},
      {"/", Idiom({Part{Part::Field{""}}})},
      {"//0", Idiom({Part{Part::Field{""}}, Part{Part::Index{Number(0)}}})},
      {"/a/0/b", P("a[0].b")},
      {"a.0.b", P("a[0].b")},
      {"/-1", Idiom({Part{Part::Index{Number(-1)}}})},
      {"/+1", Idiom({Part{Part::Field{"+1"}}})},
      {"/a~1b~0", Idiom({Part{Part::Field{"a/b~"}}})},
      {"/~2", Idiom({Part{Part::Field{"~2"}}})},
      {"/a.b", Idiom({Part{Part::Field{"a.b"}}})},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_TRUE(from_path(Value(text)) == want) << text << " read " << to_string(from_path(Value(text)));
  }
}


// Turns each pair of hex digits into one byte, so "7b7d" becomes "{}". An odd last digit is
// dropped, and a pair that does not start with a hex number makes std::stoi throw.
std::string unhex(std::string_view h) {
  std::string s;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) s += char(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
  return s;
}

// Python escapes the pointers and resolves them in the documents as the
// pointer standard says; reading them back must find the same values, and
// writing the path again must give the same text.
TEST(ValueOpsPointer, AgreesWithPython) {
  // Without the variable the script is looked up from the current directory, so the test then
  // depends on where it is started.
  const char* root = std::getenv("PINEBOX_SOURCE_DIR");
  const std::string cmd =
      "/usr/bin/python3 " + std::string(root ? root : ".") + "/engine/sql/tools/pointer_oracle.py 20261215 500";
  FILE* f = popen(cmd.c_str(), "r");
  ASSERT_NE(f, nullptr) << "python3 is needed for this test";
  std::vector<std::string> lines;
  // One line has to fit in 65535 characters. A longer one would arrive as two entries and be
  // caught by the count check below.
  char buf[1 << 16];
  while (std::fgets(buf, sizeof buf, f)) {
    std::string l(buf);
    if (!l.empty() && l.back() == '\n') l.pop_back();
    lines.push_back(unhex(l));
  }
  // popen starts a shell and can succeed even if the command cannot run; a missing interpreter or
  // a failing script shows up here as a nonzero status.
  ASSERT_EQ(pclose(f), 0) << cmd;
  // Lines come in threes, so 1500 make 500 cases. The exact count also keeps the i + 1 and i + 2
  // accesses below in range.
  ASSERT_EQ(lines.size(), 1500u);
  // Each group is the document, the pointer, and the value that Python found there.
  for (std::size_t i = 0; i < lines.size(); i += 3) {
    auto doc = syn::json(lines[i]);
    auto found = syn::json(lines[i + 2]);
    ASSERT_TRUE(doc && found) << lines[i];
    const Idiom path = from_path(Value(lines[i + 1]));
    EXPECT_TRUE(pick(*doc, path.parts).eq(*found)) << lines[i] << " at " << lines[i + 1];
    // Comparing the text again catches what the lookup may not, such as an escape that is read
    // correctly but written back differently.
    EXPECT_EQ(to_path(path), lines[i + 1]);
  }
}

}  // namespace
}  // namespace engine::sql::value_ops
