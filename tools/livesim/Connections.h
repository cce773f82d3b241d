#pragma once

#include <functional>

namespace livesim {

// Shuts down the accepted TCP connections of this process on localPort whose peer port the
// predicate picks; gives how many. cpp-httplib hands its handlers no socket, so they are
// found among the process's open files (Linux: /proc/self/fd). A shut-down connection ends
// at once on both sides: the peer reads its end, and the server thread's next read or write
// fails.
int dropConnections(int localPort, const std::function<bool(int peerPort)> &pick);

} // namespace livesim
