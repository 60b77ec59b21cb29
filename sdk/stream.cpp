/*
 * Hands a caller the notifications of one live query and ends that query when the stream goes
 * away. An engaged rx_ marks the stream as live: next reads from it, and kill empties it before
 * sending the Kill request, so a repeated kill does nothing.
 */
#include "sdk/response.h"
#include "sdk/router.h"

namespace sdk {

Stream::Stream(Marquee client, base::uuid::Uuid id, base::channel::Receiver<engine::ctx::Notification> rx)
    : client_(std::move(client)), id_(id), rx_(std::move(rx)) {}

Stream::Stream(Stream&& o) noexcept : client_(std::move(o.client_)), id_(o.id_), rx_(std::move(o.rx_)) {
  // A moved-from optional stays engaged; without the reset the old stream's destructor would kill
  // the query the new one reads.
  o.rx_.reset();
}

Stream& Stream::operator=(Stream&& o) noexcept {
  if (this != &o) {
    kill();
    client_ = std::move(o.client_);
    id_ = o.id_;
    rx_ = std::move(o.rx_);
    o.rx_.reset();
  }
  return *this;
}

Stream::~Stream() { kill(); }

std::expected<engine::ctx::Notification, base::channel::Fault> Stream::next(const base::channel::Wait& w) const {
  if (!rx_) return std::unexpected(base::channel::Fault::Closed);
  return rx_->recv(w);
}

void Stream::kill() {
  if (!rx_) return;
  rx_.reset();
  // The request is queued and its reply slot dropped: nothing waits for it.
  if (const Router* r = client_.router()) (void)r->send(Request{request::Kill{id_}});
}

}  // namespace sdk
