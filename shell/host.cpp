#include "shell/host.h"

#include <signal.h>
#include <semaphore.h>
#include <sys/random.h>

#include <cerrno>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "shell/backend.h"
#include "shell/context.h"
#include "shell/front.h"
#include "shell/loopback_server.h"

namespace shell {

namespace {

std::string random_token() {
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
    else if (errno != EINTR) return {};
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  for (unsigned char b : bytes) {
    s.push_back(kHex[b >> 4]);
    s.push_back(kHex[b & 15]);
  }
  return s;
}

sem_t stop_requested;

void request_stop(int) { sem_post(&stop_requested); }

}  // namespace

int serve(const ShellContext& context, std::ostream& out, std::ostream& err) {
  // A stop may land on any thread, including ones a linked library started
  // before main without our mask, so it is handled, not waited for: the
  // handler only posts, the stopper thread does the work. Threads started
  // below inherit the mask and are not interrupted.
  sem_init(&stop_requested, 0, 0);
  struct sigaction on_stop {};
  on_stop.sa_handler = request_stop;
  sigemptyset(&on_stop.sa_mask);
  sigaction(SIGTERM, &on_stop, nullptr);
  sigaction(SIGINT, &on_stop, nullptr);
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  const std::string token = random_token();
  if (token.empty()) {
    err << "unable to make the host's token\n";
    return 1;
  }
  Backend backend = start_backend(out, err);
  Front front(context, *backend.dispatcher, default_launcher());

  LoopbackServer server;
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    err << "unable to listen on 127.0.0.1\n";
    backend.stop();
    return 1;
  }
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const std::string origin = "http://" + host;
  server.admit_as({host, token});

  server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    const std::string path = asset_path(req.path);
    // The stored stream is already Brotli: sent as it is, it spares the
    // server compressing the whole page script again on every load.
    if (req.get_header_value("Accept-Encoding").find("br") != std::string::npos) {
      for (const AssetEntry& e : context.assets.list()) {
        if (e.path != path) continue;
        LoopbackServer::send_stored(res, e.stored, content_type(path), "br");
        return;
      }
    }
    auto bytes = context.assets.get(path);
    if (!bytes) {
      res.status = 404;
      res.set_content("Not Found", "text/plain; charset=utf-8");
      return;
    }
    LoopbackServer::send(res, std::move(*bytes), content_type(path));
  });
  server.Post(R"(/ipc/(.+))", [&](const httplib::Request& req, std::string body) {
    std::promise<app::Reply> answer;
    auto got = answer.get_future();
    front.call(req.matches[1].str(), body, Caller{"main", "main", true},
               [&answer](app::Reply r) { answer.set_value(std::move(r)); });
    app::Reply reply = got.get();
    return CommandReply{reply.ok ? 200 : 400, std::move(reply.json)};
  });

  std::thread stopper([&] {
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
    while (sem_wait(&stop_requested) != 0 && errno == EINTR) {
    }
    // Running statements end first, so no connection waits on one.
    backend.interrupt();
    server.stop_serving();
  });
  out << origin << "/#token=" << token << std::endl;
  server.listen_after_bind();
  // listen_after_bind also returns on a failure; wake the stopper so it does
  // not wait for ever.
  sem_post(&stop_requested);
  stopper.join();
  backend.stop();
  return 0;
}

}  // namespace shell
