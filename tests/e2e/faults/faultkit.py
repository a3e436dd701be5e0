"""Shared pieces of the fault and bad-input tests: a headless blinket process
with a private home and a free port, raw socket clients, and readings of the
process's memory, threads and descriptors from /proc."""
import os
import queue
import re
import resource
import socket
import struct
import subprocess
import tempfile
import threading
import time

EXE = os.environ.get("BLINKET_EXE", "")
# Generous: the suite also runs under the sanitizers on a shared machine.
DEADLINE = 120.0
LISTENING = re.compile(r"^Blinket listening on ([0-9.]+):(\d+)$")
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


class Blinket:
    """One headless blinket process. images: {file name: bytes} placed in the
    images folder before start; nofile: soft descriptor limit of the program."""

    def __init__(self, args=(), images=None, nofile=None):
        self._tmp = tempfile.TemporaryDirectory(prefix="blinket-faults-")
        self.home = self._tmp.name
        if images:
            os.mkdir(os.path.join(self.home, "images"))
            for name, data in images.items():
                with open(os.path.join(self.home, "images", name), "wb") as f:
                    f.write(data)
        env = dict(os.environ, BLINKET_HOME=self.home, BLINKET_BIND="127.0.0.1:0",
                   BLINKET_UI="headless")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)

        def limit():
            if nofile is not None:
                _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
                resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, hard))

        self.proc = subprocess.Popen([EXE, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env, preexec_fn=limit)
        self.pid = self.proc.pid
        self._lines = queue.Queue()
        self.stdout = []
        self.stderr = []
        threading.Thread(target=self._pump, args=(self.proc.stdout, self._stdout_line),
                         daemon=True).start()
        threading.Thread(target=self._pump, args=(self.proc.stderr, self.stderr.append),
                         daemon=True).start()
        self.port = int(LISTENING.match(self.wait_line(LISTENING)).group(2))

    def _stdout_line(self, line):
        self.stdout.append(line)
        self._lines.put(line)

    @staticmethod
    def _pump(stream, sink):
        for raw in iter(stream.readline, b""):
            sink(raw.decode("latin-1").rstrip("\r\n"))
        stream.close()

    def send(self, command):
        self.proc.stdin.write((command + "\n").encode())
        self.proc.stdin.flush()

    def wait_line(self, pattern, deadline=DEADLINE):
        """The next stdout line matching pattern; earlier lines are passed over."""
        end = time.monotonic() + deadline
        while time.monotonic() < end:
            try:
                line = self._lines.get(timeout=0.2)
            except queue.Empty:
                if self.proc.poll() is not None and self._lines.empty():
                    break
                continue
            if re.search(pattern, line):
                return line
        raise AssertionError(f"no stdout line matching {pattern.pattern if hasattr(pattern, 'pattern') else pattern!r}; "
                             f"exit {self.proc.poll()}; stderr {self.stderr[-20:]!r}")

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

    def exit(self):
        """Sends Exit; returns (exit code, last stdout line)."""
        self.send("Exit")
        code = self.proc.wait(timeout=DEADLINE)
        end = time.monotonic() + 10
        while self.proc.stdout and not self.proc.stdout.closed and time.monotonic() < end:
            time.sleep(0.05)
        return code, (self.stdout[-1] if self.stdout else "")

    def rss_kib(self):
        with open(f"/proc/{self.pid}/status") as f:
            return int(re.search(r"^VmRSS:\s+(\d+) kB", f.read(), re.M).group(1))

    def thread_count(self):
        return len(os.listdir(f"/proc/{self.pid}/task"))

    def fd_count(self):
        return len(os.listdir(f"/proc/{self.pid}/fd"))

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        try:
            self.proc.stdin.close()
        except OSError:
            pass  # the program is gone; the pipe's last bytes have nowhere to go
        self._tmp.cleanup()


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
