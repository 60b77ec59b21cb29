#pragma once
// A command invocation as either front (the desktop window, the test page)
// hands it over: a name, an argument payload and a one-shot responder.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "app/reply_text.h"
#include "sdk/json/json.h"

namespace app {

// The page's arguments: a JSON value (normally an object) or raw bytes.
using Payload = std::variant<sdk::json::Json, std::string>;

// What goes back: on success the result's JSON text, on failure the
// rejection's value as JSON text (a string, or {"Db"|"Api": text}).
struct Reply {
  bool ok = false;
  ReplyText json;
};

// Sends one reply; a second send is refused (returns false) and dropped.
class Responder {
 public:
  Responder() = default;
  explicit Responder(std::function<void(Reply)> f)
      : f_(std::make_shared<Slot>(std::move(f))) {}

  bool send(Reply r) const {
    if (!f_ || f_->used.exchange(true)) return false;
    f_->f(std::move(r));
    return true;
  }
  bool sent() const { return f_ && f_->used.load(); }

 private:
  struct Slot {
    explicit Slot(std::function<void(Reply)> g) : f(std::move(g)) {}
    std::function<void(Reply)> f;
    std::atomic<bool> used{false};
  };
  std::shared_ptr<Slot> f_;
};

struct Invocation {
  std::string name;
  Payload payload;
  Responder responder;
};

}  // namespace app
