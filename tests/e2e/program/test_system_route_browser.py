"""End to end, the system route in real browsers, in network and mount
namespaces this test process makes for itself (root only): the built
name-service module where glibc finds it as installed, the package's
nsswitch.conf entry, and an index that `blinket hosts apply` writes (through
the root helper) of an adblock list into a /var/lib of the namespace. A public
page (served from its own address) shows images on subdomains of the list's
domains that the list never names: Chromium (which leaves its own DNS client
for glibc when nsswitch.conf names a service it does not know) and Firefox
ESR send every one to Blinket, over HTTP and HTTPS, and each counts once;
names the list does not block (a rule for pop-ups only, an exception) resolve
through DNS to their own server; the signal name that keeps browsers off DNS
over HTTPS resolves nowhere; a damaged index blocks nothing and breaks no
lookup. Each browser starts once and shows one page after another."""
import os
import shutil
import subprocess
import tempfile
import unittest

import browsers
import name_service
import page_session
import private_network
from blinket_process import EXE, Blinket
from private_network import BROWSER_ADDRESS

MODULE = os.environ.get("BLINKET_NSS_MODULE", "")
PAGE_ADDRESS = "198.51.100.10"  # the public site's server
OWN_ADDRESS = "198.51.100.20"   # what DNS gives every name: the hosts' own server
PLACEHOLDER_WIDTH = 1           # Blinket's built-in image
LIST = ("[Adblock Plus 2.0]\n! Title: the test's own list\n"
        "||adserver.example^\n"
        "||track.example.net^$third-party\n"
        "||pixel.metrics.example^$important,all\n"
        "@@||safe.adserver.example^\n"
        "||popup-only.example^$popup\n"
        "/banner/*/ad_\nexample.org##.sponsored\n")
POPUP_ONLY = "www.popup-only.example"
ALLOWED = "img.safe.adserver.example"
SIGNAL = "use-application-dns.net"
ENCRYPTED = "(encrypted: path unknown)"
ROUTE = None


def blocked_names(tag, count):
    """count names under the list's domains, none of them named by it; tag
    keeps each page's names new, so that no browser answers from its cache."""
    parents = ["adserver.example", "cdn.track.example.net", "pixel.metrics.example", "a.b.adserver.example"]
    return [f"{tag}{i}.{parents[i % len(parents)]}" for i in range(count)]


def setUpModule():
    global ROUTE
    if not MODULE:
        raise unittest.SkipTest("BLINKET_NSS_MODULE is not set (the build's libnss_blinket.so.2)")
    private_network.enter()
    for address in (BROWSER_ADDRESS, PAGE_ADDRESS, OWN_ADDRESS):
        subprocess.run(["ip", "addr", "add", f"{address}/32", "dev", "lo"], check=True)
    ROUTE = name_service.SystemRoute(MODULE, OWN_ADDRESS)
    unittest.addModuleCleanup(ROUTE.close)
    folder = tempfile.mkdtemp(prefix="blinket-system-route-")
    unittest.addModuleCleanup(shutil.rmtree, folder)
    path = os.path.join(folder, "list.txt")
    with open(path, "w") as f:
        f.write(LIST)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["BLINKET_HOME"] = os.path.join(folder, "home")
    result = subprocess.run([EXE, "hosts", "apply", path], capture_output=True, text=True, env=env, timeout=300,
                            stdin=subprocess.DEVNULL)
    if result.returncode != 0:
        raise AssertionError(f"blinket hosts apply: {result.returncode} {result.stdout} {result.stderr}")
    if not os.path.exists(name_service.INDEX):
        raise AssertionError(f"blinket hosts apply wrote no index: {result.stdout}")


class Lookups(unittest.TestCase):
    """What every program of the namespace gets from glibc."""

    def test_names_under_a_listed_domain_get_blinket_s_address_and_never_reach_dns(self):
        for name in ("adserver.example", "deep.er.adserver.example", "x.track.example.net"):
            self.assertEqual([BROWSER_ADDRESS], name_service.lookup(name), name)
            self.assertFalse(ROUTE.dns.asked_address(name), name)
        for name in (POPUP_ONLY, ALLOWED, "other.example"):
            self.assertEqual([OWN_ADDRESS], name_service.lookup(name), name)

    def test_the_signal_name_does_not_resolve(self):
        self.assertEqual([], name_service.lookup(SIGNAL))
        self.assertFalse(ROUTE.dns.asked_address(SIGNAL))


class SystemRouteCase:
    """One browser, started once on a page session of the public site; start
    (cls, url, ca_file) starts it. Blinket's certificate authority is made
    first, so the browser can trust it from its start."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="blinket-route-home-")
        cls.addClassCleanup(shutil.rmtree, cls.folder)
        cls.ca_home = os.path.join(cls.folder, "with-ca")
        os.mkdir(cls.ca_home)
        first = Blinket(("l",), home=cls.ca_home, env={"BLINKET_TLS_CA": "on"})
        first.exit()
        cls.own = page_session.OwnServer(cls.addClassCleanup, OWN_ADDRESS)
        cls.session = page_session.Session(cls.addClassCleanup, PAGE_ADDRESS)
        cls.session.browser = cls.start(cls.session.url, os.path.join(cls.ca_home, "blinket-ca.crt"))

    def blinket(self, home, env=None):
        """Blinket on the browser address's ports 80 and 443, listing its hits."""
        os.makedirs(home, exist_ok=True)
        app = Blinket(("l",), home=home, bind=f"{BROWSER_ADDRESS}:80", tls_bind=f"{BROWSER_ADDRESS}:443", env=env)
        self.addCleanup(app.close)
        return app

    def hits(self, app, count):
        """The next count hit rows of app as (host, path without its query), sorted."""
        rows = [app.wait_line(r"\t").split("\t") for _ in range(count)]
        return sorted((host, document.split("?")[0]) for host, _, document in rows)

    def test_every_subdomain_of_a_listed_domain_reaches_blinket_over_http_and_https(self):
        app = self.blinket(self.ca_home, {"BLINKET_TLS_CA": "on"})
        http, https = blocked_names("plain", 8), blocked_names("secure", 8)
        urls = ([f"http://{name}/banner{i}.gif" for i, name in enumerate(http)]
                + [f"https://{name}/banner{i}.gif" for i, name in enumerate(https)]
                + [f"http://{POPUP_ONLY}/pop.png", f"http://{ALLOWED}/kept.png", f"http://{SIGNAL}/x.png"])
        self.own.clear()
        widths = self.session.show(urls)
        self.assertEqual([PLACEHOLDER_WIDTH] * 16 + [page_session.OWN_WIDTH] * 2 + [0], widths)
        self.assertEqual(sorted((name, f"/banner{i % 8}.gif") for i, name in enumerate(http + https)),
                         self.hits(app, 16))
        self.assertEqual((0, "16 Hits"), app.exit())
        self.assertEqual({POPUP_ONLY, ALLOWED}, set(self.own.hosts()) & {url.split("/")[2] for url in urls})
        for name in http + https + [SIGNAL]:
            self.assertFalse(ROUTE.dns.asked_address(name), f"{name} reached DNS")

    def test_refused_https_counts_once_per_name_by_its_server_name(self):
        app = self.blinket(os.path.join(self.folder, "without-ca"))
        names = blocked_names("refused", 8)
        widths = self.session.show([f"https://{name}/banner.gif" for name in names])
        self.assertEqual([0] * 8, widths)
        self.assertEqual(sorted((name, ENCRYPTED) for name in names), self.hits(app, 8))
        self.assertEqual((0, "8 Hits"), app.exit())

    def test_a_damaged_index_blocks_nothing_and_every_name_resolves(self):
        with open(name_service.INDEX, "rb") as f:
            good = f.read()
        self.addCleanup(name_service.replace_index, good)
        damaged = bytearray(good)
        damaged[len(good) // 2] ^= 0x20
        name_service.replace_index(bytes(damaged))
        app = self.blinket(os.path.join(self.folder, "damaged"))
        names = blocked_names("open", 8)
        self.own.clear()
        widths = self.session.show([f"http://{name}/banner.gif" for name in names])
        self.assertEqual([page_session.OWN_WIDTH] * 8, widths)
        self.assertEqual(sorted(names), sorted(set(self.own.hosts()) & set(names)))
        self.assertEqual((0, "0 Hits"), app.exit())


@unittest.skipUnless(shutil.which("chromium"), "chromium is not installed")
@unittest.skipUnless(shutil.which("certutil"), "certutil (libnss3-tools) is not installed")
class ChromiumSystemRouteTest(SystemRouteCase, unittest.TestCase):
    @classmethod
    def start(cls, url, ca_file):
        return browsers.start_chromium(cls.addClassCleanup, url, ca_file)


@unittest.skipUnless(shutil.which("firefox-esr"), "firefox-esr is not installed")
@unittest.skipUnless(shutil.which("certutil"), "certutil (libnss3-tools) is not installed")
class FirefoxSystemRouteTest(SystemRouteCase, unittest.TestCase):
    @classmethod
    def start(cls, url, ca_file):
        return browsers.start_firefox(cls.addClassCleanup, url, ca_file)


if __name__ == "__main__":
    unittest.main()
