#pragma once

#include <memory>

class QWebSocket;

namespace comments {

// How long a closing connection waits for the server's answer to its close frame before it is
// dropped.
constexpr int kCloseWaitMs = 1000;

// Sends the close frame and waits for the server's answer on a thread of its own, at most
// kCloseWaitMs, then drops the connection: no run waits for a server. Any thread.
void closeElsewhere(std::unique_ptr<QWebSocket> socket);

// Lets the connections still closing finish, aborts those the close wait leaves, and ends
// their thread before returning: a socket must not outlive the process's network and TLS
// state. Returns within about kCloseWaitMs; a close after it starts the thread again.
// Called by the owner of the process (main) once every connection has stopped.
void finishClosing();

} // namespace comments
