"""Black-box tests of Blinket as a browser's proxy for blocked hosts (a proxy
auto-config sends them to its HTTP address): an HTTPS request comes as a
CONNECT tunnel, which takes the path of a direct TLS connection. Refused, it
counts one hit by the server name of its ClientHello; with the certificate
authority the request inside is served. No HTTPS address is listened on: the
tunnel needs only the HTTP one. Also headless Chromium and Firefox ESR with
such a proxy auto-config loading HTTPS banners of made-up hosts."""
import base64
import os
import shutil
import socket
import ssl
import unittest

import banner_page
import browsers
from blinket_process import DEADLINE, Blinket

ENCRYPTED = "(encrypted: path unknown)"
ESTABLISHED = b"HTTP/1.1 200 Connection established\r\n\r\n"


def tunnel(port, target):
    """A socket through which CONNECT target has been answered."""
    s = socket.create_connection(("127.0.0.1", port), timeout=DEADLINE)
    s.sendall(f"CONNECT {target} HTTP/1.1\r\nHost: {target}\r\n\r\n".encode())
    head = b""
    while not head.endswith(b"\r\n\r\n"):
        byte = s.recv(1)
        if not byte:
            break
        head += byte
    if head != ESTABLISHED:
        s.close()
        raise AssertionError(f"CONNECT {target} was answered {head!r}")
    return s


def read_all(sock):
    chunks = []
    while chunk := sock.recv(65536):
        chunks.append(chunk)
    return b"".join(chunks)


class ProxyTest(unittest.TestCase):

    def start(self, env=None):
        app = Blinket(("l",), env=env)
        self.addCleanup(app.close)
        return app

    def test_a_refused_tunnel_is_one_hit_by_server_name_and_a_bad_target_gets_400(self):
        app = self.start()
        ctx = ssl.create_default_context()
        with tunnel(app.port, "ads.tracker.example:443") as s:
            with self.assertRaisesRegex(ssl.SSLError, "HANDSHAKE_FAILURE"):
                ctx.wrap_socket(s, server_hostname="ads.tracker.example")
        self.assertEqual(f"ads.tracker.example\t \t{ENCRYPTED}", app.wait_line(r"\t"))
        with socket.create_connection(("127.0.0.1", app.port), timeout=DEADLINE) as s:
            s.sendall(b"CONNECT ads.tracker.example HTTP/1.1\r\n\r\n")
            self.assertTrue(read_all(s).startswith(b"HTTP/1.1 400 Bad Request\r\n"))
        # Plain HTTP inside the tunnel is closed without a hit.
        with tunnel(app.port, "ads.tracker.example:443") as s:
            s.sendall(b"GET /x.gif HTTP/1.1\r\nHost: ads.tracker.example\r\n\r\n")
            self.assertEqual(b"", read_all(s))
        self.assertEqual((0, "1 Hits"), app.exit())

    def test_with_the_authority_the_request_inside_the_tunnel_gets_the_placeholder(self):
        app = self.start({"BLINKET_TLS_CA": "on"})
        ctx = ssl.create_default_context(cafile=os.path.join(app.home, "blinket-ca.crt"))
        with tunnel(app.port, "ads.tracker.example:443") as s, \
                ctx.wrap_socket(s, server_hostname="ads.tracker.example") as tls:
            tls.sendall(b"GET /banner.gif HTTP/1.1\r\nHost: ads.tracker.example\r\n"
                        b"Referer: https://news.example/page\r\n\r\n")
            answer = read_all(tls)
        head, _, body = answer.partition(b"\r\n\r\n")
        self.assertTrue(head.startswith(b"HTTP/1.1 200 OK\r\n"), head)
        self.assertIn(b"Content-Type: image/gif", head)
        self.assertTrue(body.startswith(b"GIF89a"))
        self.assertEqual("ads.tracker.example\thttps://news.example/page\t/banner.gif", app.wait_line(r"\t"))
        self.assertEqual((0, "1 Hits"), app.exit())


IMAGES = 12
NAMES = [f"ad{i}.tracker.example" for i in range(IMAGES)]
URLS = [f"https://{name}/banner{i}.gif?slot={i}" for i, name in enumerate(NAMES)]


def pac(port):
    """A proxy auto-config, as a data address, that sends the blocked names,
    and only them, to Blinket (the browser's own traffic to other hosts goes
    direct, and nowhere here)."""
    script = ('function FindProxyForURL(url, host) { return dnsDomainIs(host, ".tracker.example") ? '
              f'"PROXY 127.0.0.1:{port}" : "DIRECT"; }}')
    return f"data:application/x-ns-proxy-autoconfig;base64,{base64.b64encode(script.encode()).decode()}"


class BrowserCase:
    """The page comes from 127.0.0.1 directly; the proxy auto-config sends its
    banners through Blinket. The made-up names resolve nowhere: only the proxy
    sees them. A browser is given by load(page, pac, ca_file)."""

    def test_refused_banners_through_the_proxy_count_once_each_by_server_name(self):
        # Chromium opens two tunnels per refused banner; the hellos fold into one hit.
        app = Blinket(("l",))
        self.addCleanup(app.close)
        page = banner_page.serve(self, URLS)
        self.assertEqual((0, IMAGES), self.load(page, pac(app.port), None))
        rows = sorted(app.wait_line(r"\t") for _ in range(IMAGES))
        self.assertEqual(sorted(f"{name}\t \t{ENCRYPTED}" for name in NAMES), rows)
        self.assertEqual((0, f"{IMAGES} Hits"), app.exit())

    @unittest.skipUnless(shutil.which("certutil"), "certutil (libnss3-tools) is not installed")
    def test_with_the_authority_trusted_every_banner_loads_through_the_proxy(self):
        app = Blinket((), env={"BLINKET_TLS_CA": "on"})
        self.addCleanup(app.close)
        page = banner_page.serve(self, URLS)
        self.assertEqual((IMAGES, 0), self.load(page, pac(app.port), os.path.join(app.home, "blinket-ca.crt")))
        self.assertEqual((0, f"{IMAGES} Hits"), app.exit())


@unittest.skipUnless(shutil.which("chromium"), "chromium is not installed")
class ChromiumProxyTest(BrowserCase, unittest.TestCase):
    def load(self, page, pac_url, ca_file):
        return browsers.chromium(page, ca_file=ca_file, extra=(f"--proxy-pac-url={pac_url}",))


@unittest.skipUnless(shutil.which("firefox-esr"), "firefox-esr is not installed")
class FirefoxProxyTest(BrowserCase, unittest.TestCase):
    def load(self, page, pac_url, ca_file):
        return browsers.firefox(page, ca_file, {"network.proxy.type": 2, "network.proxy.autoconfig_url": pac_url})


if __name__ == "__main__":
    unittest.main()
