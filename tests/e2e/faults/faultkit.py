"""Shared pieces of the fault and bad-input tests: the headless program with
readings of its counter, memory, threads and descriptors, and raw socket
clients."""
import os
import re
import resource
import socket
import struct
import time

import blinket_process
from blinket_process import DEADLINE, LISTENING

HITS = re.compile(r"No\. of Hits:\s*(\d+) Hits")


def raise_own_descriptor_limit(wanted=20000):
    """Lets this test process (and the program it starts) hold many sockets."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    target = wanted if hard == resource.RLIM_INFINITY else min(wanted, hard)
    if soft == resource.RLIM_INFINITY or soft < target:
        resource.setrlimit(resource.RLIMIT_NOFILE, (target, hard))


def wait_until(condition, what, deadline=DEADLINE, pause=0.05):
    """Polls condition() until it returns a true value; fails after deadline."""
    end = time.monotonic() + deadline
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(pause)


def settle(app):
    """The counter once it has stopped moving (hits reach it through a queue)."""
    last = app.hits()
    while True:
        time.sleep(0.5)
        now = app.hits()
        if now == last:
            return now
        last = now


class Blinket(blinket_process.Blinket):
    """One headless blinket process with readings of its counter and of its
    memory, threads and descriptors."""

    def hits(self):
        """The hit counter, read with the status command."""
        self.send("status")
        return int(HITS.search(self.wait_line(HITS)).group(1))

    def wait_hits(self, expected, deadline=DEADLINE):
        """Waits until the counter reaches expected (hits reach the UI thread
        through its queue); fails when it passes it or never gets there."""
        end = time.monotonic() + deadline
        while True:
            count = self.hits()
            if count >= expected or time.monotonic() > end:
                return count
            time.sleep(0.1)

    def rss_kib(self):
        with open(f"/proc/{self.pid}/status") as f:
            return int(re.search(r"^VmRSS:\s+(\d+) kB", f.read(), re.M).group(1))

    def thread_count(self):
        return len(os.listdir(f"/proc/{self.pid}/task"))

    def fd_count(self):
        return len(os.listdir(f"/proc/{self.pid}/fd"))

    def holds(self, client):
        """Whether the program has accepted client's connection: a descriptor
        of the program is the server end of it. A change in fd_count cannot
        tell: the C library briefly holds a descriptor of its own too, at a
        moment the scheduler picks (it reads /sys/devices/system/cpu/online
        once, when enough worker threads have wanted heaps of their own)."""
        inode = accepted_end(self.port, client.getsockname()[1])
        if not inode:
            return False
        for fd in os.listdir(f"/proc/{self.pid}/fd"):
            try:
                if os.readlink(f"/proc/{self.pid}/fd/{fd}") == f"socket:[{inode}]":
                    return True
            except FileNotFoundError:
                pass  # closed while listed
        return False


def accepted_end(port, client_port):
    """The inode of the server end of the loopback connection from client_port
    to port: 0 while it waits in the listen queue, None when there is none.
    Asked of the kernel's socket diagnostics for that one socket, which is
    quick however many sockets the machine has."""
    netlink_sock_diag, sock_diag_by_family, request_flag, tcp_established = 4, 20, 1, 1
    loopback = socket.inet_aton("127.0.0.1") + bytes(12)
    # inet_diag_req_v2: the family, protocol and states, then the socket's
    # ports and addresses as seen from the server, any interface, no cookie.
    request = (struct.pack("=BBBBI", socket.AF_INET, socket.IPPROTO_TCP, 0, 0, 0xFFFFFFFF)
               + struct.pack("!HH", port, client_port) + loopback + loopback
               + struct.pack("=III", 0, 0xFFFFFFFF, 0xFFFFFFFF))
    header = struct.pack("=IHHII", 16 + len(request), sock_diag_by_family, request_flag, 0, 0)
    with socket.socket(socket.AF_NETLINK, socket.SOCK_DGRAM, netlink_sock_diag) as diag:
        diag.send(header + request)
        reply = diag.recv(65536)
    # An error message when nothing matched; the lookup falls back to the
    # listening socket when no connection has these ports.
    if struct.unpack_from("=H", reply, 4)[0] != sock_diag_by_family:
        return None
    state = reply[17]
    peer_port = struct.unpack_from("!H", reply, 22)[0]
    if state != tcp_established or peer_port != client_port:
        return None
    return struct.unpack_from("=I", reply, 16 + 4 + 48 + 16)[0]


def connect(port, timeout=DEADLINE):
    return socket.create_connection(("127.0.0.1", port), timeout=timeout)


def read_all(sock):
    """Everything until the server closes; a reset after data counts as the end."""
    chunks = []
    while True:
        try:
            chunk = sock.recv(65536)
        except ConnectionResetError:
            break
        if not chunk:
            break
        chunks.append(chunk)
    return b"".join(chunks)


def exchange(port, data, timeout=DEADLINE):
    """Sends data on a fresh connection and returns all the server sent back.
    The server may close early on bad input, so a failed send is not an error."""
    with connect(port, timeout) as s:
        try:
            s.sendall(data)
        except (BrokenPipeError, ConnectionResetError):
            pass
        return read_all(s)


def reset(sock):
    """Closes sock with a TCP reset instead of a graceful close."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def split_response(raw):
    head, _, body = raw.partition(b"\r\n\r\n")
    lines = head.split(b"\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(b":")
        headers[name.strip().lower()] = value.strip()
    return lines[0], headers, body


GET = b"GET /ad.gif HTTP/1.1\r\nHost: ads.example\r\n\r\n"


class FaultCase:
    """Mixin for unittest cases: self.app is a fresh program, self.expected the
    hits it must have counted. Each test ends by proving that a normal request
    is still answered, that the counter is exact, and that the program exits
    cleanly (under LeakSanitizer that includes leaking nothing)."""

    app_args = ()
    app_images = None
    app_nofile = None

    def setUp(self):
        raise_own_descriptor_limit()
        self.app = Blinket(self.app_args, images=self.app_images, nofile=self.app_nofile)
        self.addCleanup(self.app.close)
        self.expected = 0

    def image(self):
        images = os.path.join(self.app.home, "images")
        name = sorted(n for n in os.listdir(images) if n.lower().endswith((".gif", ".jpg", "png")))[0]
        with open(os.path.join(images, name), "rb") as f:
            return f.read()

    def assert_served(self, raw, head_only=False):
        """raw is a complete answer carrying the placeholder image."""
        status, headers, body = split_response(raw)
        self.assertEqual(b"HTTP/1.1 200 OK", status, raw[:200])
        if not head_only:
            self.assertEqual(self.image(), body)

    def assert_still_serving(self):
        self.assert_served(exchange(self.app.port, GET))
        self.expected += 1
        self.assertEqual(self.expected, self.app.wait_hits(self.expected))

    def finish(self):
        """Normal request, exact counter, clean exit with the same count."""
        self.assert_still_serving()
        code, last = self.app.exit()
        self.assertEqual(0, code, self.app.stderr[-20:])
        self.assertEqual(f"{self.expected} Hits", last)
