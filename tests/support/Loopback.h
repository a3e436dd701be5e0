// Test support: a blocking TCP client socket on 127.0.0.1, a port that was
// free a moment ago and one that is taken. Any thread.
#pragma once

namespace blinket::test {

// A connected socket to 127.0.0.1:port whose receive waits at most 30 s (so a
// server that never answers fails a test instead of hanging it), which the
// caller closes; -1 when the connection is refused.
int ConnectToLoopback(int port);

// A port on 127.0.0.1 that no socket held when it was asked for.
int FreeLoopbackPort();

// A socket listening on a free port of 127.0.0.1 (told in *port), so that the
// port is taken; the caller closes it. -1 when none could be had.
int ListenOnLoopback(int* port);

}  // namespace blinket::test
