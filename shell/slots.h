#pragma once
// The open connections of the loopback server, at most kConnections. When
// every slot is taken, a new connection gets the slot of one that has
// waited longest by its eviction rank: a socket that sends nothing, or asks
// and never reads, holds no slot that a request needs. A request read to its
// headers keeps its slot to the end of its reply, unless that reply waits on
// a peer that does not read it. One that lingers after a refusal goes first:
// a client that sends refused requests and holds its sockets open would
// otherwise keep every slot for the whole linger. Connections kept alive
// between requests and those just opened go last among the rest, the one
// that has waited longer first. The page's own connections (those that have
// carried a command with its token) go only when no other may: a command the
// page sends on one just as it closes would be lost with it, and no other
// local process can make the host close them while it has any other to
// close. When only the page's or none may be closed, the new one first waits
// up to kRoomTime for another to leave or to become closable: on a busy
// machine every other slot can hold, for a moment, a reply not yet waiting
// on its peer, and a page's connection closed then cuts the page's next
// command. When none may be closed still, the new one is refused.
#include <chrono>
#include <mutex>
#include <vector>

#include "shell/connection.h"

namespace shell {

inline constexpr int kConnections = 256;
// How long a new connection waits for room before a page's connection is
// closed for it or it is refused, and how often it looks again meanwhile.
inline constexpr auto kRoomTime = std::chrono::seconds(1);
inline constexpr auto kRoomPoll = std::chrono::milliseconds(2);

class Slots {
 public:
  // Takes a slot for `c`, closing another for it when every slot is taken;
  // false when none may be closed.
  bool enter(Connection& c);
  // Always called before the socket is closed: an eviction shuts the socket
  // down under the same lock, so it never reaches a closed or reused one.
  void leave(Connection& c);

 private:
  struct Candidate {
    bool pages;
    int rank;
    Clock::rep since;
    Connection* c;
  };
  // Closes one connection for a newer one, a page's only with `pages_too`;
  // false when none could be closed. Under mu_.
  bool make_room(bool pages_too);
  void remove(Connection& c);

  std::mutex mu_;
  std::vector<Connection*> open_;
  std::vector<Candidate> order_;
};

}  // namespace shell
