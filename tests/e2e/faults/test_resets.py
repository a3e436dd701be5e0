"""Clients that vanish: resets before, during and after their request, clients
that close their sending side early or late, and a program that runs out of
descriptors and recovers when they come back."""
import os
import random
import socket
import unittest

from faultkit import FaultCase, GET, connect, read_all, reset, settle, wait_until

# 8 MiB, still being sent when the client resets; no repeating pattern, so its
# last bytes mark the end of the answer.
BIG_IMAGE = random.Random(1).randbytes(8 << 20)


class ResetTest(FaultCase, unittest.TestCase):
    app_images = {"big.jpg": BIG_IMAGE}

    def test_resets_before_during_and_after_the_request(self):
        for _ in range(20):
            reset(connect(self.app.port))  # before: nothing sent
        for part in (b"GET /ad", b"GET /ad.gif HTTP/1.1\r\n", b"GET /ad.gif HTTP/1.1\r\nHost: a\r\nX-Y: "):
            for _ in range(10):
                s = connect(self.app.port)  # during: part of the request sent
                s.sendall(part)
                reset(s)
        for _ in range(10):
            s = connect(self.app.port)  # after: while the answer is being sent
            s.sendall(GET)
            self.assertTrue(s.recv(4096).startswith(b"HTTP/1.1 200 OK"))
            reset(s)
            self.expected += 1  # the request was answered, so it is a hit
        for _ in range(10):
            s = connect(self.app.port)  # after: the whole answer read, then a reset
            s.sendall(GET)
            s.shutdown(socket.SHUT_WR)
            data = b""
            while not data.endswith(BIG_IMAGE[-4096:]):
                chunk = s.recv(1 << 20)
                self.assertTrue(chunk)
                data += chunk
            reset(s)
            self.assert_served(data)
            self.expected += 1
        self.assertEqual(self.expected, self.app.wait_hits(self.expected))
        self.finish()

    def test_half_closed_clients(self):
        for _ in range(10):
            with connect(self.app.port) as s:  # whole request, then its side closed
                s.sendall(GET)
                s.shutdown(socket.SHUT_WR)
                self.assert_served(read_all(s))
                self.expected += 1
        for part in (b"", b"GET /ad.gif HTTP/1.1", b"GET /ad.gif HTTP/1.1\r\nHost: a\r\n"):
            for _ in range(10):
                with connect(self.app.port) as s:  # side closed before the request is whole
                    s.sendall(part)
                    s.shutdown(socket.SHUT_WR)
                    self.assertEqual(b"", read_all(s))
        self.assertEqual(self.expected, self.app.wait_hits(self.expected))
        for _ in range(10):
            with connect(self.app.port) as s:  # body cut short by the close
                s.sendall(b"POST /collect HTTP/1.1\r\nContent-Length: 100\r\n\r\nonly-part")
                s.shutdown(socket.SHUT_WR)
                self.assertEqual(b"", read_all(s))
        # The handler sees the cut body when the close is noticed between two
        # reads and not when it is noticed during one; either way no answer
        # goes to a client that has closed, and each hit counts once at most.
        hits = settle(self.app)
        self.assertGreaterEqual(hits, self.expected)
        self.assertLessEqual(hits, self.expected + 10)
        self.expected = hits
        self.finish()


# The undefined-behaviour checks of the address-sanitizer build probe memory
# through a pipe; with no descriptor left they report sound objects as invalid.
@unittest.skipIf(os.environ.get("BLINKET_SANITIZE") == "asan",
                 "needs free descriptors for the sanitizer's own checks")
class DescriptorExhaustionTest(FaultCase, unittest.TestCase):
    # The hard limit too: the program raises its soft limit to the hard one.
    app_nofile = (64, 64)

    def test_running_out_of_descriptors_and_recovering(self):
        idle_fds = self.app.fd_count()
        # Idle clients each take one descriptor (and a worker) of the program
        # until it has none left. One at a time: a burst would overflow the
        # small listen queue, and the kernel drops connections it cannot queue
        # while the client believes them open.
        held = []
        limit = self.app_nofile[0]
        while self.app.fd_count() < limit:
            client = connect(self.app.port)
            held.append(client)
            wait_until(lambda: self.app.holds(client) or self.app.fd_count() >= limit,
                       "the program to take the connection")
        # These wait in the listen queue: the program cannot accept them now.
        waiting = [connect(self.app.port) for _ in range(5)]
        for s in waiting:
            s.sendall(GET)
        for s in held:
            s.close()
        # Descriptors are back: the waiting clients are accepted and answered.
        for s in waiting:
            self.assert_served(read_all(s))
            s.close()
            self.expected += 1
        self.assertEqual(self.expected, self.app.wait_hits(self.expected))
        wait_until(lambda: self.app.fd_count() <= idle_fds, "descriptors to return to their idle count")
        self.finish()


if __name__ == "__main__":
    unittest.main()
