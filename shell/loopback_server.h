#pragma once
// The loopback host's HTTP side, with no window or store behind it: each
// connection's requests read within their limits, who may send what decided
// from a request's headers before a byte of its body is read, and the slots
// the open connections share. The page's and the commands' handlers are the
// caller's; the server's own settings, its admission among them, are not.
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace shell {

// The most a command's body may hold.
inline constexpr std::size_t kCommandBodyBytes = std::size_t(64) << 20;

// Who the host is to its clients: the Host header its requests name
// ("127.0.0.1:PORT", its page's origin being "http://" and that) and the
// token a command carries.
struct HostIdentity {
  std::string host;
  std::string token;
};

class LoopbackServer final : private httplib::Server {
 public:
  using PageHandler = httplib::Server::Handler;
  using CommandHandler = httplib::Server::HandlerWithContentReader;

  // Refuses every request until admit_as.
  LoopbackServer();
  ~LoopbackServer() override;

  // From now on requests are admitted as `who` says.
  void admit_as(HostIdentity who);

  // The page's requests (GET and HEAD) whose path matches `pattern`. They
  // reach the handler with no body.
  void Get(const std::string& pattern, PageHandler handler);
  // The commands (POST) whose path matches `pattern`, admitted from their
  // headers: the handler reads a body of at most kCommandBodyBytes, as its
  // Content-Length says.
  void Post(const std::string& pattern, CommandHandler handler);

  // Binds to a free port of `host`, with room for a page load's worth of
  // waiting connections: the port, or -1.
  int bind_to_any_port(const std::string& host);
  // Serves on the bound port until stop_serving.
  bool listen_after_bind();
  // Serves one connected socket to its end on the calling thread, as an
  // accepted one, and closes it. The library writes the body of a
  // send_stored answer only while the server is bound.
  void serve_socket(int sock) { process_and_close_socket(sock); }
  // The library skips the body of a response it writes once it is
  // stopped: the replies of the commands still running (replying) go out
  // first, for up to 3 s, then the server stops.
  void stop_serving();
  // Called by a command's handler on its thread before its reply is made.
  void replying();

  // Answers the request being handled with `status` and `text` as a JSON
  // string, and closes its connection after it.
  static void refuse(httplib::Response& res, int status, std::string_view text);

  // Answers a page request with `bytes` as they stand, sent with the
  // Content-Encoding `encoding` unless it is empty. The bytes are not
  // copied: they outlive the server (stored data). One Range the request
  // names is answered with the span of the bytes it covers (206), or 416
  // when it covers none; several are answered with the whole.
  static void send_stored(httplib::Response& res, std::span<const unsigned char> bytes, std::string_view type,
                          std::string_view encoding);
  // The same for bytes the response takes over.
  static void send(httplib::Response& res, std::string bytes, std::string_view type);

 private:
  class Connection;
  class Slots;

  bool process_and_close_socket(socket_t sock) override;
  void serve(Connection& conn, int sock);
  void linger(int sock);
  HandlerResponse admit(const httplib::Request& req, httplib::Response& res);

  // The connection the calling thread serves, for the admission check that
  // runs between the headers and the body.
  static thread_local Connection* current_;

  HostIdentity who_;
  std::string origin_;
  std::atomic<bool> stopping_{false};
  std::unique_ptr<Slots> slots_;
  std::mutex mu_;
  std::condition_variable replied_;
  int replying_ = 0;
};

}  // namespace shell
