#include "shell/loopback_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>

#include "shell/assets.h"
#include "shell/connection.h"
#include "shell/connection_threads.h"
#include "shell/slots.h"

namespace shell {

namespace {

// The kernel's room for a reply not yet taken by its peer (it doubles this).
constexpr int kSendBuffer = 256 << 10;
constexpr int kRequestsPerConnection = 10000;
// How long a refused connection reads and drops what still comes.
constexpr auto kLingerTime = std::chrono::milliseconds(500);

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

void page_headers(httplib::Response& res) {
  res.set_header("Content-Security-Policy", std::string(kContentSecurityPolicy));
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Cache-Control", "no-store");
}

// What a request says of its body's length. A Content-Length that is not
// one plain decimal number, or copies of it that disagree, leave no way to
// tell where the body ends.
struct DeclaredLength {
  enum { none, given, malformed } kind;
  std::uint64_t bytes;  // past what 64 bits hold: UINT64_MAX
};

// Whether a Content-Type of the request names a form, whose body the
// reader takes apart on its own (a multipart one through a reader that a
// command's single read does not give it). The page sends none.
bool names_a_form(const httplib::Request& req) {
  const std::size_t copies = req.get_header_value_count("Content-Type");
  for (std::size_t i = 0; i < copies; ++i) {
    std::string v = req.get_header_value("Content-Type", i);
    const std::size_t start = v.find_first_not_of(" \t");
    v.erase(0, start == std::string::npos ? v.size() : start);
    for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (v.starts_with("multipart/") || v.starts_with("application/x-www-form-urlencoded")) return true;
  }
  return false;
}

DeclaredLength declared_length(const httplib::Request& req, bool empty_copy) {
  if (empty_copy) return {DeclaredLength::malformed, 0};
  const std::size_t copies = req.get_header_value_count("Content-Length");
  if (copies == 0) return {DeclaredLength::none, 0};
  const std::string v = req.get_header_value("Content-Length");
  for (std::size_t i = 1; i < copies; ++i)
    if (req.get_header_value("Content-Length", i) != v) return {DeclaredLength::malformed, 0};
  if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos) return {DeclaredLength::malformed, 0};
  std::uint64_t n = 0;
  if (std::from_chars(v.data(), v.data() + v.size(), n).ec != std::errc{}) n = UINT64_MAX;
  return {DeclaredLength::given, n};
}

// The answer to a Range: false when it covers none of the content, which
// is then answered 416.
bool answer_range(httplib::Response& res, std::optional<std::pair<std::size_t, std::size_t>> span, std::size_t size) {
  if (!span || span->first <= span->second) return true;
  res.status = 416;
  res.set_header("Content-Range", "bytes */" + std::to_string(size));
  return false;
}

// Sends `bytes` (kept alive by `owner`) as they stand: a provider of known
// length is the one body the library never compresses on its own, and it
// asks only for spans within it.
template <class Owner>
void send_as_is(httplib::Response& res, std::span<const char> bytes, Owner owner, std::string_view type) {
  res.set_content_provider(bytes.size(), std::string(type),
                           [bytes, owner = std::move(owner)](std::size_t offset, std::size_t length,
                                                             httplib::DataSink& sink) {
                             if (offset > bytes.size() || length > bytes.size() - offset) return false;
                             return sink.write(bytes.data() + offset, length);
                           });
}

// The most one write of a reply gathers from its small blocks.
constexpr std::size_t kGathered = std::size_t(64) << 10;

// Sends the text's blocks as they stand, never joined: the library asks
// for the rest from an offset on, and each call writes what is left of the
// block that holds it. A run of small blocks (a listing keeps each short
// row's text as a block) goes in one write, gathered in a buffer of its
// own, so that the socket is not written once per row.
void send_blocks(httplib::Response& res, std::shared_ptr<const app::ReplyText> text, std::string_view type) {
  const std::size_t size = text->size();
  res.set_content_provider(
      size, std::string(type),
      [text = std::move(text), block = std::size_t{0}, start = std::size_t{0}, gathered = std::string()](
          std::size_t offset, std::size_t length, httplib::DataSink& sink) mutable {
        const auto& blocks = text->blocks();
        if (offset < start) block = start = 0;
        while (block < blocks.size() && offset >= start + blocks[block].size()) start += blocks[block++].size();
        if (block == blocks.size() || length == 0) return false;
        std::string_view rest = std::string_view(blocks[block]).substr(offset - start);
        if (rest.size() >= length || rest.size() >= kGathered / 4) {
          rest = rest.substr(0, length);
          return sink.write(rest.data(), rest.size());
        }
        // Whole blocks after this one while they fit, within what was
        // asked for; the next call starts where the gathered ones end.
        gathered.clear();
        gathered.reserve(kGathered);
        gathered.append(rest);
        start += blocks[block++].size();
        while (block < blocks.size() && gathered.size() + blocks[block].size() <= std::min(kGathered, length)) {
          gathered.append(blocks[block]);
          start += blocks[block++].size();
        }
        return sink.write(gathered.data(), gathered.size());
      });
}

}  // namespace

struct LoopbackServer::Admission {
  HostIdentity who;
  std::string origin;
};

thread_local Connection* LoopbackServer::current_ = nullptr;

LoopbackServer::LoopbackServer() : admission_(std::make_shared<Admission>()), slots_(std::make_unique<Slots>()) {
  new_task_queue = [] { return new ConnectionThreads; };
  set_payload_max_length(kCommandBodyBytes);
  set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) { return admit(req, res); });
  // A client that waits to send its body until asked is asked only once
  // the request is admitted; the check runs again before the routing.
  set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
    httplib::Response probe;
    if (admit(req, probe) != HandlerResponse::Handled) return 100;
    res = std::move(probe);
    return res.status;
  });
  // A refusal the reader makes on its own, after the admission (a body it
  // will not read, a method it routes nowhere), leaves no telling where
  // the next request begins: it is the last its connection answers, like
  // every refusal. A page that is not there is no refusal.
  set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (current_ && !current_->was_handled() && res.status != 404) {
      if (!res.has_header("Connection")) res.set_header("Connection", "close");
      current_->close_after();
    }
    if (res.status == 404 && res.body.empty()) res.set_content("Not Found", "text/plain; charset=utf-8");
  });
  // What a handler left half made is dropped, and nothing of the exception
  // goes out: the library would name it in a header of its own. The body
  // may be half read, so the connection closes after it.
  set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res = httplib::Response{};
    page_headers(res);
    refuse(res, 500, "Internal Server Error");
  });
}

LoopbackServer::~LoopbackServer() = default;

void LoopbackServer::admit_as(HostIdentity who) {
  auto next = std::make_shared<Admission>();
  next->origin = "http://" + who.host;
  next->who = std::move(who);
  std::lock_guard lock(admission_mu_);
  admission_ = std::move(next);
}

void LoopbackServer::Get(const std::string& pattern, PageHandler handler) {
  httplib::Server::Get(pattern, [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    if (current_) current_->handled();
    handler(req, res);
  });
}

void LoopbackServer::Post(const std::string& pattern, CommandHandler handler) {
  httplib::Server::Post(pattern, [this, handler = std::move(handler)](const httplib::Request& req,
                                                                      httplib::Response& res,
                                                                      const httplib::ContentReader& read) {
    if (current_) {
      current_->handled();
      replying(*current_);
    }
    // The admission took the body's length from its headers, within the
    // cap: the reader gives that many bytes or fails.
    std::string body;
    const bool whole = read([&](const char* data, std::size_t n) {
      body.append(data, n);
      return true;
    });
    if (!whole) return refuse(res, 408, "A command's body did not arrive in time");
    CommandReply reply = handler(req, std::move(body));
    res.status = reply.status;
    send_blocks(res, std::make_shared<const app::ReplyText>(std::move(reply.json)), "application/json");
  });
}

int LoopbackServer::bind_to_any_port(const std::string& host) {
  const int port = httplib::Server::bind_to_any_port(host);
  // The library listens with room for five waiting connections; a page
  // load or a burst of slow sockets overflows that, and each connection
  // past it waits a second or more for the kernel to try again.
  if (port > 0) ::listen(svr_sock_, SOMAXCONN);
  return port > 0 ? port : -1;
}

bool LoopbackServer::listen_after_bind() { return httplib::Server::listen_after_bind(); }

void LoopbackServer::send_stored(httplib::Response& res, std::span<const unsigned char> bytes, std::string_view type,
                                 std::string_view encoding) {
  if (!answer_range(res, current_ ? current_->narrow_to(bytes.size()) : std::nullopt, bytes.size())) return;
  if (!encoding.empty()) res.set_header("Content-Encoding", std::string(encoding));
  // Stored data outlives the server: nothing to keep alive.
  send_as_is(res, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, nullptr, type);
}

void LoopbackServer::send(httplib::Response& res, std::string bytes, std::string_view type) {
  const auto span = current_ ? current_->narrow_to(bytes.size()) : std::nullopt;
  if (!answer_range(res, span, bytes.size())) return;
  if (!span) {
    res.set_content(std::move(bytes), std::string(type));
    return;
  }
  // A span goes out as it stands: the library would compress the span
  // alone, which is then not the bytes its Content-Range names.
  auto held = std::make_shared<const std::string>(std::move(bytes));
  send_as_is(res, *held, held, type);
}

void LoopbackServer::stop_serving() {
  stopping_.store(true);
  {
    std::unique_lock lock(mu_);
    replied_.wait_for(lock, std::chrono::seconds(3), [this] { return replying_ == 0; });
  }
  stop();
}

void LoopbackServer::replying(Connection& conn) {
  conn.replying();
  std::lock_guard lock(mu_);
  ++replying_;
}

void LoopbackServer::refuse(httplib::Response& res, int status, std::string_view text) {
  res.status = status;
  res.set_content("\"" + std::string(text) + "\"", "application/json");
  res.set_header("Connection", "close");
  if (current_) {
    current_->whole();
    current_->close_after();
  }
}

bool LoopbackServer::process_and_close_socket(socket_t sock) {
  const int one = 1;
  // Small replies go out at once rather than waiting for the peer's
  // delayed acknowledgement of the one before.
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // What the kernel holds for one peer is bounded: sockets that ask and
  // never read would otherwise hold megabytes each, and the kernel's TCP
  // memory under pressure slows every connection's replies.
  ::setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
  bool unsent = false;
  {
    Connection conn(sock, stopping_);
    if (slots_->enter(conn)) {
      struct Leave {
        Slots& slots;
        Connection& conn;
        ~Leave() { slots.leave(conn); }
      } leave{*slots_, conn};
      serve(conn);
    } else {
      static constexpr std::string_view kBusy =
          "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)conn.write(kBusy.data(), kBusy.size());
    }
    unsent = conn.unsent();
  }
  if (unsent) {
    const ::linger reset{1, 0};
    ::setsockopt(sock, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return true;
}

void LoopbackServer::serve(Connection& conn) {
  current_ = &conn;
  for (int n = 0; n < kRequestsPerConnection && !stopping_.load(); ++n) {
    const auto wait = conn.await_request_line(n == 0 ? kFirstByteTime : kIdleTime);
    if (wait == Connection::Wait::gone) break;
    if (wait == Connection::Wait::too_long) {
      // Answered here: the server's reader would take the whole line
      // before its own check, and past the headers' room it gives up
      // without a word.
      static constexpr std::string_view kTooLong =
          "HTTP/1.1 414 URI Too Long\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)conn.write(kTooLong.data(), kTooLong.size());
      conn.close_after();
      break;
    }
    bool closed = false;
    const bool ok = process_request(conn, n + 1 == kRequestsPerConnection, closed,
                                    [&conn](httplib::Request& req) { conn.took(req); });
    // A head the server's reader refused on its own (a request line it
    // cannot read, a header line past its room) leaves no telling where
    // that request ends: what follows would be read as requests of its own.
    if (!conn.came_to_admission()) conn.close_after();
    if (conn.take_replying()) {
      std::lock_guard lock(mu_);
      --replying_;
      replied_.notify_all();
    }
    if (!ok || closed || conn.must_close() || !conn.idle()) break;
  }
  current_ = nullptr;
  if (conn.must_close() && conn.lingers()) linger(conn.socket());
}

// A refused request's body is left unread, and closing on unread bytes
// resets the connection, which may throw away the refusal before the
// client reads it. A short while of reading and dropping lets a client
// that sends its whole body first see why. An eviction ends it early.
void LoopbackServer::linger(int sock) {
  ::shutdown(sock, SHUT_WR);
  const auto until = Clock::now() + kLingerTime;
  char sink[16384];
  std::size_t left = std::size_t(1) << 20;
  while (left > 0 && poll_for(sock, POLLIN, until, &stopping_) > 0) {
    const ssize_t n = ::recv(sock, sink, sizeof sink, 0);
    if (n <= 0) break;
    left -= std::min(left, static_cast<std::size_t>(n));
  }
}

// Who may send what, decided from the headers alone, before a byte of a
// body is read. A foreign Host is a page reaching the port under another
// name (DNS rebinding); a foreign Origin is another site's page posting
// here; without the token nobody's body is read. A command's body comes
// with its length and as it is: a chunked or compressed one would make
// the server grow it without bound before any check. A length that cannot
// be read leaves no telling where the request ends, whoever sends it.
httplib::Server::HandlerResponse LoopbackServer::admit(const httplib::Request& req, httplib::Response& res) {
  auto refused = [&res](int status, std::string_view text) {
    refuse(res, status, text);
    return HandlerResponse::Handled;
  };
  std::shared_ptr<const Admission> as;
  {
    std::lock_guard lock(admission_mu_);
    as = admission_;
  }
  page_headers(res);
  if (current_ && !current_->claim()) return refused(503, "Service Unavailable");
  const DeclaredLength length = declared_length(req, current_ && current_->empty_length());
  if (length.kind == DeclaredLength::malformed) return refused(400, "A request's Content-Length is one decimal number");
  if (as->who.host.empty() || req.get_header_value("Host") != as->who.host) return refused(403, "Forbidden");
  if (names_a_form(req)) return refused(415, "A request's body is not a form");
  const bool body = req.has_header("Transfer-Encoding") || req.has_header("Content-Encoding") || length.bytes > 0;
  const bool command_path = req.path.starts_with("/ipc/");
  if (req.method != "POST" || !command_path) {
    if (body) return refused(400, "Only commands take a body");
    // Any other method would have the reader look for a body, to the
    // end of the connection when no length is given.
    if (req.method != "GET" && req.method != "HEAD") {
      refused(405, "Method Not Allowed");
      res.set_header("Allow", command_path ? "POST" : "GET, HEAD");
      return HandlerResponse::Handled;
    }
    return HandlerResponse::Unhandled;
  }
  if (req.has_header("Origin") && req.get_header_value("Origin") != as->origin) return refused(403, "Forbidden");
  if (as->who.token.empty() || !same_secret(req.get_header_value("X-Pinebox-Token"), as->who.token))
    return refused(403, "Forbidden");
  if (current_) current_->carried_token();
  if (req.has_header("Transfer-Encoding")) return refused(411, "A command's body needs a Content-Length");
  if (req.has_header("Content-Encoding")) return refused(415, "A command's body is sent uncompressed");
  if (length.kind == DeclaredLength::none) return refused(411, "A command's body needs a Content-Length");
  if (length.bytes > kCommandBodyBytes) return refused(413, "A command's body is too large");
  if (current_) current_->begin_body();
  return HandlerResponse::Unhandled;
}

}  // namespace shell
