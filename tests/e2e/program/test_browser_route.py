"""End to end, the browsers' route, in a private network and mount namespace
this test process makes for itself (root only), with no browser address on
lo and an /etc/hosts without any block (it maps only the hosts that have
their own server): Blinket runs as an unprivileged user (nobody) on an
unprivileged port and serves its proxy auto-config; `blinket hosts browsers
on` points GNOME's proxy settings (gsettings with dconf in a private D-Bus
session of that user) at it; Chromium and Firefox ESR, started once as the
same user with no proxy of their own, follow them. The block is an adblock
list of the test's domains among 200,000 generated ones, whose auto-config
stays under Chromium's limit. Every blocked host's image comes from Blinket
and counts, over HTTP, and over HTTPS as a refused tunnel counted by server
name; a host that is not blocked loads from its own server; a host allowed in
the running program passes in the running browser, which loads the
auto-config again from its new address (allowed in its console for
Chromium, with `blinket hosts allow` for Firefox)."""
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
import urllib.request

import browsers
import desktop_session
import page_session
import private_network
from blinket_process import DEADLINE, EXE, Blinket

BIND = "127.0.0.1:3128"
PAC_URL = f"http://{BIND}/blinket.pac"
PAC_LIMIT = 1048576  # Chromium refuses a larger auto-config without a word
PAGE_ADDRESS = "198.51.100.10"
OWN_ADDRESS = "198.51.100.20"
PLACEHOLDER_WIDTH = 1
ENCRYPTED = "(encrypted: path unknown)"
SCHEMA = "org.gnome.system.proxy"
GENERATED = 200000
DOMAINS = [f"ads{i}.example" for i in range(5)]
NOT_BLOCKED = "static.news.example"
ALLOWED_DOMAIN = "cdn.ads3.example"
ALLOWED = f"img.{ALLOWED_DOMAIN}"
# The program builds the auto-config of the 200,000 domains when it is first
# asked for it, and answers when it is done: under a second in the plain
# build, several seconds under ThreadSanitizer alone and many times that on a
# busy machine.
PAC_DEADLINE = 5 * DEADLINE if os.environ.get("BLINKET_SANITIZE") else DEADLINE


def generated(i):
    """Generated domain i, about as long as the names of the real lists."""
    return f"t{i * 2654435761 % 4294967296:08x}.track{i % 97}.example"


def blocked_names(tag, count):
    """count hosts under the blocked domains, some of them generated ones; tag
    keeps each page's names new."""
    return [f"{tag}{i}." + (DOMAINS[i % len(DOMAINS)] if i % 4 else generated(i * 997)) for i in range(count)]


def pac_answers(pac, hosts):
    """What FindProxyForURL of the auto-config text pac answers for each
    host, run in nodejs."""
    with tempfile.NamedTemporaryFile("w", suffix=".js") as script:
        script.write(pac + "\nfor (const h of process.argv.slice(2)) console.log(FindProxyForURL('http://' + h + '/', h));\n")
        script.flush()
        result = subprocess.run(["node", script.name, *hosts], capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise AssertionError(f"the auto-config fails in nodejs: {result.stderr[-2000:]}")
    return result.stdout.splitlines()


def served_pac():
    """The auto-config Blinket serves, as bytes."""
    with urllib.request.build_opener(urllib.request.ProxyHandler({})).open(PAC_URL, timeout=PAC_DEADLINE) as answer:
        return answer.read()


# The program as the unprivileged user runs it: a copy outside the build
# folder, which may lie in a folder only its owner can enter (a private clone).
PROGRAM = None


def setUpModule():
    global PROGRAM
    folder = tempfile.mkdtemp(prefix="blinket-program-")
    unittest.addModuleCleanup(shutil.rmtree, folder, True)
    os.chmod(folder, 0o755)
    PROGRAM = shutil.copy(EXE, os.path.join(folder, "blinket"))
    os.chmod(PROGRAM, 0o755)
    private_network.enter()
    for address in (PAGE_ADDRESS, OWN_ADDRESS):
        subprocess.run(["ip", "addr", "add", f"{address}/32", "dev", "lo"], check=True)
    # Only the hosts with a server of their own resolve; no block.
    hosts = tempfile.NamedTemporaryFile("w", prefix="blinket-hosts-", delete=False)
    unittest.addModuleCleanup(os.unlink, hosts.name)
    with hosts:
        hosts.write(f"127.0.0.1 localhost\n{OWN_ADDRESS} {NOT_BLOCKED} {ALLOWED}\n")
    os.chmod(hosts.name, 0o644)
    subprocess.run(["mount", "--bind", hosts.name, "/etc/hosts"], check=True)
    unittest.addModuleCleanup(subprocess.run, ["umount", "/etc/hosts"], check=True)


@unittest.skipUnless(shutil.which("node"), "nodejs is not installed (scripts/setup test installs it)")
@unittest.skipUnless(shutil.which("dbus-daemon") and shutil.which("gsettings") and shutil.which("dconf"),
                     "needs dbus, gsettings and dconf (scripts/setup test installs them)")
class BrowserRouteCase:
    """Blinket, the session and one browser, started once: start(cls, url, env, user)."""

    @classmethod
    def setUpClass(cls):
        cls.desktop = desktop_session.DesktopSession(cls.addClassCleanup)
        path = os.path.join(cls.desktop.folder, "list.txt")
        with open(path, "w") as f:
            f.write("[Adblock Plus 2.0]\n! Title: the test's own list\n")
            f.writelines(f"||{name}^\n" for name in DOMAINS)
            f.writelines(f"||{generated(i)}^$third-party\n" for i in range(GENERATED))
        on = cls.desktop.run(PROGRAM, "hosts", "browsers", "on", path, env={"BLINKET_BIND": BIND})
        if on.returncode != 0 or "GNOME proxy settings" not in on.stdout:
            raise AssertionError(f"blinket hosts browsers on: {on.returncode} {on.stdout} {on.stderr}")
        cls.first_url = cls.desktop.gsettings(SCHEMA, "autoconfig-url")
        cls.app = Blinket(("l",), home=cls.desktop.blinket_home, bind=BIND, env=cls.desktop.env,
                          prefix=cls.desktop.prefix(), exe=PROGRAM)
        cls.addClassCleanup(cls.app.close)
        cls.wait_for_block()
        cls.own = page_session.OwnServer(cls.addClassCleanup, OWN_ADDRESS)
        cls.session = page_session.Session(cls.addClassCleanup, PAGE_ADDRESS)
        cls.session.browser = cls.start(cls.session.url, cls.desktop.env, cls.desktop.user)

    @classmethod
    def wait_for_block(cls):
        """Until the served auto-config blocks the list (the program reads
        its sources after it starts listening)."""
        probe = blocked_names("probe", 2)
        end = time.monotonic() + PAC_DEADLINE
        while set(pac_answers(served_pac().decode(), probe)) != {f"PROXY {BIND}"}:
            if time.monotonic() > end:
                raise AssertionError("the served auto-config never blocked the list")
            time.sleep(0.2)

    def hits(self, count):
        """The next count hit rows as (host, path without its query), sorted."""
        rows = [self.app.wait_line(r"\t").split("\t") for _ in range(count)]
        return sorted((host, document.split("?")[0]) for host, _, document in rows)

    def test_a_blocked_host_s_image_comes_from_blinket_over_http_and_https(self):
        pac = served_pac()
        self.assertLessEqual(len(pac), PAC_LIMIT)
        samples = [generated(i) for i in range(0, GENERATED, GENERATED // 50)]
        self.assertEqual([f"PROXY {BIND}"] * len(samples) + ["DIRECT"] * 2,
                         pac_answers(pac.decode(), samples + [NOT_BLOCKED, "example"]))

        http, https = blocked_names("plain", 20), blocked_names("secure", 20)
        self.own.clear()
        widths = self.session.show([f"http://{name}/banner{i}.gif" for i, name in enumerate(http)]
                                   + [f"https://{name}/banner{i}.gif" for i, name in enumerate(https)]
                                   + [f"http://{NOT_BLOCKED}/logo.png"])
        self.assertEqual([PLACEHOLDER_WIDTH] * 20 + [0] * 20 + [page_session.OWN_WIDTH], widths)
        self.assertEqual(sorted([(name, f"/banner{i}.gif") for i, name in enumerate(http)]
                                + [(name, ENCRYPTED) for name in https]), self.hits(40))
        self.assertIn(NOT_BLOCKED, self.own.hosts())

    def test_an_allowed_host_passes_in_the_running_browser(self):
        before = blocked_names("before", 3)
        widths = self.session.show([f"http://{ALLOWED}/a.png"] + [f"http://{name}/b.gif" for name in before])
        self.assertEqual([PLACEHOLDER_WIDTH] * 4, widths)
        self.assertEqual(sorted([(ALLOWED, "/a.png")] + [(name, "/b.gif") for name in before]), self.hits(4))

        self.allow(ALLOWED_DOMAIN)
        # The browser takes the new auto-config at its own pace: the page
        # loads the allowed host's image until it comes from its own server.
        after = blocked_names("after", 3)
        self.own.clear()
        widths = self.session.show([f"http://{ALLOWED}/a.png"] + [f"http://{name}/b.gif" for name in after],
                                   retry=[f"http://{ALLOWED}/a.png"])
        self.assertEqual([page_session.OWN_WIDTH] + [PLACEHOLDER_WIDTH] * 3, widths)
        self.assertIn(ALLOWED, self.own.hosts())
        rows = self.hits(3 + self.session.tries[0] - 1)
        self.assertEqual(sorted([(name, "/b.gif") for name in after]), [row for row in rows if row[0] != ALLOWED])
        renewed = self.desktop.gsettings(SCHEMA, "autoconfig-url")
        self.assertRegex(renewed, "^'" + re.escape(PAC_URL) + r"\?v=\d+'$")
        self.assertNotEqual(self.first_url, renewed)

    def allow(self, name):
        """Allow in the running program (its console), which gives the
        browsers a new address; the auto-config is built again when they ask."""
        self.app.send(f"allow {name}")
        self.app.wait_line(rf"^{re.escape(name)} is allowed$")


@unittest.skipUnless(shutil.which("chromium"), "chromium is not installed")
class ChromiumBrowserRouteTest(BrowserRouteCase, unittest.TestCase):
    @classmethod
    def start(cls, url, env, user):
        return browsers.start_chromium(cls.addClassCleanup, url, env=env, user=user)


@unittest.skipUnless(shutil.which("firefox-esr"), "firefox-esr is not installed")
class FirefoxBrowserRouteTest(BrowserRouteCase, unittest.TestCase):
    @classmethod
    def start(cls, url, env, user):
        return browsers.start_firefox(cls.addClassCleanup, url, env=env, user=user)

    def allow(self, name):
        """Allow from the command line, beside the running program: the same
        user, no password."""
        result = self.desktop.run(PROGRAM, "hosts", "allow", name, env={"BLINKET_BIND": BIND})
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertIn(f"{name} is allowed", result.stdout)


if __name__ == "__main__":
    unittest.main()
