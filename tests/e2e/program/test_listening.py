"""Black-box tests of where the program listens: address lists, IPv6, and the
reason given when an address cannot be listened on."""
import http.client
import os
import socket
import tempfile
import unittest

from blinket_process import EXE, Blinket

BLANK_GIF_SIZE = 43
IS_ROOT = os.geteuid() == 0
# Runs the program in a private network namespace with its loopback up, so a
# fixed port such as 80 touches nothing outside the test.
PRIVATE_NETWORK = ("unshare", "-n", "sh", "-c", 'ip link set lo up && exec "$@"', "sh")
# Runs the program as an unprivileged user.
UNPRIVILEGED = ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups")


def ipv6_loopback():
    try:
        with socket.socket(socket.AF_INET6) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


def get(host, port):
    conn = http.client.HTTPConnection(host, port, timeout=30)
    try:
        conn.request("GET", "/ad.gif")
        resp = conn.getresponse()
        return resp.status, resp.read()
    finally:
        conn.close()


def unprivileged_port_start():
    with open("/proc/sys/net/ipv4/ip_unprivileged_port_start") as f:
        return int(f.read())


class BindFailureTest(unittest.TestCase):
    """Each cause of a failed bind is named with the system's own reason."""

    def fail_to_start(self, bind, prefix=()):
        """Returns (exit code, stderr) of a program that cannot listen on bind."""
        home = tempfile.TemporaryDirectory(prefix="blinket-e2e-")
        self.addCleanup(home.cleanup)
        os.chmod(home.name, 0o777)  # an unprivileged user keeps its data there too
        app = Blinket(home=home.name, bind=bind, wait_listening=False, prefix=prefix)
        self.addCleanup(app.close)
        return app.wait_end()

    def test_each_cause_is_reported_with_its_reason(self):
        busy = socket.socket()
        self.addCleanup(busy.close)
        busy.bind(("127.0.0.1", 0))
        busy.listen()
        busy_port = busy.getsockname()[1]
        cases = [
            # bind, address named, system reason, fixed "in use" box?
            (f"127.0.0.1:{busy_port}", f"127.0.0.1:{busy_port}", "Address already in use", True),
            ("192.0.2.1:0", "192.0.2.1:0", "Cannot assign requested address", False),
            ("127.0.0.1:0,192.0.2.1:0", "192.0.2.1:0", "Cannot assign requested address", False),
        ]
        for bind, address, reason, in_use in cases:
            with self.subTest(bind=bind):
                code, err = self.fail_to_start(bind)
                self.assertEqual(1, code, err)
                self.assertIn(f"blinket: cannot listen on {address}: {reason}\n", err)
                self.assertNotIn("setcap", err)
                if in_use:
                    self.assertIn("Something is already listening to 127.0.0.1\n"
                                  "Blinket will be shut down", err)
                else:
                    self.assertIn(f"Blinket cannot listen on {address}: {reason}\n"
                                  "Blinket will be shut down", err)
                    self.assertNotIn("Something is already listening", err)

    @unittest.skipUnless(IS_ROOT or unprivileged_port_start() > 80,
                         "port 80 is open to every user here, so no privilege is missing")
    def test_a_low_port_without_privilege_names_the_ways_out(self):
        code, err = self.fail_to_start("127.0.0.1:80", prefix=UNPRIVILEGED if IS_ROOT else ())
        self.assertEqual(1, code, err)
        self.assertIn("blinket: cannot listen on 127.0.0.1:80: Permission denied\n", err)
        ways_out = ("Ports below 1024 need a privilege: install the blinket package, which grants it, "
                    f"or run \"sudo setcap cap_net_bind_service=+ep {os.path.realpath(EXE)}\", "
                    "or listen elsewhere with BLINKET_BIND (for example BLINKET_BIND=127.0.0.1:8080).")
        self.assertIn(f"blinket: {ways_out}\n", err)
        self.assertIn("Blinket cannot listen on 127.0.0.1:80: Permission denied\n"
                      f"{ways_out}\nBlinket will be shut down", err)
        self.assertNotIn("Something is already listening", err)


class AddressListTest(unittest.TestCase):
    @unittest.skipUnless(ipv6_loopback(), "this machine has no IPv6 loopback")
    def test_ipv6_alone_and_beside_ipv4_serve_on_every_address(self):
        app = Blinket(bind="[::1]:0", wait_listening=False)
        self.addCleanup(app.close)
        port = int(app.wait_line(r"^Blinket listening on \[::1\]:\d+$").rsplit(":", 1)[1])
        self.assertEqual((200, BLANK_GIF_SIZE), (get("::1", port)[0], len(get("::1", port)[1])))
        self.assertEqual((0, "2 Hits"), app.exit())

        both = Blinket(bind="127.0.0.1:0, [::1]:0", wait_listening=False)
        self.addCleanup(both.close)
        v4 = both.wait_line(r"^Blinket listening on ")
        v6 = both.wait_line(r"^Blinket listening on ")
        self.assertRegex(v4, r"^Blinket listening on 127\.0\.0\.1:\d+$")
        self.assertRegex(v6, r"^Blinket listening on \[::1\]:\d+$")
        for host, line in (("127.0.0.1", v4), ("::1", v6)):
            status, body = get(host, int(line.rsplit(":", 1)[1]))
            self.assertEqual((200, BLANK_GIF_SIZE), (status, len(body)))
        self.assertEqual((0, "2 Hits"), both.exit())

    @unittest.skipUnless(IS_ROOT, "needs root for a private network namespace")
    def test_a_malformed_list_is_reported_and_the_default_kept(self):
        app = Blinket(bind="127.0.0.1:80;[::1]:80", wait_listening=False, prefix=PRIVATE_NETWORK)
        self.addCleanup(app.close)
        app.wait_line(r"^Blinket listening on 127\.0\.0\.1:80$")
        # On the usual address the hide question keeps its short restore address.
        app.send("Hide Blinket")
        app.send("status")
        app.wait_line("^Window: Hidden$")
        self.assertEqual(0, app.exit()[0])
        err = app.wait_end()[1]
        self.assertIn('blinket: BLINKET_BIND must be a comma-separated list of IP:PORT '
                      '(IPv6 as [IP]:PORT), not "127.0.0.1:80;[::1]:80"; using 127.0.0.1:80\n', err)
        self.assertIn("To restore Blinket enter 127.0.0.1/showblinket into your webbrowser.", err)


if __name__ == "__main__":
    unittest.main()
