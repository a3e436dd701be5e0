"""Black-box tests of the browser address 192.0.2.80, each in a private network
namespace this test process makes for itself (root only): listened on beside
the usual address while it is on the loopback interface, reported missing
otherwise, never fatal; and a real browser showing why it matters."""
import http.client
import shutil
import socket
import ssl
import subprocess
import tempfile
import unittest

import banner_page
import private_network
from blinket_process import Blinket

BROWSER_ADDRESS = "192.0.2.80"
COST = "without it Chromium refuses the ad images of public pages mapped to 127.0.0.1"


def setUpModule():
    private_network.enter()


def put_browser_address(test):
    subprocess.run(["ip", "addr", "add", f"{BROWSER_ADDRESS}/32", "dev", "lo"], check=True)
    test.addCleanup(subprocess.run, ["ip", "addr", "del", f"{BROWSER_ADDRESS}/32", "dev", "lo"])


def start(test, env=None):
    """Blinket with its default addresses (no BLINKET_BIND; HTTPS off unless
    env says otherwise)."""
    app = Blinket(env={"BLINKET_BIND": None, **(env or {})}, wait_listening=False)
    test.addCleanup(app.close)
    app.wait_line(r"^Blinket listening on 127\.0\.0\.1:80$")
    return app


def refused_handshake(host):
    """A TLS handshake with server name ads.example to host:443; without a
    certificate authority Blinket counts it and refuses it."""
    ctx = ssl.create_default_context()
    with socket.create_connection((host, 443), timeout=30) as s:
        try:
            ctx.wrap_socket(s, server_hostname="ads.example")
        except ssl.SSLError:
            return
    raise AssertionError("the handshake succeeded without a certificate authority")


def status_line(app, name):
    app.send("status")
    return app.wait_line(f"^{name}: ")


def get(host):
    conn = http.client.HTTPConnection(host, 80, timeout=30)
    try:
        conn.request("GET", "/ad.gif")
        return conn.getresponse().status
    finally:
        conn.close()


class BrowserAddressTest(unittest.TestCase):
    def test_on_lo_it_is_listened_on_beside_the_usual_address(self):
        put_browser_address(self)
        app = start(self)
        app.wait_line(rf"^Blinket listening on {BROWSER_ADDRESS}:80$")
        self.assertEqual(200, get(BROWSER_ADDRESS))
        self.assertEqual(200, get("127.0.0.1"))
        self.assertEqual(f"Listening on: 127.0.0.1:80, {BROWSER_ADDRESS}:80", status_line(app, "Listening on"))
        self.assertEqual(f"Browser address: active on {BROWSER_ADDRESS}:80",
                         status_line(app, "Browser address"))
        self.assertEqual((0, "2 Hits"), app.exit())

    def test_without_it_the_program_starts_and_says_so(self):
        app = start(self)
        self.assertEqual(f"Browser address: not set up ({BROWSER_ADDRESS} is not on lo); {COST}",
                         status_line(app, "Browser address"))
        self.assertEqual((0, "0 Hits"), app.exit())

    def test_a_failed_bind_on_it_is_reported_and_serving_goes_on(self):
        put_browser_address(self)
        holder = socket.socket()
        self.addCleanup(holder.close)
        holder.bind((BROWSER_ADDRESS, 80))
        holder.listen()
        app = start(self)
        self.assertEqual("Listening on: 127.0.0.1:80", status_line(app, "Listening on"))
        self.assertEqual(f"Browser address: not active (cannot listen on {BROWSER_ADDRESS}:80: "
                         f"Address already in use); {COST}", status_line(app, "Browser address"))
        self.assertEqual(200, get("127.0.0.1"))
        self.assertEqual(0, app.exit()[0])
        self.assertIn(f"blinket: cannot listen on {BROWSER_ADDRESS}:80: Address already in use; "
                      "serving goes on without it", app.wait_end()[1])


class BrowserAddressHTTPSTest(unittest.TestCase):
    """With the default HTTPS addresses, HTTPS follows HTTP onto the browser
    address; given addresses replace the default set."""

    def test_the_default_https_set_takes_its_port_443(self):
        put_browser_address(self)
        app = start(self, {"BLINKET_TLS_BIND": None})
        app.wait_line(r"^Blinket TLS listening on 127\.0\.0\.1:443$")
        app.wait_line(rf"^Blinket TLS listening on {BROWSER_ADDRESS}:443$")
        self.assertEqual(f"Browser address: active on {BROWSER_ADDRESS}:80, {BROWSER_ADDRESS}:443",
                         status_line(app, "Browser address"))
        refused_handshake(BROWSER_ADDRESS)
        refused_handshake("127.0.0.1")
        self.assertEqual((0, "2 Hits"), app.exit())

    def test_given_https_addresses_leave_it_out(self):
        put_browser_address(self)
        app = start(self, {"BLINKET_TLS_BIND": "127.0.0.1:0"})
        app.wait_line(r"^Blinket TLS listening on 127\.0\.0\.1:\d+$")
        self.assertEqual(f"Browser address: active on {BROWSER_ADDRESS}:80", status_line(app, "Browser address"))
        self.assertEqual((0, "0 Hits"), app.exit())
        self.assertNotIn(f"{BROWSER_ADDRESS}:443", "\n".join(app.stdout))

    def test_a_failed_bind_on_its_port_443_is_reported_and_https_goes_on(self):
        put_browser_address(self)
        holder = socket.socket()
        self.addCleanup(holder.close)
        # An earlier test's closed connections may still wait on the port.
        holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        holder.bind((BROWSER_ADDRESS, 443))
        holder.listen()
        app = start(self, {"BLINKET_TLS_BIND": None})
        app.wait_line(r"^Blinket TLS listening on 127\.0\.0\.1:443$")
        self.assertEqual(f"Browser address: active on {BROWSER_ADDRESS}:80; HTTPS not active (cannot listen on "
                         f"{BROWSER_ADDRESS}:443: Address already in use)", status_line(app, "Browser address"))
        self.assertEqual("HTTPS: On", status_line(app, "HTTPS"))
        refused_handshake("127.0.0.1")
        self.assertEqual((0, "1 Hits"), app.exit())
        self.assertIn(f"blinket: cannot listen for HTTPS on {BROWSER_ADDRESS}:443: Address already in use; "
                      "HTTPS goes on without it", app.wait_end()[1])


@unittest.skipUnless(shutil.which("chromium"), "chromium is not installed")
class ChromiumTest(unittest.TestCase):
    """A page of a public site whose ad hosts point at Blinket. This documents
    the browser's local-network protection: a change in Chromium shows here."""

    def load(self, page_port, ad_address):
        with tempfile.TemporaryDirectory() as profile:
            out = subprocess.run(
                ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                 "--no-first-run", "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", f"--user-data-dir={profile}",
                 f"--host-resolver-rules=MAP *.example {ad_address}",
                 f"--ip-address-space-overrides=127.0.0.1:{page_port}=public",
                 "--virtual-time-budget=20000", "--dump-dom", f"http://127.0.0.1:{page_port}/"],
                capture_output=True, text=True, timeout=180)
        return out

    def test_public_pages_reach_the_browser_address_but_not_loopback(self):
        put_browser_address(self)
        app = start(self)
        app.wait_line(rf"^Blinket listening on {BROWSER_ADDRESS}:80$")
        port = banner_page.serve(self, [f"http://ad{i}.example/banner{i}.gif" for i in range(20)])

        out = self.load(port, BROWSER_ADDRESS)
        self.assertIn("<title>loaded 20 failed 0</title>", out.stdout, out.stderr[-2000:])
        out = self.load(port, "127.0.0.1")
        self.assertIn("<title>loaded 0 failed 20</title>", out.stdout, out.stderr[-2000:])
        self.assertEqual((0, "20 Hits"), app.exit())


if __name__ == "__main__":
    unittest.main()
