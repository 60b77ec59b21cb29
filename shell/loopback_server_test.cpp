// The loopback host's admission and framing, driven over socket pairs: what
// each head gets, how many answers a connection gives before its close, which
// connections give up their slot to a newer one, and the spans of Range
// answers.
#include "shell/loopback_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "shell/slots.h"

namespace shell {
namespace {

constexpr std::string_view kHost = "127.0.0.1:4242";
constexpr std::string_view kToken = "f00d";
// As many connections as the host has slots.
constexpr int kSlots = shell::kConnections;

// Its admission and its threads are its own: a caller can neither replace
// them nor reach the server beneath.
template <class S>
concept sets_admission = requires(S& s) { s.set_pre_routing_handler(httplib::Server::HandlerWithResponse{}); };
template <class S>
concept sets_tasks = requires(S& s) { s.new_task_queue = nullptr; };
template <class S>
concept sets_body_cap = requires(S& s) { s.set_payload_max_length(1); };
static_assert(sets_admission<httplib::Server> && sets_tasks<httplib::Server> && sets_body_cap<httplib::Server>);
static_assert(!sets_admission<LoopbackServer> && !sets_tasks<LoopbackServer> && !sets_body_cap<LoopbackServer>);
static_assert(!std::is_convertible_v<LoopbackServer&, httplib::Server&>);

// A reply of many blocks: runs of small ones (a listing's rows), empty
// ones, and some past what one write gathers, in letters only.
app::ReplyText blocks_reply() {
  app::ReplyText t;
  const std::size_t sizes[] = {0, 1, 700, 3, 15000, 16384, 70000, 2, 0, 1500, 65536, 40000, 9};
  for (int round = 0; round < 60; ++round)
    for (std::size_t i = 0; i < std::size(sizes); ++i)
      t.adopt(std::string(sizes[(i + round) % std::size(sizes)], static_cast<char>('a' + (round + i) % 26)));
  t.append("end");
  return t;
}

// Letters only, so that no span of it looks like a status line.
std::string content() {
  std::string c;
  for (int i = 0; i < 100; ++i) c.push_back(static_cast<char>('a' + i * 7 % 26));
  return c;
}

const std::vector<unsigned char>& stored() {
  static const std::vector<unsigned char> bytes = [] {
    const std::string c = content();
    return std::vector<unsigned char>(c.begin(), c.end());
  }();
  return bytes;
}

// Commands named "held" run until the test lets them go.
struct HeldCommands {
  std::mutex mu;
  std::condition_variable cv;
  int running = 0;
  bool go = false;
  void run() {
    std::unique_lock lock(mu);
    ++running;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(30), [this] { return go; });
    --running;
  }
  // Waits until `n` run; false when they did not within the time.
  bool wait_running(int n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(30), [&] { return running == n; });
  }
  void hold() {
    const std::lock_guard lock(mu);
    go = false;
  }
  void let_go() {
    const std::lock_guard lock(mu);
    go = true;
    cv.notify_all();
  }
};
HeldCommands& held() {
  static HeldCommands h;
  return h;
}

LoopbackServer& host() {
  static LoopbackServer* s = [] {
    auto* s = new LoopbackServer;
    s->admit_as({std::string(kHost), std::string(kToken)});
    // Bound, though nothing is accepted there: the library writes no body
    // of a provider for a server that has no socket, as for one stopping.
    EXPECT_GT(s->bind_to_any_port("127.0.0.1"), 0);
    s->Get(".*", [](const httplib::Request& req, httplib::Response& res) {
      if (req.path == "/stored") LoopbackServer::send_stored(res, stored(), "text/plain", "br");
      else if (req.path == "/copied") LoopbackServer::send(res, content(), "text/plain");
      else if (req.path == "/") res.set_content("<p>page</p>", "text/html");
      else res.status = 404;
    });
    s->Post(R"(/ipc/(.+))", [](const httplib::Request& req, std::string body) {
      if (req.matches[1] == "throw") throw std::runtime_error("sentinel-in-the-code");
      if (req.matches[1] == "blocks") return CommandReply{200, blocks_reply()};
      if (req.matches[1] == "held") held().run();
      return CommandReply{200, "\"done:" + body + "\""};
    });
    return s;
  }();
  return *s;
}

struct Answer {
  int status = 0;
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
};

// Every response on the stream, each body as long as its Content-Length
// (none for a HEAD, which these tests do not send).
std::vector<Answer> answers(std::string_view stream) {
  std::vector<Answer> out;
  while (!stream.empty()) {
    const std::size_t end = stream.find("\r\n\r\n");
    if (!stream.starts_with("HTTP/1.1 ") || end == std::string_view::npos) {
      ADD_FAILURE() << "not a response: " << stream;
      break;
    }
    Answer a;
    a.status = std::stoi(std::string(stream.substr(9, 3)));
    std::string_view head = stream.substr(0, end + 2);
    head.remove_prefix(head.find("\r\n") + 2);
    while (!head.empty()) {
      const std::string_view line = head.substr(0, head.find("\r\n"));
      head.remove_prefix(line.size() + 2);
      std::string name(line.substr(0, line.find(':')));
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string_view value = line.substr(std::min(line.size(), line.find(':') + 1));
      while (value.starts_with(' ')) value.remove_prefix(1);
      a.headers.emplace(name, std::string(value));
    }
    stream.remove_prefix(end + 4);
    const std::string length = a.header("content-length");
    const std::size_t n = std::min<std::size_t>(length.empty() ? 0 : std::stoull(length), stream.size());
    a.body = std::string(stream.substr(0, n));
    stream.remove_prefix(n);
    out.push_back(std::move(a));
  }
  return out;
}

// Sends `input` on a connection of its own, then ends the sending side, and
// reads what comes back until the host closes.
std::string exchange(std::string_view input) {
  int ends[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  std::thread served([&] { host().serve_socket(ends[0]); });
  std::string got;
  std::size_t sent = 0;
  while (sent < input.size()) {
    const ssize_t n = ::send(ends[1], input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // closed by the host: what follows is not read
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(ends[1], SHUT_WR);
  char buf[65536];
  for (ssize_t n; (n = ::recv(ends[1], buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  served.join();
  ::close(ends[1]);
  return got;
}

std::vector<int> statuses(const std::vector<Answer>& got) {
  std::vector<int> s;
  for (const Answer& a : got) s.push_back(a.status);
  return s;
}

const std::string kPage = "GET / HTTP/1.1\r\nHost: " + std::string(kHost) + "\r\n\r\n";

std::string command(std::string_view name, std::string_view extra, std::string_view body) {
  return "POST /ipc/" + std::string(name) + " HTTP/1.1\r\nHost: " + std::string(kHost) +
         "\r\nX-Pinebox-Token: " + std::string(kToken) + "\r\n" + std::string(extra) +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// Each header the host sets; none names the code behind it.
const std::set<std::string> kHeaders = {"content-type",   "content-length",          "connection",
                                        "keep-alive",     "content-security-policy", "x-content-type-options",
                                        "referrer-policy", "cache-control",          "content-encoding",
                                        "content-range",  "accept-ranges",          "allow"};

TEST(LoopbackServer, EachRefusalIsTheOnlyAnswerItsConnectionGives) {
  const std::string host(kHost);
  const std::string multipart = "--b\r\nContent-Disposition: form-data; name=\"q\"\r\n\r\nfib\r\n--b--\r\n";
  struct Case {
    const char* name;
    std::string head;
    int status;
    // Sent after it in the same write, and never read as a request of its own.
    std::string then = kPage;
  } cases[] = {
      {"a foreign Host", "GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n", 403},
      {"HTTP/1.0 without a Host", "GET / HTTP/1.0\r\n\r\n", 403},
      {"a command's length without the token",
       "POST /ipc/get_os HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 2\r\n\r\n{}", 403},
      {"a target past the limit", "GET /" + std::string(9 << 10, 'a') + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n", 414},
      {"a head ended by bare line feeds, then the end of the input", "GET / HTTP/1.1\r\n\n\n", 400, ""},
      {"a request line ended by a bare line feed", "GET / HTTP/1.1\nHost: " + host + "\n\n", 400},
      // The reader skips a header line ended by a bare line feed: the Host
      // is not read, and the empty CR LF line after it ends the head.
      {"a Host line ended by a bare line feed", "GET / HTTP/1.1\r\nHost: " + host + "\n\r\n", 403},
      {"a multipart page request with no boundary",
       "POST / HTTP/1.1\r\nContent-Type:multipart/form-data\r\nHost: " + host + "\r\n\r\n\n", 415},
      {"a multipart command", command("search", "Content-Type: multipart/form-data; boundary=b\r\n", multipart), 415},
      {"a form command", command("search", "Content-Type: Application/X-WWW-Form-Urlencoded\r\n", "query=fib"), 415},
      {"a second Content-Type naming a form",
       command("search", "Content-Type: application/json\r\nContent-Type:  multipart/mixed\r\n", "{}"), 415},
      {"a page request by POST with no length", "POST / HTTP/1.1\r\nHost: " + host + "\r\n\r\n", 405},
      {"a method routed nowhere", "TRACE / HTTP/1.1\r\nHost: " + host + "\r\n\r\n", 405},
      {"a command by PATCH", "PATCH /ipc/get_os HTTP/1.1\r\nHost: " + host + "\r\n\r\n", 405},
      {"a handler that throws", command("throw", "", "{}"), 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Answer> got = answers(exchange(c.head + c.then));
    ASSERT_EQ(statuses(got), std::vector<int>{c.status});
    EXPECT_EQ(got[0].header("connection"), "close");
    for (const auto& [name, value] : got[0].headers) {
      EXPECT_TRUE(kHeaders.contains(name)) << name << ": " << value;
      EXPECT_EQ(value.find("sentinel"), std::string::npos) << name << ": " << value;
    }
    EXPECT_EQ(got[0].body.find("sentinel"), std::string::npos) << got[0].body;
    // A method not allowed names those that are.
    const std::string allowed = c.head.find(" /ipc/") != std::string::npos ? "POST" : "GET, HEAD";
    EXPECT_EQ(got[0].header("allow"), c.status == 405 ? allowed : "");
  }
}

TEST(LoopbackServer, PipelinedRequestsAreAnsweredInTurnUntilARefusal) {
  const std::string foreign = "GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n";
  struct Case {
    const char* name;
    std::string input;
    std::vector<int> statuses;
  } cases[] = {
      {"pages", kPage + kPage + kPage, {200, 200, 200}},
      {"commands and a page", command("a", "", "{}") + command("b", "", "[1]") + kPage, {200, 200, 200}},
      {"a command path without a name goes on", command("", "", "{}") + kPage, {404, 200}},
      {"a missing page goes on", "GET /none HTTP/1.1\r\nHost: " + std::string(kHost) + "\r\n\r\n" + kPage, {404, 200}},
      {"a refusal after two good ones", kPage + command("a", "", "{}") + foreign + kPage, {200, 200, 403}},
      {"a multipart command after a good one",
       command("a", "", "{}") + command("b", "Content-Type: multipart/form-data; boundary=b\r\n", "--b--\r\n") + kPage,
       {200, 415}},
      {"a throwing command after a page", kPage + command("throw", "", "{}") + kPage, {200, 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Answer> got = answers(exchange(c.input));
    EXPECT_EQ(statuses(got), c.statuses);
  }
  // A command's body reaches its handler whole.
  const std::vector<Answer> got = answers(exchange(command("a", "", "[1,2]") + kPage));
  ASSERT_EQ(statuses(got), (std::vector<int>{200, 200}));
  EXPECT_EQ(got[0].body, "\"done:[1,2]\"");
}

TEST(LoopbackServer, ARangeIsAnsweredWithinItsContent) {
  const std::string c = content();
  struct Case {
    const char* range;
    int status;
    std::size_t from, to;  // the span answered, inclusive
  } cases[] = {
      {"bytes=0-4", 206, 0, 4},       {"bytes=95-200", 206, 95, 99},    {"bytes=99-", 206, 99, 99},
      {"bytes=-5", 206, 95, 99},      {"bytes=-500", 206, 0, 99},       {"bytes=0-99999999999", 206, 0, 99},
      {"bytes=100-", 416, 0, 0},      {"bytes=150-160", 416, 0, 0},     {"bytes=-0", 416, 0, 0},
      {"bytes=0-1,3-4", 200, 0, 99},  {"bytes=0-1,500-600", 200, 0, 99},
      {"BYTES=0-4", 206, 0, 4},       {"bytes=0-4,", 206, 0, 4},       {"bytes=, 95-", 206, 95, 99},
      {"bytes=-9223372036854775807", 206, 0, 99},
      // None that can be read as one range of bytes: the whole, 200.
      {"bytes=5-2", 200, 0, 99},      {"bytes=a-b", 200, 0, 99},       {"bytes=", 200, 0, 99},
      {"bytes= 0-9", 200, 0, 99},     {"bytes=--5", 200, 0, 99},       {"bytes=0x10-20", 200, 0, 99},
      {"bytes=-", 200, 0, 99},        {"bytes=0-9 ,", 206, 0, 9},     {"bytes=,", 200, 0, 99},
      {"bytes=0-99999999999999999999", 200, 0, 99},   {"bytes=99999999999999999999-", 200, 0, 99},
      {"bytes=-9223372036854775808", 200, 0, 99},     {"items=0-9", 200, 0, 99},
      {"bytes 0-9", 200, 0, 99},      {"bytes =0-9", 200, 0, 99},
      {"bytes=0-4\r\nRange: bytes=5-9", 200, 0, 99},
  };
  struct Way {
    std::string path, extra;
  } ways[] = {{"/stored", ""}, {"/copied", ""}, {"/copied", "Accept-Encoding: gzip, deflate\r\n"}};
  for (const auto& [path, extra] : ways) {
    for (const Case& k : cases) {
      // A whole answer may be compressed for a client that takes it so.
      if (!extra.empty() && k.status == 200) continue;
      SCOPED_TRACE(path + " " + extra + k.range);
      const std::string ask = "GET " + path + " HTTP/1.1\r\nHost: " + std::string(kHost) + "\r\n" + extra +
                              "Range: " + k.range + "\r\n\r\n";
      // The connection goes on after each, a 416 and a Range ignored too.
      const std::vector<Answer> got = answers(exchange(ask + kPage));
      ASSERT_EQ(statuses(got), (std::vector<int>{k.status, 200}));
      const Answer& a = got[0];
      if (k.status == 416) {
        EXPECT_EQ(a.header("content-range"), "bytes */100");
        EXPECT_EQ(a.body, "");
        continue;
      }
      EXPECT_EQ(a.body, c.substr(k.from, k.to - k.from + 1));
      EXPECT_EQ(a.header("content-range"),
                k.status == 206 ? "bytes " + std::to_string(k.from) + "-" + std::to_string(k.to) + "/100" : "");
      EXPECT_EQ(a.header("content-encoding"), path == "/stored" ? "br" : "");
    }
  }
  // Nothing else is cut to a range: a command's reply, a refusal.
  const std::vector<Answer> reply = answers(exchange(command("a", "Range: bytes=0-1\r\n", "{}")));
  ASSERT_EQ(statuses(reply), std::vector<int>{200});
  EXPECT_EQ(reply[0].body, "\"done:{}\"");
  // Nor is a command's reply compressed, for a client that would take it so.
  const std::string long_body(4096, '7');
  const std::vector<Answer> plain = answers(exchange(command("a", "Accept-Encoding: gzip, br\r\n", long_body)));
  ASSERT_EQ(statuses(plain), std::vector<int>{200});
  EXPECT_EQ(plain[0].header("content-encoding"), "");
  EXPECT_EQ(plain[0].body, "\"done:" + long_body + "\"");
  const std::vector<Answer> refusal = answers(exchange("GET / HTTP/1.1\r\nHost: evil.example\r\nRange: bytes=0-1\r\n\r\n"));
  ASSERT_EQ(statuses(refusal), std::vector<int>{403});
  EXPECT_EQ(refusal[0].body, "\"Forbidden\"");
}

TEST(LoopbackServer, ACommandsReplyArrivesWholeHoweverItsBlocksAreCut) {
  const std::vector<Answer> got = answers(exchange(command("blocks", "", "{}") + kPage));
  ASSERT_EQ(statuses(got), (std::vector<int>{200, 200}));
  const std::string want = blocks_reply().str();
  EXPECT_EQ(got[0].header("content-length"), std::to_string(want.size()));
  EXPECT_TRUE(got[0].body == want) << got[0].body.size() << " bytes, not " << want.size();
}

// A connection that holds its slot with a head the reader still waits to
// end gives it up to a newer one, as any connection on its way does.
TEST(LoopbackServer, AHeadStillBeingReadGivesUpItsSlot) {
  const std::string named = "GET / HTTP/1.1\r\nHost: " + std::string(kHost);
  for (const std::string& head : {std::string("GET / HTTP/1.1\r\n\n\n"), named + "\n\n", named + "\r\nX-Drip: a"}) {
    SCOPED_TRACE(head);
    std::vector<std::thread> served;
    std::vector<int> clients, servers;
    for (int i = 0; i < kSlots; ++i) {
      int ends[2];
      ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
      servers.push_back(ends[0]);
      clients.push_back(ends[1]);
      ASSERT_EQ(::send(ends[1], head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
      served.emplace_back([s = ends[0]] { host().serve_socket(s); });
    }
    // Each has read its head as far as it came: none is a fresh
    // connection whose request may still be on its way.
    for (int s : servers) {
      int unread = 1;
      for (int step = 0; step < 2000 && unread > 0; ++step) {
        if (::ioctl(s, FIONREAD, &unread) != 0) unread = 0;
        if (unread > 0) ::poll(nullptr, 0, 5);
      }
      EXPECT_EQ(unread, 0);
    }
    const std::vector<Answer> got = answers(exchange(kPage));
    EXPECT_EQ(statuses(got), std::vector<int>{200});
    for (int c : clients) ::shutdown(c, SHUT_WR);
    for (std::thread& t : served) t.join();
    for (int c : clients) ::close(c);
  }
}

// One response read off `fd`, its body as long as its Content-Length says;
// empty when the host closes first.
std::string one_answer(int fd) {
  std::string got;
  char buf[4096];
  for (;;) {
    const std::size_t end = got.find("\r\n\r\n");
    if (end != std::string::npos) {
      const std::vector<Answer> a = answers(got.substr(0, end + 4));
      const std::string length = a.empty() ? "" : a[0].header("content-length");
      if (got.size() >= end + 4 + (length.empty() ? 0 : std::stoull(length))) return got;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return got;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return got;
    got.append(buf, static_cast<std::size_t>(n));
  }
}

// Whether the host has closed the connection whose client end is `fd`.
bool closed_by_host(int fd) {
  pollfd p{fd, POLLIN, 0};
  char c;
  return ::poll(&p, 1, 0) == 1 && ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

// Connections kept alive after one answer each, served as accepted ones.
struct KeptAlive {
  std::vector<int> clients;
  std::vector<std::thread> served;
  // Opens one, sends `request` and reads its answer: its status.
  int open(const std::string& request) {
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    served.emplace_back([s = ends[0]] { host().serve_socket(s); });
    clients.push_back(ends[1]);
    EXPECT_EQ(::send(ends[1], request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    const std::vector<Answer> got = answers(one_answer(ends[1]));
    return got.size() == 1 ? got[0].status : 0;
  }
  ~KeptAlive() {
    for (int c : clients) ::shutdown(c, SHUT_WR);
    for (std::thread& t : served) t.join();
    for (int c : clients) ::close(c);
  }
};

// When every slot is taken, the page's own connection (one that has carried
// a command with its token) is closed for a newer one only once no other is
// left to close: here the longest idle, it outlives every other.
TEST(LoopbackServer, ThePagesConnectionOutlivesEveryOther) {
  KeptAlive kept;
  ASSERT_EQ(kept.open(command("a", "", "{}")), 200);
  for (int i = 1; i < kSlots; ++i) ASSERT_EQ(kept.open(kPage), 200);
  // The slots are full: the newer one takes the slot of one of the others.
  ASSERT_EQ(kept.open(kPage), 200);
  int closed = 0;
  for (int i = 1; i < kSlots; ++i) closed += closed_by_host(kept.clients[static_cast<std::size_t>(i)]);
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(closed_by_host(kept.clients[0]));
  const std::string next = command("b", "", "[2]");
  ASSERT_EQ(::send(kept.clients[0], next.data(), next.size(), MSG_NOSIGNAL), static_cast<ssize_t>(next.size()));
  const std::vector<Answer> got = answers(one_answer(kept.clients[0]));
  ASSERT_EQ(statuses(got), std::vector<int>{200});
  EXPECT_EQ(got[0].body, "\"done:[2]\"");
}

// When every other slot runs a command, the page's idle connection is not
// closed for a newer one at once: the newer one waits for room, and a
// command that ends in the meantime makes it.
TEST(LoopbackServer, ANewConnectionWaitsForRoomBeforeThePagesIdleOneIsClosed) {
  KeptAlive kept;
  ASSERT_EQ(kept.open(command("a", "", "{}")), 200);
  std::vector<int> busy;
  std::vector<std::thread> served;
  const std::string run_held = command("held", "Connection: close\r\n", "{}");
  held().hold();
  for (int i = 1; i < kSlots; ++i) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    served.emplace_back([s = ends[0]] { host().serve_socket(s); });
    busy.push_back(ends[1]);
    ASSERT_EQ(::send(ends[1], run_held.data(), run_held.size(), MSG_NOSIGNAL), static_cast<ssize_t>(run_held.size()));
  }
  ASSERT_TRUE(held().wait_running(kSlots - 1));
  std::thread later([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    held().let_go();
  });
  EXPECT_EQ(kept.open(kPage), 200);
  later.join();
  for (int c : busy) EXPECT_EQ(statuses(answers(one_answer(c))), std::vector<int>{200});
  for (std::thread& t : served) t.join();
  for (int c : busy) ::close(c);
  EXPECT_FALSE(closed_by_host(kept.clients[0])) << "the page's idle connection was closed for the newer one";
  const std::string next = command("b", "", "[3]");
  ASSERT_EQ(::send(kept.clients[0], next.data(), next.size(), MSG_NOSIGNAL), static_cast<ssize_t>(next.size()));
  EXPECT_EQ(statuses(answers(one_answer(kept.clients[0]))), std::vector<int>{200});
}

// With nothing but the page's connections open, the one idle longest gives
// up its slot rather than the newer one being refused.
TEST(LoopbackServer, ThePagesConnectionsGiveWayToEachOther) {
  KeptAlive kept;
  for (int i = 0; i < kSlots; ++i) ASSERT_EQ(kept.open(command("a", "", "{}")), 200);
  ASSERT_EQ(kept.open(command("b", "", "{}")), 200);
  EXPECT_TRUE(closed_by_host(kept.clients[0]));
  for (int i = 1; i <= kSlots; ++i) EXPECT_FALSE(closed_by_host(kept.clients[static_cast<std::size_t>(i)])) << i;
}

}  // namespace
}  // namespace shell
