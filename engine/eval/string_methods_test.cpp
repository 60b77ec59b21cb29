// The string bodies as a query reaches them: function and method forms,
// the arguments evaluated first.
#include <gtest/gtest.h>

#include "engine/eval/eval_test_util.h"

namespace engine::eval {
namespace {

// Expected texts are in the form Env::show prints, so string results keep their quotes and errors
// start with \"error: \".
TEST(StringMethods, ReachTheSameBodies) {
  struct Case {
    const char* in;
    const char* want;
  };
  // The repeat case sits just past the limit: 2 bytes times 524289 is 1048578, two more than
  // 1048576. slice(1, -1) drops the first and last character. The semver pair differs only in
  // build metadata, \"01\" against \"1\", and still compares as 1, not 0.
  const Case cases[] = {
      {"'hello'.slice(1, -1)", "'ell'"},
      {"string::slice('hello', 1, -1)", "'ell'"},
      {"'ab'.repeat(524289)",
       "error: Incorrect arguments for function string::repeat(). Output must not exceed 1048576 bytes."},
      {"\"<a href='x'>\".html_encode()", "'&lt;a&#32;href&#61;&apos;x&apos;&gt;'"},
      {"'MARTHA'.similarity_jaro_winkler('MARHTA')", "0.9611111111111111f"},
      {"'abc'.distance_hamming('ab')",
       "error: Incorrect arguments for function string::distance::hamming(). Strings must be of equal length."},
      {"'1.0.0+01'.semver_compare('1.0.0+1')", "1"},
      {"'1.2.3'.semver_inc_minor()", "'1.3.0'"},
      {"'Hello World!'.slug()", "'hello-world'"},
      {"'user@example.com'.is_email()", "true"},
      {"'::ffff:1.2.3.4'.is_ipv6()", "true"},
      {"'person:one'.is_record('person')", "true"},
      {"'hello world'.similarity_smithwaterman('hw') == 'hello world'.similarity_fuzzy('hw')", "true"},
      {"string::similarity::jaro('MARTHA', 'MARHTA') > 0.69", "true"},
      {"parse::url::port('http://a.b:8080/')", "8080"},
      {"parse::email::host('user@[127.0.0.1]')", "'127.0.0.1'"},
  };
  // One Env serves all cases; each failure names its input text.
  eval::testing::Env env;
  for (const Case& c : cases) EXPECT_EQ(env.show(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace engine::eval
