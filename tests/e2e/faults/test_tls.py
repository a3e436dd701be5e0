"""HTTPS. Without a certificate authority every well-formed ClientHello on the
TLS listener counts one hit and is logged by its server name, then refused
with a fatal alert; anything else on that port is closed without a hit. With
the authority (BLINKET_TLS_CA=on) a client that trusts blinket-ca.crt gets the
placeholder over HTTPS. Bad and hostile TLS input never stops the serving, and
the counter stays exact."""
import os
import stat
import socket
import ssl
import threading
import time
import unittest

from faultkit import (Blinket, FaultCase, connect, exchange, read_all, reset, wait_until,
                      HITS, DEADLINE)

ENCRYPTED = "(encrypted: path unknown)"
# A fatal handshake_failure alert, as the listener sends it.
ALERT = bytes([21, 3, 3, 0, 2, 2, 40])
SANITIZED = bool(os.environ.get("BLINKET_SANITIZE"))


def client_hello(server_name):
    """The bytes a real TLS client (this Python's OpenSSL) sends first."""
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = ctx.wrap_bio(incoming, outgoing, server_hostname=server_name)
    try:
        tls.do_handshake()
    except ssl.SSLWantReadError:
        pass
    return outgoing.read()


def in_records(hello, size):
    """The handshake message of hello re-cut into records of size bytes."""
    message = hello[5:]
    return b"".join(b"\x16\x03\x01" + len(message[i:i + size]).to_bytes(2, "big") + message[i:i + size]
                    for i in range(0, len(message), size))


def handshake(port, server_name, source="127.0.0.1"):
    """A default-context TLS handshake from source; the SSLError it ends with."""
    ctx = ssl.create_default_context()
    with socket.create_connection(("127.0.0.1", port), timeout=DEADLINE, source_address=(source, 0)) as s:
        try:
            ctx.wrap_socket(s, server_hostname=server_name)
        except ssl.SSLError as e:
            return e
    raise AssertionError("the handshake succeeded without a certificate authority")


class TLSCase(FaultCase):
    """A fault case whose program also listens for HTTPS on a free port, logging
    to the screen, with the variables of tls_env."""
    app_args = ("l",)
    tls_env = {}

    def setUp(self):
        super().setUp()
        self.app.close()
        self.app = Blinket(self.app_args, tls_bind="127.0.0.1:0", env=self.tls_env)
        self.addCleanup(self.app.close)


class DefaultModeTest(TLSCase, unittest.TestCase):

    def row(self):
        return self.app.wait_line(r"\t")

    def test_a_hello_is_one_hit_logged_by_its_server_name_and_refused_with_an_alert(self):
        error = handshake(self.app.tls_port, "ads.tracker.example")
        self.assertIn("HANDSHAKE_FAILURE", str(error))
        self.assertEqual(f"ads.tracker.example\t \t{ENCRYPTED}", self.row())
        # Without a name the row names the address the client connected to.
        with connect(self.app.tls_port) as s:
            s.sendall(client_hello(None))
            self.assertEqual(ALERT, read_all(s))
        self.assertEqual(f"127.0.0.1\t \t{ENCRYPTED}", self.row())
        self.expected = 2
        self.assertEqual(2, self.app.wait_hits(2))
        self.finish()

    def test_the_hellos_a_browser_repeats_for_one_request_count_once(self):
        # Firefox's speculative connection and then its real one: both refused,
        # one request. Another client, or another name, is another hit.
        for source, name in [("127.0.0.1", "twice.example"), ("127.0.0.1", "twice.example"),
                             ("127.0.0.2", "twice.example"), ("127.0.0.2", "twice.example"),
                             ("127.0.0.1", "other.example")]:
            self.assertIn("HANDSHAKE_FAILURE", str(handshake(self.app.tls_port, name, source)))
        self.assertEqual([f"{name}\t \t{ENCRYPTED}" for name in ("twice.example", "twice.example", "other.example")],
                         [self.row() for _ in range(3)])
        self.expected = 3
        self.finish()

    def test_bad_tls_input_is_closed_without_a_hit(self):
        hello = client_hello("split.example")
        cases = [
            ("plain HTTP on the TLS port", b"GET / HTTP/1.1\r\nHost: a\r\n\r\n"),
            ("a record of another type", b"\x17\x03\x03\x00\x05hello"),
            ("a record over 2^14 bytes", b"\x16\x03\x01\x40\x01" + b"\x01" * 100),
            ("a hello claiming 1 MiB", b"\x16\x03\x01\x00\x04\x01\x10\x00\x00"),
            ("garbage", os.urandom(3000)),
        ]
        for name, data in cases:
            with self.subTest(name):
                self.assertEqual(b"", exchange(self.app.tls_port, data))
        # Truncated: the client stops half-way and closes, or resets.
        with connect(self.app.tls_port) as s:
            s.sendall(hello[:len(hello) // 2])
            s.shutdown(socket.SHUT_WR)
            self.assertEqual(b"", read_all(s))
        s = connect(self.app.tls_port)
        s.sendall(hello[:100])
        reset(s)
        # The same hello cut into one-byte records, each its own packet, counts.
        with connect(self.app.tls_port) as s:
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            wire = in_records(hello, 1)
            for i in range(0, len(wire), 6):
                s.sendall(wire[i:i + 6])
            self.assertEqual(ALERT, read_all(s))
        self.assertEqual(f"split.example\t \t{ENCRYPTED}", self.row())
        self.expected = 1
        self.finish()

    def test_a_slow_or_silent_client_is_cut_off_without_a_hit(self):
        hello = client_hello("slow.example")
        silent = connect(self.app.tls_port)
        slow = connect(self.app.tls_port)
        started = time.monotonic()
        # One byte per second: the hello is far from whole when time runs out.
        while time.monotonic() - started < 30:
            try:
                slow.sendall(hello[:1])
            except OSError:
                break
            slow.settimeout(1)
            try:
                if slow.recv(1) == b"":
                    break
            except socket.timeout:
                continue
        self.assertEqual(b"", read_all(silent))
        silent.close()
        slow.close()
        self.finish()

    def test_many_concurrent_handshakes_are_counted_exactly(self):
        # 1,000 in the plain build; the sanitizer builds run each connection
        # many times slower, so they prove the same with fewer.
        count = 200 if SANITIZED else 1000
        threads_before = self.app.thread_count()
        fds_before = self.app.fd_count()
        answers = []
        lock = threading.Lock()

        def client(first, n):
            # A name of its own each: repeats of one name from one client fold into one hit.
            for i in range(first, first + n):
                hello = client_hello(f"many{i}.example")
                with connect(self.app.tls_port) as s:
                    s.sendall(hello)
                    answer = read_all(s)
                with lock:
                    answers.append(answer)

        workers = [threading.Thread(target=client, args=(w * (count // 50), count // 50)) for w in range(50)]
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        self.assertEqual([ALERT] * count, answers)
        self.expected = count
        self.assertEqual(count, self.app.wait_hits(count))
        wait_until(lambda: self.app.thread_count() <= threads_before + 2, "the workers to end")
        wait_until(lambda: self.app.fd_count() <= fds_before, "the sockets to be closed")
        self.finish()


def https_get(port, ca_file, host, path="/x.gif", referer=None):
    """One HTTPS request with hostname checking against ca_file; the raw answer."""
    ctx = ssl.create_default_context(cafile=ca_file)
    ctx.set_alpn_protocols(["h2", "http/1.1"])
    with connect(port) as s, ctx.wrap_socket(s, server_hostname=host) as tls:
        assert tls.selected_alpn_protocol() == "http/1.1", tls.selected_alpn_protocol()
        head = f"GET {path} HTTP/1.1\r\nHost: {host}\r\n"
        if referer:
            head += f"Referer: {referer}\r\n"
        tls.sendall((head + "\r\n").encode())
        chunks = []
        while True:
            chunk = tls.recv(65536)
            if not chunk:
                return b"".join(chunks)
            chunks.append(chunk)


class AuthorityTest(TLSCase, unittest.TestCase):
    tls_env = {"BLINKET_TLS_CA": "on"}

    def setUp(self):
        super().setUp()
        self.ca_file = os.path.join(self.app.home, "blinket-ca.crt")

    def test_a_client_trusting_the_authority_gets_the_placeholder(self):
        key_mode = stat.S_IMODE(os.stat(os.path.join(self.app.home, "blinket-ca.key")).st_mode)
        self.assertEqual(0o600, key_mode)
        self.assertEqual(0, stat.S_IMODE(os.stat(self.ca_file).st_mode) & 0o022)
        self.assert_served(https_get(self.app.tls_port, self.ca_file, "ads.tracker.example",
                                     referer="https://news.example/page"))
        self.assertEqual("ads.tracker.example\thttps://news.example/page\t/x.gif", self.app.wait_line(r"\t"))
        # Without a name the leaf is made for the address connected to.
        self.assert_served(https_get(self.app.tls_port, self.ca_file, "127.0.0.1", path="/ip.gif"))
        self.expected = 2
        self.finish()

    def test_bad_tls_input_leaves_the_authority_serving(self):
        hello = client_hello("bad.example")
        for name, data in [("plain HTTP", b"GET / HTTP/1.1\r\n\r\n"),
                           ("a hello cut short", hello[:len(hello) // 2]),
                           ("a hello and then garbage", hello + os.urandom(2000))]:
            with self.subTest(name):
                with connect(self.app.tls_port) as s:
                    try:
                        s.sendall(data)
                        s.shutdown(socket.SHUT_WR)
                    except OSError:
                        pass  # refused early
                    read_all(s)
        # A client that goes away in the middle of the handshake.
        s = connect(self.app.tls_port)
        s.sendall(hello)
        reset(s)
        # Many handshakes at once (fewer under the sanitizers, for their cost).
        count = 40 if SANITIZED else 200
        answers = []
        lock = threading.Lock()

        def client(n):
            for i in range(n):
                answer = https_get(self.app.tls_port, self.ca_file, f"host{i % 7}.example")
                with lock:
                    answers.append(answer)

        workers = [threading.Thread(target=client, args=(count // 20,)) for _ in range(20)]
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        self.assertEqual(count, len(answers))
        for answer in answers:
            self.assert_served(answer)
        self.expected = count
        self.assertEqual(count, self.app.wait_hits(count))
        self.finish()


class AuthoritySwitchTest(TLSCase, unittest.TestCase):
    """The "Serve HTTPS with Local CA" entry applies to the very next
    connection, both ways, also while the listener already waits for it."""

    def switch(self, status):
        self.app.send("Serve HTTPS with Local CA")
        self.app.send("status")
        self.assertEqual(status, self.app.wait_line(r"^HTTPS: "))

    def test_the_next_connection_after_each_switch_follows_it(self):
        ca_file = os.path.join(self.app.home, "blinket-ca.crt")
        for round in range(2):
            with self.subTest(round=round):
                self.switch("HTTPS: On (local certificate authority)")
                self.assert_served(https_get(self.app.tls_port, ca_file, f"on{round}.example"))
                self.assertEqual(f"on{round}.example\t \t/x.gif", self.app.wait_line(r"\t"))
                self.switch("HTTPS: On")
                self.assertIn("HANDSHAKE_FAILURE", str(handshake(self.app.tls_port, f"off{round}.example")))
                self.assertEqual(f"off{round}.example\t \t{ENCRYPTED}", self.app.wait_line(r"\t"))
        self.expected = 4
        self.finish()


class UnsafeAuthorityTest(unittest.TestCase):
    def test_a_key_others_may_read_or_a_foreign_key_is_refused_and_https_only_counts(self):
        first = Blinket((), tls_bind="127.0.0.1:0", env={"BLINKET_TLS_CA": "on"})
        self.addCleanup(first.close)
        self.assertEqual((0, "0 Hits"), first.exit())
        home = first.home
        key = os.path.join(home, "blinket-ca.key")
        other = Blinket((), tls_bind="127.0.0.1:0", env={"BLINKET_TLS_CA": "on"})
        self.addCleanup(other.close)
        self.assertEqual((0, "0 Hits"), other.exit())
        foreign_key = os.path.join(other.home, "blinket-ca.key")
        with open(key, "rb") as f:
            own_key = f.read()

        def group_readable():
            os.chmod(key, 0o640)

        def foreign():
            os.chmod(key, 0o600)
            with open(foreign_key, "rb") as f, open(key, "wb") as out:
                out.write(f.read())

        cases = [(group_readable, "may be read by other users (mode 640)"),
                 (foreign, "does not belong to")]
        for change, reason in cases:
            with self.subTest(reason):
                change()
                app = Blinket((), tls_bind="127.0.0.1:0", env={"BLINKET_TLS_CA": "on"}, home=home)
                self.addCleanup(app.close)
                wait_until(lambda: any(reason in line for line in app.stderr), "the refusal on stderr")
                self.assertTrue(any("HTTPS goes on without a certificate authority" in line for line in app.stderr))
                self.assertIn("HANDSHAKE_FAILURE", str(handshake(app.tls_port, "counted.example")))
                self.assertEqual(1, app.wait_hits(1))
                self.assertEqual((0, "1 Hits"), app.exit())
        with open(key, "wb") as out:
            out.write(own_key)


class SettingTest(unittest.TestCase):
    def start(self, tls_bind, args=()):
        app = Blinket(args, tls_bind=tls_bind)
        self.addCleanup(app.close)
        return app

    def status(self, app):
        app.send("status")
        return app.wait_line(r"^HTTPS: ")

    def test_an_address_that_cannot_be_bound_only_turns_https_off(self):
        taken = socket.socket()
        self.addCleanup(taken.close)
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        port = taken.getsockname()[1]
        app = self.start_without_tls_line(f"127.0.0.1:{port}")
        wait_until(lambda: any("HTTPS is off" in line for line in app.stderr), "the bind failure on stderr")
        self.assertIn(f"blinket: cannot listen for HTTPS on 127.0.0.1:{port}: Address already in use; HTTPS is off",
                      app.stderr)
        self.assertEqual(f"HTTPS: Off (cannot listen on 127.0.0.1:{port}: Address already in use)", self.status(app))
        self.assertEqual(b"HTTP/1.1 200 OK", exchange(app.port, b"GET / HTTP/1.0\r\n\r\n").split(b"\r\n")[0])
        self.assertEqual((0, "1 Hits"), app.exit())

    def start_without_tls_line(self, tls_bind):
        app = Blinket((), tls_bind=tls_bind, wait_tls=False)
        self.addCleanup(app.close)
        return app

    def test_off_and_bad_settings_leave_https_off(self):
        cases = [
            ("off", "HTTPS: Off (turned off by BLINKET_TLS_BIND)", None),
            ("127.0.0.1", "HTTPS: Off (BLINKET_TLS_BIND is not a list of IP:PORT)",
             'blinket: BLINKET_TLS_BIND must be a comma-separated list of IP:PORT (IPv6 as [IP]:PORT) or off, '
             'not "127.0.0.1"; HTTPS is off'),
            ("127.0.0.1:0,::1:0", "HTTPS: Off (BLINKET_TLS_BIND is not a list of IP:PORT)", None),
        ]
        for setting, status, error in cases:
            with self.subTest(setting):
                app = self.start_without_tls_line(setting)
                self.assertEqual(status, self.status(app))
                if error:
                    self.assertIn(error, app.stderr)
                self.assertEqual((0, "0 Hits"), app.exit())

    def test_the_server_switch_switches_https_too(self):
        app = self.start("127.0.0.1:0,[::1]:0")
        first = app.tls_port
        app.send("Enable Server")
        self.assertEqual("HTTPS: Off", self.status(app))
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", first), timeout=DEADLINE).close()
        app.send("Enable Server")
        line = app.wait_line(r"^Blinket TLS listening on 127\.0\.0\.1:")
        app.wait_line(r"^Blinket TLS listening on \[::1\]:")
        port = int(line.rsplit(":", 1)[1])
        self.assertEqual("HTTPS: On", self.status(app))
        handshake(port, "back.example")
        self.assertEqual(1, app.wait_hits(1))
        self.assertEqual((0, "1 Hits"), app.exit())


if __name__ == "__main__":
    unittest.main()
