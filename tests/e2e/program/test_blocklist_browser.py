"""End to end, in a private network and mount namespace this test process makes
for itself (root only): a blocklist applied with `blinket hosts apply` writes
the namespace's own /etc/hosts (a bind-mounted temporary file, never the
machine's), and a real browser then resolves a public page's ad hosts through
it: every listed host's image comes from Blinket and is counted, a host the
list excepts is left alone, and `blinket hosts remove` gives the file back."""
import os
import shutil
import subprocess
import tempfile
import unittest

import banner_page
import browsers
import private_hosts
import private_network
from blinket_process import EXE, Blinket
from private_network import BROWSER_ADDRESS, put_browser_address

AD_HOSTS = [f"ads{i}.tracker{i % 3}.example" for i in range(12)]
EXCEPTED = AD_HOSTS[0]
# The adblock forms a real list mixes: domain rules (with options that limit
# nothing), an exception, and rules a name cannot carry (skipped): one
# limited to pop-ups, a path, a cosmetic rule.
LIMITED = "popup.example"
LIST = ("[Adblock Plus 2.0]\n! a comment\n"
        + "".join(f"||{name}^\n" for name in AD_HOSTS[:6])
        + "".join(f"||{name}^$third-party,important\n" for name in AD_HOSTS[6:])
        + f"@@||{EXCEPTED}^\n||{LIMITED}^$popup\n/banner/*/ad_\nexample.org##.sponsored\n")
FOREIGN = b"127.0.0.1\tlocalhost\n::1 localhost ip6-localhost\n"


def setUpModule():
    private_network.enter()
    # The helper writes its backup beside /etc/hosts and takes an index of the
    # name-service module away: never the machine's.
    private_hosts.overlay("/etc")
    private_hosts.overlay("/var/lib")


class BlocklistCase:
    """load(page) runs a browser that resolves names through /etc/hosts."""

    def setUp(self):
        folder = tempfile.TemporaryDirectory(prefix="blinket-blocklist-")
        self.addCleanup(folder.cleanup)
        self.home = os.path.join(folder.name, "home")
        os.mkdir(self.home)
        self.hosts = os.path.join(folder.name, "hosts")
        with open(self.hosts, "wb") as f:
            f.write(FOREIGN)
        os.chmod(self.hosts, 0o644)
        subprocess.run(["mount", "--bind", self.hosts, "/etc/hosts"], check=True)
        self.addCleanup(subprocess.run, ["umount", "/etc/hosts"], check=True)
        self.list = os.path.join(folder.name, "ads.txt")
        with open(self.list, "w") as f:
            f.write(LIST)

    def hosts_command(self, *args):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["BLINKET_HOME"] = self.home
        result = subprocess.run([EXE, "hosts", *args], capture_output=True, text=True, env=env, timeout=300,
                                stdin=subprocess.DEVNULL)
        self.assertEqual(0, result.returncode, result.stderr)
        return result

    def test_a_page_s_listed_ad_hosts_load_blinket_s_image(self):
        put_browser_address(self)
        self.hosts_command("apply", self.list)
        with open("/etc/hosts", "rb") as f:
            written = f.read()
        self.assertTrue(written.startswith(FOREIGN))
        for name in AD_HOSTS[1:]:
            self.assertIn(f"{BROWSER_ADDRESS} {name}\n".encode(), written)
        self.assertNotIn(EXCEPTED.encode(), written)
        self.assertNotIn(LIMITED.encode(), written)

        app = Blinket(home=self.home, env={"BLINKET_BIND": None}, wait_listening=False)
        self.addCleanup(app.close)
        app.wait_line(rf"^Blinket listening on {BROWSER_ADDRESS}:80$")
        page = banner_page.serve(self, [f"http://{name}/banner{i}.gif" for i, name in enumerate(AD_HOSTS)],
                                 host=BROWSER_ADDRESS)
        # The excepted host resolves nowhere in this namespace: its image fails.
        self.assertEqual((len(AD_HOSTS) - 1, 1), self.load(page))
        self.assertEqual((0, f"{len(AD_HOSTS) - 1} Hits"), app.exit())

        self.hosts_command("remove")
        with open("/etc/hosts", "rb") as f:
            self.assertEqual(FOREIGN, f.read())


@unittest.skipUnless(shutil.which("chromium"), "chromium is not installed")
class ChromiumTest(BlocklistCase, unittest.TestCase):
    def load(self, page):
        return browsers.chromium(page)


@unittest.skipUnless(shutil.which("firefox-esr"), "firefox-esr is not installed")
class FirefoxTest(BlocklistCase, unittest.TestCase):
    def load(self, page):
        return browsers.firefox(page)


if __name__ == "__main__":
    unittest.main()
