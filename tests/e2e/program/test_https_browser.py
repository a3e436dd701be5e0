"""Black-box test of HTTPS with the local certificate authority in a real
browser: headless Chromium whose private certificate store trusts
blinket-ca.crt loads a page of HTTPS banners from hosts mapped to Blinket, in
a private network namespace (root only) so that Blinket listens on port 443."""
import os
import shutil
import subprocess
import tempfile
import unittest

import banner_page
import private_network
from blinket_process import Blinket

IMAGES = 12


def setUpModule():
    private_network.enter()


@unittest.skipUnless(shutil.which("chromium"), "chromium is not installed")
@unittest.skipUnless(shutil.which("certutil"), "certutil (libnss3-tools) is not installed")
class ChromiumHTTPSTest(unittest.TestCase):
    def test_every_banner_loads_over_https_and_each_counts_once(self):
        app = Blinket(("l",), tls_bind="127.0.0.1:443", env={"BLINKET_TLS_CA": "on"})
        self.addCleanup(app.close)
        port = banner_page.serve(self, [f"https://ad{i}.tracker.example/banner{i}.gif?slot={i}"
                                        for i in range(IMAGES)])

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
                 "--virtual-time-budget=20000", "--dump-dom", f"http://127.0.0.1:{port}/"],
                capture_output=True, text=True, timeout=180, env=dict(os.environ, HOME=home))
        self.assertIn(f"<title>loaded {IMAGES} failed 0</title>", out.stdout, out.stderr[-2000:])
        self.assertEqual((0, f"{IMAGES} Hits"), app.exit())


if __name__ == "__main__":
    unittest.main()
