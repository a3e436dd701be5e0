"""Many client connections held open from this process, paced by the server's
accept queue."""

import re
import selectors
import socket
import struct
import time


def accept_queues():
    """Accept-queue length of every loopback TCP listener, by port (sock_diag netlink)."""
    with socket.socket(socket.AF_NETLINK, socket.SOCK_DGRAM, 4) as s:  # NETLINK_SOCK_DIAG
        req = struct.pack("=BBBBI", socket.AF_INET, socket.IPPROTO_TCP, 0, 0, 1 << 10) + bytes(48)
        s.send(struct.pack("=IHHII", 16 + len(req), 20, 0x301, 1, 0) + req)  # dump listeners
        out = {}
        while True:
            data = s.recv(65536)
            off = 0
            while off < len(data):
                length, kind = struct.unpack_from("=IH", data, off)
                if kind == 3:  # NLMSG_DONE
                    return out
                if kind == 2:
                    raise OSError("sock_diag refused the dump")
                sport = struct.unpack_from(">H", data, off + 20)[0]
                out[sport] = struct.unpack_from("=I", data, off + 72)[0]
                off += (length + 3) & ~3


class Herd:
    """Many client connections held open from this process, driven with epoll.

    Connects are paced by the server's accept queue: with a listen backlog of 15, a
    connection completed while the queue is full is dropped by the server side.
    """

    def __init__(self, port, count, window=10, deadline=180):
        self.socks = []
        sel = selectors.DefaultSelector()
        pending = 0
        end = time.monotonic() + deadline
        failed = 0
        while len(self.socks) + failed < count or pending:
            queued = accept_queues().get(port, 0)
            while pending + queued < window and len(self.socks) + pending + failed < count:
                s = socket.socket()
                s.setblocking(False)
                s.connect_ex(("127.0.0.1", port))
                sel.register(s, selectors.EVENT_WRITE)
                pending += 1
            for key, _ in sel.select(0.001):
                s = key.fileobj
                sel.unregister(s)
                pending -= 1
                if s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) == 0:
                    self.socks.append(s)
                else:
                    failed += 1
                    s.close()
            if time.monotonic() > end:
                raise RuntimeError(f"only {len(self.socks)} of {count} connections opened in {deadline} s")
        sel.close()
        # The last ones may still wait in the accept queue.
        while accept_queues().get(port, 0) and time.monotonic() < end:
            time.sleep(0.01)
        self.failed = failed
        self.done = []

    def request_all(self, gif, deadline=120):
        """Sends one request on every connection; counts complete 200 responses."""
        sel = selectors.DefaultSelector()
        bufs = {}
        for i, s in enumerate(self.socks):
            s.send(f"GET /d/{i} HTTP/1.1\r\nHost: bench\r\n\r\n".encode())
            bufs[s] = bytearray()
            sel.register(s, selectors.EVENT_READ)
        end = time.monotonic() + deadline
        while bufs and time.monotonic() < end:
            for key, _ in sel.select(1.0):
                s = key.fileobj
                try:
                    chunk = s.recv(65536)
                except OSError:
                    chunk = b""
                if chunk:
                    bufs[s] += chunk
                    if not complete(bufs[s], gif):
                        continue
                sel.unregister(s)
                self.done.append(bytes(bufs.pop(s)))
        sel.close()
        return sum(1 for d in self.done if complete(d, gif))

    def begin_requests(self):
        """Sends a request line without the blank line that would end the
        request on every connection: each is handed to the server at once
        (also where it defers the accept until data comes) and its worker then
        waits for the rest."""
        for i, s in enumerate(self.socks):
            s.send(f"GET /d/held/{i} HTTP/1.1\r\n".encode())

    def count_closed(self, deadline=30):
        """How many held connections the server has closed (EOF or reset)."""
        sel = selectors.DefaultSelector()
        for s in self.socks:
            sel.register(s, selectors.EVENT_READ)
        open_ = set(self.socks)
        end = time.monotonic() + deadline
        while open_ and time.monotonic() < end:
            for key, _ in sel.select(0.5):
                s = key.fileobj
                try:
                    if s.recv(4096):
                        continue
                except OSError:
                    pass
                sel.unregister(s)
                open_.discard(s)
        sel.close()
        return len(self.socks) - len(open_)

    def close(self):
        for s in self.socks:
            s.close()
        self.socks = []


def complete(data, gif):
    head, sep, body = bytes(data).partition(b"\r\n\r\n")
    if not sep or not head.startswith(b"HTTP/1.1 200"):
        return False
    m = re.search(rb"\r\ncontent-length:\s*(\d+)", head, re.I)
    return bool(m) and int(m.group(1)) == len(gif) and body == gif
