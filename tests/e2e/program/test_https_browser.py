"""Black-box tests of HTTPS in real browsers, headless Chromium and Firefox
ESR, in a private network namespace (root only) where Blinket listens on the
browser address's port 443: a page of a public site (served from that address)
whose HTTPS banners come from hosts mapped to Blinket. With the certificate
authority trusted every banner loads; without it every one is refused; either
way the counter says one hit per banner."""
import os
import shutil
import unittest

import banner_page
import browsers
import private_network
from blinket_process import Blinket
from private_network import BROWSER_ADDRESS

IMAGES = 12
NAMES = [f"ad{i}.tracker.example" for i in range(IMAGES)]
URLS = [f"https://{name}/banner{i}.gif?slot={i}" for i, name in enumerate(NAMES)]


def setUpModule():
    private_network.enter()


class BrowserCase:
    """The cases, for a browser given by load(page, ca_file)."""

    def start(self, env):
        private_network.put_browser_address(self)
        app = Blinket((), tls_bind=f"{BROWSER_ADDRESS}:443", env=env)
        self.addCleanup(app.close)
        return app

    def test_with_the_authority_trusted_every_banner_loads_and_counts_once(self):
        app = self.start({"BLINKET_TLS_CA": "on"})
        page = banner_page.serve(self, URLS, host=BROWSER_ADDRESS)
        self.assertEqual((IMAGES, 0), self.load(page, os.path.join(app.home, "blinket-ca.crt")))
        self.assertEqual((0, f"{IMAGES} Hits"), app.exit())

    def test_without_the_authority_every_refused_banner_counts_once(self):
        # Each browser sends two ClientHellos per banner to a host that refuses them.
        app = self.start({})
        page = banner_page.serve(self, URLS, host=BROWSER_ADDRESS)
        self.assertEqual((0, IMAGES), self.load(page, None))
        self.assertEqual((0, f"{IMAGES} Hits"), app.exit())


@unittest.skipUnless(shutil.which("chromium"), "chromium is not installed")
@unittest.skipUnless(shutil.which("certutil"), "certutil (libnss3-tools) is not installed")
class ChromiumHTTPSTest(BrowserCase, unittest.TestCase):
    def load(self, page, ca_file):
        return browsers.chromium(page, f"MAP *.tracker.example {BROWSER_ADDRESS}", ca_file)


@unittest.skipUnless(shutil.which("firefox-esr"), "firefox-esr is not installed")
@unittest.skipUnless(shutil.which("certutil"), "certutil (libnss3-tools) is not installed")
class FirefoxHTTPSTest(BrowserCase, unittest.TestCase):
    def load(self, page, ca_file):
        private_network.map_hosts(self, NAMES, BROWSER_ADDRESS)
        return browsers.firefox(page, ca_file)


if __name__ == "__main__":
    unittest.main()
