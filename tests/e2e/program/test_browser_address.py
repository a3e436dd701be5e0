"""Black-box tests of the browser address 192.0.2.80, each in a private network
namespace this test process makes for itself (root only): listened on beside
the usual address while it is on the loopback interface, reported missing
otherwise, never fatal; and a real browser showing why it matters."""
import http.client
import shutil
import socket
import ssl
import unittest

import banner_page
import browsers
import private_network
from blinket_process import Blinket
from private_network import BROWSER_ADDRESS, put_browser_address

AD_HOSTS = [f"ad{i}.example" for i in range(20)]
COST = "without it browsers (Chromium, Firefox) refuse the ad images of public pages mapped to 127.0.0.1"


def setUpModule():
    private_network.enter()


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


class BrowserCase:
    """A page of a public site (served from the browser address itself) whose
    ad hosts point at Blinket, in a browser given by load(page, ad_address).
    This documents the browsers' local-network protection: a change in a
    browser shows here."""

    def test_public_pages_reach_the_browser_address_but_not_loopback(self):
        put_browser_address(self)
        app = start(self)
        app.wait_line(rf"^Blinket listening on {BROWSER_ADDRESS}:80$")
        urls = [f"http://{name}/banner{i}.gif" for i, name in enumerate(AD_HOSTS)]
        page = banner_page.serve(self, urls, host=BROWSER_ADDRESS)
        self.assertEqual((20, 0), self.load(page, BROWSER_ADDRESS))
        page = banner_page.serve(self, urls, host=BROWSER_ADDRESS)
        self.assertEqual((0, 20), self.load(page, "127.0.0.1"))
        self.assertEqual((0, "20 Hits"), app.exit())


@unittest.skipUnless(shutil.which("chromium"), "chromium is not installed")
class ChromiumTest(BrowserCase, unittest.TestCase):
    def load(self, page, ad_address):
        return browsers.chromium(page, f"MAP *.example {ad_address}")


@unittest.skipUnless(shutil.which("firefox-esr"), "firefox-esr is not installed")
class FirefoxTest(BrowserCase, unittest.TestCase):
    def load(self, page, ad_address):
        private_network.map_hosts(self, AD_HOSTS, ad_address)
        return browsers.firefox(page)


if __name__ == "__main__":
    unittest.main()
