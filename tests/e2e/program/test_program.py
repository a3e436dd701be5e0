"""Black-box tests of the built program: real clients against a headless blinket."""
import http.client
import os
import shutil
import socket
import subprocess
import tempfile
import unittest

from blinket_process import Blinket

BLANK_GIF_SIZE = 43


def raw_request(port, data, timeout=30):
    """Sends data on a fresh connection and returns everything until the server closes."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(data)
        chunks = []
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return b"".join(chunks)
            chunks.append(chunk)


class ServingTest(unittest.TestCase):
    def setUp(self):
        self.app = Blinket()
        self.addCleanup(self.app.close)

    def log_to_screen(self):
        """Switches logging on and waits until the switch is seen: stdin and
        the socket are separate ways in, so a request may be served before
        the command is read."""
        self.app.send("Log to Screen")
        self.app.send("status")
        self.app.wait_line("^Hit Logging: On$")

    def image_bytes(self):
        with open(os.path.join(self.app.home, "images", "blank.gif"), "rb") as f:
            return f.read()

    def test_every_path_gets_the_placeholder_and_every_hit_counts(self):
        conn = http.client.HTTPConnection("127.0.0.1", self.app.port, timeout=30)
        conn.request("GET", "/ads/x.js?id=1")
        resp = conn.getresponse()
        body = resp.read()
        self.assertEqual(200, resp.status)
        self.assertEqual("image/gif", resp.getheader("Content-Type"))
        self.assertEqual(BLANK_GIF_SIZE, len(body))
        self.assertEqual(self.image_bytes(), body)
        self.assertEqual("close", resp.getheader("Connection"))
        conn.close()

        raw = raw_request(self.app.port, b"GET /banner.gif HTTP/1.1\r\nHost: ads.example\r\n\r\n")
        head, _, body = raw.partition(b"\r\n\r\n")
        lines = head.split(b"\r\n")
        self.assertEqual(b"HTTP/1.1 200 OK", lines[0])
        wanted = [b"Connection: close", b"Content-Type: image/gif",
                  b"Content-Length: 43", b"Server: Blinket/1.4"]
        self.assertEqual(wanted, [l for l in lines[1:] if l in wanted])
        self.assertEqual(self.image_bytes(), body)

        post = raw_request(self.app.port,
                           b"POST /track HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcde")
        self.assertTrue(post.startswith(b"HTTP/1.1 200 OK\r\n"))
        self.assertTrue(post.endswith(self.image_bytes()))

        conn = http.client.HTTPConnection("127.0.0.1", self.app.port, timeout=30)
        conn.request("HEAD", "/pixel")
        resp = conn.getresponse()
        self.assertEqual(200, resp.status)
        self.assertEqual(b"", resp.read())
        conn.close()

        other = raw_request(self.app.port, b"DELETE /x HTTP/1.1\r\n\r\n")
        self.assertTrue(other.startswith(b"HTTP/1.1 "))

        code, last = self.app.exit()
        self.assertEqual(0, code)
        self.assertEqual("4 Hits", last)  # GET, GET, POST, HEAD; DELETE is not a hit

    def test_the_proxy_auto_config_is_served_and_is_not_a_hit(self):
        self.log_to_screen()
        for path in ("/blinket.pac", "/blinket.pac?v=7"):
            conn = http.client.HTTPConnection("127.0.0.1", self.app.port, timeout=30)
            conn.request("GET", path)
            resp = conn.getresponse()
            body = resp.read()
            conn.close()
            self.assertEqual(200, resp.status)
            self.assertEqual("application/x-ns-proxy-autoconfig", resp.getheader("Content-Type"))
            self.assertIn(b"function FindProxyForURL(", body)
        raw = raw_request(self.app.port, b"HEAD /blinket.pac HTTP/1.1\r\n\r\n")
        self.assertTrue(raw.startswith(b"HTTP/1.1 200 OK\r\n"), raw)
        raw_request(self.app.port, b"GET /after.gif HTTP/1.1\r\nHost: ads.example\r\n\r\n")
        # Only the image is listed and counted.
        self.assertEqual("ads.example\t \t/after.gif", self.app.wait_line(r"\t"))
        code, last = self.app.exit()
        self.assertEqual((0, "1 Hits"), (code, last))

    def test_curl_sees_the_image(self):
        out = subprocess.run(
            ["curl", "-sv", "-o", "/dev/null", f"http://127.0.0.1:{self.app.port}/ads/x.js"],
            capture_output=True, text=True, timeout=60)
        self.assertEqual(0, out.returncode, out.stderr)
        self.assertIn("< HTTP/1.1 200 OK", out.stderr)
        self.assertIn("< Content-Type: image/gif", out.stderr)

    def test_logged_hits_are_exported_byte_for_byte(self):
        self.log_to_screen()
        raw_request(self.app.port,
                    b"GET /banner.gif?x=1 HTTP/1.1\r\nHost: ads.example\r\n"
                    b"Referer: http://page.example/a\r\n\r\n")
        self.app.wait_line("^ads.example\thttp://page.example/a\t/banner.gif$")
        raw_request(self.app.port, b"GET /a%20b HTTP/1.0\r\n\r\n")
        self.app.wait_line("^ \t \t/a b$")
        self.app.send("Export Screen Log")
        self.app.send("status")
        self.app.wait_line("Off")  # logging ends off after an export
        with open(os.path.join(self.app.home, "Hitlog.txt"), "rb") as f:
            exported = f.read()
        self.assertEqual(b"Requested: ads.example/banner.gif\r\nBy: http://page.example/a\r\n\r\n"
                         b"Requested:  /a b\r\nBy:  \r\n\r\n", exported)
        code, last = self.app.exit()
        self.assertEqual("0 Hits", last)  # the export clears the counter

    def test_showblinket_brings_a_hidden_program_back(self):
        self.app.send("Hide Blinket")
        self.app.send("status")
        self.app.wait_line("(?i)hidden")
        raw_request(self.app.port, b"GET /showblinket HTTP/1.1\r\n\r\n")
        self.app.send("status")
        self.app.wait_line("(?i)shown")


class SecondInstanceTest(unittest.TestCase):
    def test_port_in_use_shows_the_message_and_ends(self):
        first = Blinket()
        self.addCleanup(first.close)
        second = Blinket(bind=f"127.0.0.1:{first.port}", wait_listening=False)
        self.addCleanup(second.close)
        code, _ = second.wait_end()
        self.assertNotEqual(0, code)
        err = "".join(second.stderr)
        self.assertIn("Something is already listening to 127.0.0.1", err)
        self.assertIn("Blinket will be shut down", err)


@unittest.skipUnless(shutil.which("chromium"), "chromium is not installed")
class BrowserTest(unittest.TestCase):
    IMAGES = 60

    def test_a_page_full_of_banners_loads_every_image(self):
        app = Blinket()
        self.addCleanup(app.close)
        with tempfile.TemporaryDirectory() as tmp:
            imgs = "".join(
                f'<img src="http://127.0.0.1:{app.port}/ads/banner{i}.gif?r={i}" '
                f'onload="done(true)" onerror="done(false)">' for i in range(self.IMAGES))
            page = os.path.join(tmp, "page.html")
            with open(page, "w") as f:
                f.write("<!doctype html><html><head><title>waiting</title><script>"
                        "var ok=0,bad=0;function done(g){g?ok++:bad++;"
                        f"if(ok+bad=={self.IMAGES})document.title='loaded '+ok+' failed '+bad;}}"
                        f"</script></head><body>{imgs}</body></html>")
            out = subprocess.run(
                ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                 "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync",
                 f"--user-data-dir={tmp}/profile", "--virtual-time-budget=20000",
                 "--dump-dom", "file://" + page],
                capture_output=True, text=True, timeout=180)
        self.assertIn(f"<title>loaded {self.IMAGES} failed 0</title>", out.stdout, out.stderr[-2000:])
        code, last = app.exit()
        self.assertEqual(f"{self.IMAGES} Hits", last)


if __name__ == "__main__":
    unittest.main()
