"""Resources that outside input or a careless folder could grow or misuse: a
hit counter past 32 bits, the files of the certificate authority, the hit log
export and the settings file met as links or FIFOs. Whatever happens, the
program keeps serving, counts exactly, and exits cleanly."""
import os
import re
import socket
import ssl
import stat
import tempfile
import unittest

from faultkit import Blinket, FaultCase, GET, connect, exchange, read_all, wait_until
from test_tls import handshake

TWO_TO_31 = 1 << 31
IS_ROOT = os.geteuid() == 0
CA = {"BLINKET_TLS_CA": "on"}
VICTIM = b"the victim's own bytes\n"


MIB = 1 << 20
# How much the program's peak resident memory may grow while it takes the big
# bodies below: a few receive buffers and the kept 64 KiB of each body (before
# the cap, the 100 MB body alone took 1.5 GB). The sanitizers add their own:
# AddressSanitizer holds up to 256 MiB of freed receive buffers in its
# quarantine, with their shadow and red zones.
PEAK_GROWTH_KIB = {"asan": 768, "tsan": 128}.get(os.environ.get("BLINKET_SANITIZE"), 32) * 1024


def post_head(length, form=False):
    content_type = b"Content-Type: application/x-www-form-urlencoded\r\n" if form else b""
    return (b"POST /collect HTTP/1.1\r\nHost: ads.example\r\n" + content_type +
            b"Content-Length: %d\r\n\r\n" % length)


def send_body(sock, size, pattern=b"a=1&"):
    block = pattern * (MIB // len(pattern))
    for _ in range(size // MIB):
        sock.sendall(block)


class BodyTest(FaultCase, unittest.TestCase):
    """Bodies are kept only up to a small cap and the rest is read and dropped:
    memory stays bounded whatever the length says, and the answers and the
    count are those of before."""

    def peak_kib(self):
        with open(f"/proc/{self.app.pid}/status") as f:
            return int(re.search(r"^VmHWM:\s+(\d+) kB", f.read(), re.M).group(1))

    def test_big_bodies_keep_the_memory_peak_flat(self):
        before = self.peak_kib()
        # 100 MB of a form, with its length: answered as ever.
        with connect(self.app.port) as s:
            s.sendall(post_head(100 * MIB, form=True))
            send_body(s, 100 * MIB)
            self.assert_served(read_all(s))
            self.expected += 1
        # A length past 32 bits is no usable length: the body runs until the
        # client closes its side; counted, but the closed client gets no answer.
        for length in (2 << 30, 1 << 40):
            with self.subTest(length=length), connect(self.app.port) as s:
                s.sendall(post_head(length))
                send_body(s, 256 * MIB, b"x")
                s.shutdown(socket.SHUT_WR)
                self.assertEqual(b"", read_all(s))
                self.expected += 1
        if not os.environ.get("BLINKET_SANITIZE"):  # too slow under the sanitizers
            # Past 2^31 bytes on one connection: still counted when the client closes.
            with connect(self.app.port) as s:
                s.sendall(post_head(4 << 30))
                send_body(s, (2 << 30) + MIB, b"x")
                s.shutdown(socket.SHUT_WR)
                self.assertEqual(b"", read_all(s))
                self.expected += 1
        self.assertEqual(self.expected, self.app.wait_hits(self.expected))
        growth = self.peak_kib() - before
        self.assertLess(growth, PEAK_GROWTH_KIB, f"peak resident memory grew by {growth} KiB")
        self.finish()


class HeadTimeOutTest(FaultCase, unittest.TestCase):
    """A connection that has not sent a whole request head within the time-out
    (30 s) is closed, over HTTP and after a TLS handshake, while other clients
    are served; so is one whose announced body stalls for as long."""

    def setUp(self):
        super().setUp()
        self.app.close()
        self.app = Blinket((), tls_bind="127.0.0.1:0", env=CA)
        self.addCleanup(self.app.close)

    def test_silent_and_half_sent_heads_are_closed(self):
        idle = connect(self.app.port)
        half = connect(self.app.port)
        half.sendall(b"GET /ad.gif HTTP/1.1\r\nHost: ads.exa")
        hello_only = connect(self.app.tls_port)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        after_handshake = context.wrap_socket(connect(self.app.tls_port), server_hostname="ads.example")
        stalled_body = connect(self.app.port)
        stalled_body.sendall(post_head(1000) + b"a=1&")
        stalled_tls_body = context.wrap_socket(connect(self.app.tls_port), server_hostname="ads.example")
        stalled_tls_body.sendall(post_head(1000))
        clients = (idle, half, hello_only, after_handshake, stalled_body, stalled_tls_body)
        for _ in range(3):
            self.assert_still_serving()
        for s in clients:
            self.assertEqual(b"", read_all(s))
            s.close()
        self.finish()


class CounterTest(FaultCase, unittest.TestCase):

    def setUp(self):
        super().setUp()
        # The test hook starts the counter just below 2^31, where a 32-bit one ends.
        self.app.close()
        self.app = Blinket(env={"BLINKET_TEST_HITS": str(TWO_TO_31 - 1)})
        self.addCleanup(self.app.close)
        self.expected = TWO_TO_31 - 1

    def test_the_counter_goes_past_two_to_the_31(self):
        for _ in range(2):
            self.assert_served(exchange(self.app.port, GET))
            self.expected += 1
        self.assertEqual(TWO_TO_31 + 1, self.app.wait_hits(self.expected))
        self.finish()


class DescriptorLimitTest(FaultCase, unittest.TestCase):
    # A service manager's usual soft limit, under a higher hard one.
    app_nofile = 1024

    def test_more_idle_clients_than_the_soft_limit_leave_the_server_answering(self):
        held = []
        # In steps the listen queue holds: each idle client holds a descriptor
        # of the program once accepted, in the order they came (asked of the
        # newest, not of a count of descriptors, which one the C library holds
        # for a moment can throw off).
        while len(held) < 1100:
            held.extend(connect(self.app.port) for _ in range(10))
            wait_until(lambda: self.app.holds(held[-1]), "the program to take the connections")
        self.assert_still_serving()
        for s in held:
            s.close()
        self.finish()


def mode(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


class FileSafetyTest(unittest.TestCase):
    """The data folder's files are made owner-only where they must be, never
    through a link planted in their place, and a key or settings file that is
    a FIFO, a link or another user's is refused with its reason instead of
    hanging or being used."""

    def folder(self):
        tmp = tempfile.TemporaryDirectory(prefix="blinket-limits-")
        self.addCleanup(tmp.cleanup)
        victim = os.path.join(tmp.name, "victim")
        with open(victim, "wb") as f:
            f.write(VICTIM)
        return tmp.name, victim

    def start(self, home, env=None, **kwargs):
        app = Blinket((), home=home, tls_bind="127.0.0.1:0", env=env, **kwargs)
        self.addCleanup(app.close)
        return app

    def assert_victim_untouched(self, victim):
        with open(victim, "rb") as f:
            self.assertEqual(VICTIM, f.read())

    def test_authority_files_under_umask_000_and_planted_links(self):
        old = os.umask(0)
        self.addCleanup(os.umask, old)
        # The program makes its data folder: owner-only, umask or not.
        top, _ = self.folder()
        home = os.path.join(top, "made")
        app = self.start(top, env={**CA, "BLINKET_HOME": home})
        self.assertEqual(0o700, mode(home))
        self.assertEqual(0o600, mode(os.path.join(home, "blinket-ca.key")))
        self.assertEqual(0o644, mode(os.path.join(home, "blinket-ca.crt")))
        self.assertEqual((0, "0 Hits"), app.exit())

        # A link planted where a temporary certificate might go is never written
        # through: the certificate goes to a fresh name, created exclusively.
        home, victim = self.folder()
        os.symlink(victim, os.path.join(home, "blinket-ca.crt.new"))
        app = self.start(home, env=CA)
        self.assertEqual(0o644, mode(os.path.join(home, "blinket-ca.crt")))
        self.assertFalse(os.path.islink(os.path.join(home, "blinket-ca.crt")))
        self.assertEqual((0, "0 Hits"), app.exit())
        self.assert_victim_untouched(victim)

    def refused(self, home, reason, env=CA):
        """The program refuses the authority with reason and only counts HTTPS."""
        app = self.start(home, env=env)
        wait_until(lambda: any(reason in line for line in app.stderr), f"{reason!r} on stderr")
        self.assertIn("HANDSHAKE_FAILURE", str(handshake(app.tls_port, "counted.example")))
        self.assertEqual(1, app.wait_hits(1))
        self.assertEqual((0, "1 Hits"), app.exit())

    def test_a_fifo_or_link_as_the_key_and_a_fifo_as_the_settings_file(self):
        home, victim = self.folder()
        os.mkfifo(os.path.join(home, "blinket-ca.key"))
        self.refused(home, "blinket-ca.key is not a regular file")

        home, victim = self.folder()
        os.symlink(victim, os.path.join(home, "blinket-ca.key"))
        self.refused(home, "Cannot read " + os.path.join(home, "blinket-ca.key"))

        # A settings file that is a FIFO: one warning, the defaults, and serving.
        home, _ = self.folder()
        os.mkfifo(os.path.join(home, "blinket.conf"))
        app = self.start(home)
        wait_until(lambda: any("blinket.conf is not a regular file; using the defaults" in line
                               for line in app.stderr), "the warning on stderr")
        self.assertTrue(exchange(app.port, GET).startswith(b"HTTP/1.1 200 OK"))
        self.assertEqual(1, app.wait_hits(1))
        self.assertEqual((0, "1 Hits"), app.exit())

    @unittest.skipUnless(IS_ROOT, "needs root to give the key to another user")
    def test_a_key_of_another_user_is_refused(self):
        home, _ = self.folder()
        first = self.start(home, env=CA)
        self.assertEqual((0, "0 Hits"), first.exit())
        os.chown(os.path.join(home, "blinket-ca.key"), 65534, 65534)
        self.refused(home, "blinket-ca.key belongs to another user (uid 65534)")

    def test_the_hit_log_export_replaces_a_link_instead_of_writing_through_it(self):
        home, victim = self.folder()
        hitlog = os.path.join(home, "Hitlog.txt")
        os.symlink(victim, hitlog)
        app = Blinket(("l",), home=home)
        self.addCleanup(app.close)
        self.assertTrue(exchange(app.port, GET).startswith(b"HTTP/1.1 200 OK"))
        self.assertEqual(1, app.wait_hits(1))
        app.send("Export Screen Log")
        app.hits()  # the export ran before this answer: commands run in order
        self.assertFalse(os.path.islink(hitlog))
        with open(hitlog, "rb") as f:
            self.assertTrue(f.read().startswith(b"Requested: ads.example/ad.gif\r\n"))
        self.assert_victim_untouched(victim)
        self.assertEqual((0, "0 Hits"), app.exit())


if __name__ == "__main__":
    unittest.main()
