/*
 * Turns the dispatcher's reply callback into a blocking call. Page::call makes a ReplySlot,
 * dispatches the command with the slot's responder and waits until the reply lands or time runs
 * out. Page::query goes past the dispatcher, straight to the locked client.
 */
#include "app/page_test_env.h"

#include <condition_variable>
#include <mutex>

#include "sdk/json/parse.h"

namespace app::test {

struct ReplySlot::State {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Reply> got;
};

ReplySlot::ReplySlot() : state_(std::make_shared<State>()) {}

// The responder shares ownership of the state, so a reply arriving after the slot is destroyed
// still writes to live memory.
Responder ReplySlot::responder() const {
  return Responder([s = state_](Reply r) {
    std::lock_guard l(s->mu);
    s->got = std::move(r);
    s->cv.notify_all();
  });
}

// Wait once per slot: moving the reply out leaves the optional engaged, so a second wait would
// return at once with a moved-from reply.
std::optional<Reply> ReplySlot::wait(std::chrono::milliseconds within) const {
  std::unique_lock l(state_->mu);
  auto came = [&] { return state_->got.has_value(); };
  // The endless wait has its own branch because wait_for would add milliseconds::max() to the
  // clock's now and overflow.
  if (within == kUntilAnswered) state_->cv.wait(l, came);
  else if (!state_->cv.wait_for(l, within, came)) return std::nullopt;
  // Moved, not copied: a copy would be outside the account the reply is
  // held under, which lets go of it with the slot.
  return std::move(state_->got);
}

DispatcherLimits check_limits() {
  DispatcherLimits limits;
#if defined(__SANITIZE_ADDRESS__)
  limits.deadline_scale = 10;
#endif
  return limits;
}

Page::Page(sdk::Marquee client, DispatcherLimits limits)
    : client_(std::make_shared<SharedClient>(std::move(client))),
      dispatcher_(std::make_unique<Dispatcher>(client_, limits)) {}

Page::~Page() {
  dispatcher_.reset();
  client_.reset();
}

std::optional<Reply> Page::call(std::string name, Payload payload, std::chrono::milliseconds within) {
  ReplySlot slot;
  dispatcher_->dispatch({std::move(name), std::move(payload), slot.responder()});
  return slot.wait(within);
}

std::optional<Reply> Page::call_json(std::string name, std::string_view args_json, std::chrono::milliseconds within) {
  auto parsed = sdk::json::parse(args_json);
  if (!parsed) return std::nullopt;
  return call(std::move(name), Payload(std::move(*parsed)), within);
}

sdk::Result<sdk::Response> Page::query(std::string_view text) {
  auto held = client_->lock();
  if (!held) return sdk::fail(std::move(held.error()));
  return held->client().query(text).await();
}

}  // namespace app::test
