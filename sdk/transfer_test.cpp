// ExportFile, ExportBytes and ImportFile sent through the router.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "sdk/sdk_test_env.h"

namespace sdk {
namespace {

using test::Client;
using test::reply_text;
using test::TempDir;

// A file that cannot be opened reads as an empty string, so a missing export shows up as a failed
// comparison.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Only the permission bits remain after the mask. A failed stat is reported and yields 0, since
// the struct starts zeroed.
unsigned mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// The tag alone decides the direction: ImportFile imports, and run_transfer exports for any other
// tag. Without a config the export takes the default one.
Result<engine::sql::Value> file_request(const Client& c, RequestTag tag, const std::string& path) {
  return c.router().execute_value(Request{request::File{tag, path, std::nullopt}});
}

// Dropping a Stream drops its receiver, which is how a test plays a reader that went away.
struct Stream {
  base::channel::Receiver<Result<std::vector<std::uint8_t>>> rx;
  Result<engine::sql::Value> reply;
};
// With room for one item, the export cannot run far ahead of the test. The reply comes once the
// task's thread is started, so NONE says nothing about how the export ends; that is learned from
// rx.
Stream export_bytes(const Client& c) {
  auto [tx, rx] = base::channel::bounded<Result<std::vector<std::uint8_t>>>(1);
  auto reply = c.router().execute_value(Request{request::ExportBytes{std::move(tx), std::nullopt}});
  return Stream{std::move(rx), std::move(reply)};
}

// Gives up silently after 500 rounds of 10 ms, about five seconds, so callers check the count
// afterwards. The count covers the whole process, not one client.
void wait_for_no_exports() {
  for (int i = 0; i < 500 && LocalEngine::running_exports() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST(RouterExport, FilesModesAndRoundTrip) {
  Client c;
  c.run("DEFINE TABLE a SCHEMALESS; CREATE a:1 SET x = 1; CREATE a:2 SET x = 'two'; CREATE b:1 SET y = [1, 2];"
        "DEFINE USER u ON DATABASE PASSWORD 'p'");
  TempDir dir;
  const std::string missing = dir / "no/such.mql";
  EXPECT_EQ(reply_text(file_request(c, RequestTag::ExportFile, missing)),
            "error: Failed to open `" + missing + "`: No such file or directory");

  // Under this umask a file created with 0666 would end up 0644, so reading back 0600 shows that
  // the export itself asked for the narrower mode.
  const std::string fresh = dir / "fresh.mql";
  ::umask(022);
  EXPECT_EQ(reply_text(file_request(c, RequestTag::ExportFile, fresh)), "NONE");
  EXPECT_EQ(mode_of(fresh), 0600u);
  const std::string text = read_file(fresh);
  EXPECT_NE(text.find("OPTION IMPORT"), std::string::npos) << text;

  // The old content is longer than the export, so a file that was not truncated would keep a tail
  // of x. The mode given to open applies only to a file it creates, hence 0640 has to survive.
  const std::string longer = dir / "longer.mql";
  std::ofstream(longer) << std::string(100'000, 'x');
  ::chmod(longer.c_str(), 0640);
  EXPECT_EQ(reply_text(file_request(c, RequestTag::ExportFile, longer)), "NONE");
  EXPECT_EQ(read_file(longer), text);
  EXPECT_EQ(mode_of(longer), 0640u);

  // The exported text has to rebuild the same records and definitions in a second client, not
  // merely import without an error.
  Client other;
  EXPECT_EQ(reply_text(file_request(other, RequestTag::ImportFile, fresh)), "NONE");
  for (const char* q : {"SELECT * FROM a", "SELECT * FROM b", "INFO FOR DB"}) EXPECT_EQ(other.run(q), c.run(q)) << q;
}

TEST(RouterExport, BytesStreamBesideOtherRequests) {
  Client c;
  // The range leaves out its end: $i runs from 1 to 499, which is why 499 records are expected
  // below.
  c.run("FOR $i IN 1..500 { CREATE t SET i = $i, pad = string::repeat('p', 100) }");
  Stream s = export_bytes(c);
  EXPECT_EQ(reply_text(s.reply), "NONE");
  // One chunk is taken and the rest left pending, so the query that follows runs while the export
  // is still under way.
  auto first = s.rx.recv();
  ASSERT_TRUE(first && *first);
  // The export waits for this reader; the router does not.
  EXPECT_EQ(c.run("SELECT count() FROM t GROUP ALL").at(0), "[{ count: 499 }]");
  std::string text(first->value().begin(), first->value().end());
  while (auto chunk = s.rx.recv()) {
    ASSERT_TRUE(*chunk) << chunk->error().message();
    text.append((*chunk)->begin(), (*chunk)->end());
  }
  std::size_t records = 0;
  // Stepping at past the start of each match lets the next find move on; without it the loop would
  // find the same match forever.
  for (std::size_t at = 0; (at = text.find("pad: '", at)) != std::string::npos; ++at) ++records;
  EXPECT_EQ(records, 499u);
  // The task releases its sender before it lowers the count, so the end of the stream can be seen
  // a moment before the count reaches zero.
  wait_for_no_exports();
  EXPECT_EQ(LocalEngine::running_exports(), 0);
}

TEST(RouterExport, BytesFailureIsTheLastItemAndAGoneReaderEndsTheTask) {
  Client unselected({}, false);
  // The request is accepted all the same; the failure can only arrive through the stream.
  Stream s = export_bytes(unselected);
  EXPECT_EQ(reply_text(s.reply), "NONE");
  std::vector<std::string> items;
  while (auto item = s.rx.recv()) items.push_back(*item ? "chunk" : "error: " + item->error().message());
  // Chunks may come ahead of the error, so only the last item is checked.
  ASSERT_FALSE(items.empty());
  EXPECT_TRUE(items.back().starts_with("error: ")) << items.back();

  Client c;
  c.run("FOR $i IN 1..2000 { CREATE t SET i = $i }");
  {
    // The receiver goes at the end of this block with the export unfinished. The task's next send
    // then fails, it drops its own receiver, and the export job ends instead of waiting for good.
    Stream gone = export_bytes(c);
    ASSERT_TRUE(gone.rx.recv());
  }
  wait_for_no_exports();
  EXPECT_EQ(LocalEngine::running_exports(), 0);
}

TEST(RouterImport, FilesAndStatementErrors) {
  Client c;
  TempDir dir;
  const std::string empty = dir / "empty.mql", failing = dir / "failing.mql", big = dir / "big.mql";
  std::ofstream(empty) << "";
  // The statement after the THROW still runs: the import goes through the whole text and then
  // reports the first failed response, so a:2 exists despite the error.
  std::ofstream(failing) << "CREATE a:1;\nTHROW 'boom';\nCREATE a:2;\n";
  {
    std::ofstream out(big);
    for (int i = 0; out.tellp() < (1 << 20); ++i) out << "CREATE big:" << i << " SET pad = '" << std::string(200, 'p') << "';\n";
  }
  EXPECT_EQ(reply_text(file_request(c, RequestTag::ImportFile, empty)), "NONE");
  EXPECT_EQ(reply_text(file_request(c, RequestTag::ImportFile, failing)), "error: An error occurred: boom");
  EXPECT_EQ(c.run("SELECT VALUE id FROM a").at(0), "[a:1, a:2]");
  const std::string missing = dir / "missing.mql";
  EXPECT_EQ(reply_text(file_request(c, RequestTag::ImportFile, missing)),
            "error: Failed to open `" + missing + "`: No such file or directory");

  // The counters belong to the process and are never reset, so the reads are judged by their
  // difference.
  const auto [reads_before, _] = LocalEngine::import_reads();
  EXPECT_EQ(reply_text(file_request(c, RequestTag::ImportFile, big)), "NONE");
  const auto [reads_after, largest] = LocalEngine::import_reads();
  // The file holds at least 1 MiB and a read returns at most 4096 bytes, so at least 256 reads are
  // needed. Reading the file in one piece would fail here and in the check of the largest read.
  EXPECT_GE(reads_after - reads_before, (1u << 20) / 4096);
  EXPECT_EQ(largest, 4096u);
  EXPECT_EQ(c.run("SELECT count() FROM big GROUP ALL").at(0).starts_with("[{ count: "), true);
}

}  // namespace
}  // namespace sdk
