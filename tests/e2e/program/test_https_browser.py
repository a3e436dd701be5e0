"""Black-box test of HTTPS with the local certificate authority in a real
browser: headless Chromium whose private certificate store trusts
blinket-ca.crt loads a page of HTTPS banners from hosts mapped to Blinket, in
a private network namespace (root only) so that Blinket listens on port 443."""
import http.server
import os
import shutil
import subprocess
import tempfile
import threading
import unittest

import private_network
from blinket_process import Blinket

IMAGES = 12


def setUpModule():
    private_network.enter()


class _Page(http.server.BaseHTTPRequestHandler):
    """A page whose title tells how many of its HTTPS banners loaded with a
    real size (naturalWidth) and how many failed."""
    body = ("<!doctype html><html><head><title>waiting</title><script>"
            "var ok=0,bad=0;function done(img,loaded){loaded&&img.naturalWidth>0?ok++:bad++;"
            f"if(ok+bad=={IMAGES})document.title='loaded '+ok+' failed '+bad;}}</script></head><body>"
            + "".join(f'<img src="https://ad{i}.tracker.example/banner{i}.gif?slot={i}" '
                      f'onload="done(this,true)" onerror="done(this,false)">' for i in range(IMAGES))
            + "</body></html>").encode()

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(self.body)))
        self.end_headers()
        self.wfile.write(self.body)

    def log_message(self, *args):
        pass


@unittest.skipUnless(shutil.which("chromium"), "chromium is not installed")
@unittest.skipUnless(shutil.which("certutil"), "certutil (libnss3-tools) is not installed")
class ChromiumHTTPSTest(unittest.TestCase):
    def test_every_banner_loads_over_https_and_each_counts_once(self):
        app = Blinket(("l",), tls_bind="127.0.0.1:443", env={"BLINKET_TLS_CA": "on"})
        self.addCleanup(app.close)
        pages = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Page)
        self.addCleanup(pages.server_close)
        threading.Thread(target=pages.serve_forever, daemon=True).start()
        self.addCleanup(pages.shutdown)

        with tempfile.TemporaryDirectory() as home:
            # Chromium reads the user's certificate store from ~/.pki/nssdb.
            store = os.path.join(home, ".pki", "nssdb")
            os.makedirs(store)
            subprocess.run(["certutil", "-N", "-d", f"sql:{store}", "--empty-password"], check=True)
            subprocess.run(["certutil", "-A", "-d", f"sql:{store}", "-n", "Blinket local placeholder CA",
                            "-t", "C,,", "-i", os.path.join(app.home, "blinket-ca.crt")], check=True)
            out = subprocess.run(
                ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                 "--no-first-run", "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", f"--user-data-dir={home}/profile",
                 "--host-resolver-rules=MAP *.tracker.example 127.0.0.1",
                 "--virtual-time-budget=20000", "--dump-dom", f"http://127.0.0.1:{pages.server_address[1]}/"],
                capture_output=True, text=True, timeout=180, env=dict(os.environ, HOME=home))
        self.assertIn(f"<title>loaded {IMAGES} failed 0</title>", out.stdout, out.stderr[-2000:])
        self.assertEqual((0, f"{IMAGES} Hits"), app.exit())


if __name__ == "__main__":
    unittest.main()
