#pragma once
// The loopback host's HTTP side, with no window or store behind it: who may
// send what, decided from a request's headers before a byte of its body is
// read, and every answer the host gives: the page's content (to a Range or
// whole), a command's reply, a refusal. Each connection's reading is a
// Connection's, the open connections share the Slots. The page's and the
// commands' handlers are the caller's; the server's own settings, its
// admission among them, are not.
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "app/reply_text.h"

namespace shell {

class Connection;
class Slots;

// The most a command's body may hold.
inline constexpr std::size_t kCommandBodyBytes = std::size_t(64) << 20;

// Who the host is to its clients: the Host header its requests name
// ("127.0.0.1:PORT", its page's origin being "http://" and that) and the
// token a command carries.
struct HostIdentity {
  std::string host;
  std::string token;
};

// A command's answer: its status and its JSON text, sent block by block
// as it stands.
struct CommandReply {
  int status = 200;
  app::ReplyText json;
};

class LoopbackServer final : private httplib::Server {
 public:
  using PageHandler = httplib::Server::Handler;
  // Takes the request and its whole body; runs on the connection's thread.
  using CommandHandler = std::function<CommandReply(const httplib::Request&, std::string body)>;

  // Refuses every request until admit_as.
  LoopbackServer();
  ~LoopbackServer() override;

  // From now on requests are admitted as `who` says. Safe at any time: a
  // request being admitted meanwhile is admitted as one or the other.
  void admit_as(HostIdentity who);

  // The page's requests (GET and HEAD) whose path matches `pattern`. They
  // reach the handler with no body.
  void Get(const std::string& pattern, PageHandler handler);
  // The commands (POST) whose path matches `pattern`, admitted from their
  // headers. The server reads the body, of at most kCommandBodyBytes as its
  // Content-Length says (408 when it does not come in time), and sends the
  // handler's reply as it stands, never compressed: compressing a reply
  // saves nothing on a loopback connection, and took seconds for a large
  // one. A stop waits for the replies of the commands under way.
  void Post(const std::string& pattern, CommandHandler handler);

  // Binds to a free port of `host`, with room for a page load's worth of
  // waiting connections: the port, or -1.
  int bind_to_any_port(const std::string& host);
  // Serves on the bound port until stop_serving.
  bool listen_after_bind();
  // Serves one connected socket to its end on the calling thread, as an
  // accepted one, and closes it. The library writes the body of a provider
  // (stored content, a span, a command's reply) only while the server is
  // bound.
  void serve_socket(int sock) { process_and_close_socket(sock); }
  // The library skips the body of a response it writes once it is
  // stopped: the replies of the commands still running go out first, for
  // up to 3 s, then the server stops.
  void stop_serving();

  // The senders below answer the request that the calling thread is
  // handling: each reads that request's connection, which the server keeps
  // for its thread (a thread-local) while a handler of its own runs, to cut
  // the answer to the request's Range and to close the connection after a
  // refusal. Called from a handler, on its thread, before it returns; on
  // any other thread they see no connection, and an answer is whole.

  // Answers with `status` and `text` as a JSON string, and closes the
  // connection after it.
  static void refuse(httplib::Response& res, int status, std::string_view text);
  // Answers a page request with `bytes` as they stand, sent with the
  // Content-Encoding `encoding` unless it is empty. The bytes are not
  // copied: they outlive the server (stored data). One Range of bytes the
  // request names is answered with the span of the bytes it covers (206),
  // or 416 when it covers none; any other Range is answered with the whole.
  static void send_stored(httplib::Response& res, std::span<const unsigned char> bytes, std::string_view type,
                          std::string_view encoding);
  // The same for bytes the response takes over. A whole answer may be
  // compressed for a client that accepts it; a span never is (its
  // Content-Range names the bytes as they stand).
  static void send(httplib::Response& res, std::string bytes, std::string_view type);

 private:
  struct Admission;

  bool process_and_close_socket(socket_t sock) override;
  void serve(Connection& conn);
  void linger(int sock);
  HandlerResponse admit(const httplib::Request& req, httplib::Response& res);
  // The reply of a command is under way: a stop waits for it.
  void replying(Connection& conn);

  // The connection the calling thread serves.
  static thread_local Connection* current_;

  std::mutex admission_mu_;
  std::shared_ptr<const Admission> admission_;
  std::atomic<bool> stopping_{false};
  std::unique_ptr<Slots> slots_;
  std::mutex mu_;
  std::condition_variable replied_;
  int replying_ = 0;
};

}  // namespace shell
