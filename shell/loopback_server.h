#pragma once
// The loopback host's HTTP side, with no window or store behind it: each
// connection's requests read within their limits, who may send what decided
// from a request's headers before a byte of its body is read, and the slots
// the open connections share. The page's and the commands' handlers are the
// caller's (Get and Post, as on any httplib::Server).
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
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

class LoopbackServer final : public httplib::Server {
 public:
  // Refuses every request until admit_as.
  LoopbackServer();
  ~LoopbackServer() override;

  // From now on requests are admitted as `who` says.
  void admit_as(HostIdentity who);
  // The library listens with room for five waiting connections; a page
  // load or a burst of slow sockets overflows that, and each connection
  // past it waits a second or more for the kernel to try again. Call after
  // binding.
  void widen_backlog();

  // Serves one connected socket to its end on the calling thread, as an
  // accepted one, and closes it.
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
