/*
 * Checks the path and scheme rules of the endpoint code through tables of input and expected text.
 * The home folder tests change the process environment, so they hold Env guards that put it back
 * when the scope ends.
 */
#include "sdk/endpoint.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace sdk {
namespace {

// Folds both outcomes into one string, so that a single table can expect either; the "dir " prefix
// keeps a directory from being mistaken for a message.
std::string dir_or_message(std::string_view path) {
  auto d = store_directory(path);
  return d ? "dir " + *d : d.error().message();
}

TEST(StorePath, RulesInOrder) {
  const std::string unable = "There was a problem with the underlying datastore: Unable to load the specified datastore";
  auto refused = [](std::string_view engine) {
    return "There was a problem with the underlying datastore: Cannot connect to the `" + std::string(engine) +
           "` storage engine as it is not enabled in this build of ZodadazOR";
  };
  struct Case {
    std::string path, want;
  };
  // The pairs show where a rule stops: "memory" is refused by name while "memory:" is unknown, and
  // "marqueekv" needs no colon while "marqueecs" does.
  const Case cases[] = {
      {"rocksdb:///a/b", "dir /a/b"},
      {"rocksdb://rocksdb:///a/b", "dir /a/b"},
      {"rocksdb:/a/b", "dir /a/b"},
      {"rocksdb:rocksdb://name", "dir //name"},
      {"file:///a/b", "dir /a/b"},
      {"file:file:x", "dir x"},
      {"memory", refused("memory")},
      {"mem://", unable},
      {"memory:", unable},
      {"abc", unable},
      {"fdb", unable},
      {"", unable},
      {"marqueekv+versioned://", refused("marqueekv")},
      {"marqueekv", refused("marqueekv")},
      {"marqueecs://x", refused("marqueecs")},
      {"marqueecs", unable},
      {"indxdb:x", refused("indxdb")},
      {"tikv://h:1", refused("tikv")},
      {"fdb:", refused("foundationdb")},
      {"http://h", unable},
  };
  for (const auto& c : cases) EXPECT_EQ(dir_or_message(c.path), c.want) << c.path;
}

TEST(EndpointKind, FromTheSchemeExactly) {
  EXPECT_EQ(EndpointKind::from("rocksdb").tag, EndpointKind::RocksDb);
  EXPECT_EQ(EndpointKind::from("marqueekv+versioned").tag, EndpointKind::MarqueeKvVersioned);
  // is_remote compares the tag with Wss, so this relies on the four remote tags coming first in
  // the enum.
  EXPECT_TRUE(EndpointKind::from("wss").is_remote());
  EXPECT_FALSE(EndpointKind::from("file").is_remote());
  // Differs from a known scheme in case only, which is enough to make it Unsupported with its
  // spelling kept.
  auto other = EndpointKind::from("RocksDB");
  EXPECT_EQ(other.tag, EndpointKind::Unsupported);
  EXPECT_EQ(other.scheme, "RocksDB");
  EXPECT_FALSE(other.is_remote());
  EXPECT_EQ(Endpoint::parse("nothing").error().message(), "Invalid URL: nothing");
  EXPECT_EQ(Endpoint::parse("rocksdb:///x")->kind().tag, EndpointKind::RocksDb);
}

// Sets a variable for the life of the object, or removes it when v is null. The destructor
// restores the earlier value, or unsets the variable if there was none.
struct Env {
  std::string name;
  std::optional<std::string> saved;
  Env(std::string n, const char* v) : name(std::move(n)) {
    // Copied into a string at once, because the pointer from getenv may not survive the setenv
    // that follows.
    if (const char* old = std::getenv(name.c_str())) saved = old;
    if (v) ::setenv(name.c_str(), v, 1);
    else ::unsetenv(name.c_str());
  }
  ~Env() {
    if (saved) ::setenv(name.c_str(), saved->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
};

TEST(StorePathEndpoint, CleanedLexicallyWithTheHomeFolder) {
  Env home("HOME", "/h");
  Env homepath("HOMEPATH", "C:");
  struct Case {
    std::string path, want;
  };
  // In the last case \xff and \xfe each become a U+FFFD, while the cut-off sequence \xe2\x82
  // becomes a single one.
  const Case cases[] = {
      {"~/a/../b", "rocksdb:///h/b"},
      {"/a/./b//c", "rocksdb:///a/b/c"},
      {"/..", "rocksdb:///"},
      {"/../a", "rocksdb:///a"},
      {"../x", "rocksdb://../x"},
      {"a/../../x", "rocksdb://../x"},
      {"a/b/", "rocksdb://a/b"},
      {"", "rocksdb://."},
      {"./.", "rocksdb://."},
      {"~\\x", "rocksdb://C:\\x"},
      {"a~/b", "rocksdb://a~/b"},
      {std::string("/d\xff\xfe/e\xe2\x82"), "rocksdb:///d\xef\xbf\xbd\xef\xbf\xbd/e\xef\xbf\xbd"},
  };
  for (const auto& c : cases) EXPECT_EQ(rocksdb_endpoint(c.path), c.want) << c.path;
}

TEST(StorePathEndpoint, AHomeThatIsUnsetOrNoTextIsTheCurrentFolder) {
  {
    // The inner block ends this guard before the next one starts, so the second guard saves the
    // real HOME and not the unset one.
    Env home("HOME", nullptr);
    EXPECT_EQ(rocksdb_endpoint("~/db"), "rocksdb://db");
  }
  // The byte \xff makes the value invalid UTF-8, so the whole of it is dropped, "/x" included.
  Env home("HOME", "/x\xff");
  EXPECT_EQ(rocksdb_endpoint("~/db"), "rocksdb://db");
}

}  // namespace
}  // namespace sdk
