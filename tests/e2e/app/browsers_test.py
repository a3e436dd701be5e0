"""The browsers' route switched for the user alone: `blinket hosts browsers
on|off|status` against GNOME's real proxy settings (gsettings with the dconf
backend in a private D-Bus session, as XDG_CURRENT_DESKTOP=GNOME), KDE's
kioslaverc, and a desktop with neither. Off gives the settings from before
back exactly."""
import http.client
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from blinket_process import Blinket

BLINKET = None
SCHEMA = "org.gnome.system.proxy"


def answers(pac, hosts):
    """What the auto-config answers for each host, in Debian's nodejs."""
    script = ("eval(require('fs').readFileSync(0, 'latin1') + ';globalThis.FindProxy = FindProxyForURL;');"
              f"for (const h of {json.dumps(hosts)}) console.log(FindProxy('http://' + h + '/', h));")
    result = subprocess.run(["node", "-e", script], input=pac, capture_output=True, timeout=60, check=True)
    return dict(zip(hosts, result.stdout.decode().splitlines()))


def fetch_pac(port):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    conn.request("GET", "/blinket.pac?v=1")
    resp = conn.getresponse()
    body = resp.read()
    conn.close()
    assert resp.status == 200, resp.status
    return body


class Browsers(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="blinket-browsers-")
        self.addCleanup(self.dir.cleanup)
        root = self.dir.name
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        for name in ("config", "run", "home"):
            os.mkdir(os.path.join(root, name), 0o700)
        self.env.update(HOME=root, XDG_CONFIG_HOME=os.path.join(root, "config"),
                        XDG_RUNTIME_DIR=os.path.join(root, "run"), BLINKET_HOME=os.path.join(root, "home"),
                        BLINKET_BIND="127.0.0.1:3128", GSETTINGS_BACKEND="dconf")

    def session(self, script, desktop):
        """Runs the shell script in a private D-Bus session (dconf is started
        on demand inside it); its output."""
        env = dict(self.env, XDG_CURRENT_DESKTOP=desktop, BLINKET=BLINKET)
        result = subprocess.run(["dbus-run-session", "--", "sh", "-ec", script], env=env, capture_output=True,
                                timeout=120)
        self.assertEqual(0, result.returncode, result.stderr.decode())
        return result.stdout.decode()

    @unittest.skipUnless(shutil.which("dbus-run-session") and shutil.which("gsettings") and shutil.which("dconf"),
                         "needs dbus, gsettings and dconf (scripts/setup test installs them)")
    def test_gnome_settings_point_at_the_auto_config_and_come_back_exactly(self):
        out = self.session(f"""
            gsettings set {SCHEMA}.http host proxy.corp.example
            gsettings set {SCHEMA}.http port 8080
            gsettings set {SCHEMA} mode manual
            dconf dump / > before
            "$BLINKET" hosts browsers on
            echo "mode=$(gsettings get {SCHEMA} mode)"
            echo "url=$(gsettings get {SCHEMA} autoconfig-url)"
            "$BLINKET" hosts browsers on
            "$BLINKET" hosts browsers status
            "$BLINKET" hosts browsers off
            dconf dump / > after
            cmp before after && echo same
            "$BLINKET" hosts browsers status
            """, "GNOME")
        self.assertIn("Browsers: on (GNOME proxy settings); they load http://127.0.0.1:3128/blinket.pac?v=1", out)
        self.assertIn("mode='auto'\n", out)
        self.assertIn("url='http://127.0.0.1:3128/blinket.pac?v=1'\n", out)
        self.assertIn("Address: http://127.0.0.1:3128/blinket.pac?v=1\n", out)
        self.assertIn("same\n", out)
        self.assertTrue(out.endswith("Browsers: off\n"), out)

    @unittest.skipUnless(shutil.which("dbus-run-session") and shutil.which("gsettings") and shutil.which("dconf"),
                         "needs dbus, gsettings and dconf (scripts/setup test installs them)")
    def test_gnome_keys_never_set_are_reset_not_set(self):
        out = self.session(f"""
            "$BLINKET" hosts browsers on
            "$BLINKET" hosts browsers off
            echo "dump=[$(dconf dump /system/proxy/)]"
            """, "GNOME")
        self.assertIn("dump=[]\n", out)

    def test_kde_settings_are_set_and_given_back(self):
        rc = os.path.join(self.env["XDG_CONFIG_HOME"], "kioslaverc")
        before = "[Proxy Settings]\nProxyType=1\nhttpProxy=http://proxy.corp.example 8080\n\n[Other]\nkept=yes\n"
        with open(rc, "w") as f:
            f.write(before)
        env = dict(self.env, XDG_CURRENT_DESKTOP="KDE")
        on = subprocess.run([BLINKET, "hosts", "browsers", "on"], env=env, capture_output=True, timeout=60)
        self.assertEqual(0, on.returncode, on.stderr)
        with open(rc) as f:
            during = f.read()
        self.assertIn("ProxyType=2\n", during)
        self.assertIn("Proxy Config Script=http://127.0.0.1:3128/blinket.pac?v=1\n", during)
        self.assertIn("[Other]\nkept=yes\n", during)
        off = subprocess.run([BLINKET, "hosts", "browsers", "off"], env=env, capture_output=True, timeout=60)
        self.assertEqual(0, off.returncode, off.stderr)
        with open(rc) as f:
            self.assertEqual(before, f.read())

    @unittest.skipUnless(shutil.which("node"), "needs nodejs (scripts/setup test installs it)")
    def test_the_running_program_serves_the_sources_block_and_an_allow_and_a_block_reach_it(self):
        listing = os.path.join(self.dir.name, "list.txt")
        with open(listing, "w") as f:
            f.write("||ads.example^\n||track.example^$third-party\n||popup.example^$popup\n0.0.0.0 pixel.example\n")
        env = dict(self.env, XDG_CURRENT_DESKTOP="")
        app = Blinket(exe=BLINKET, home=env["BLINKET_HOME"], env={k: env[k] for k in ("HOME", "XDG_CONFIG_HOME",
                                                                         "XDG_CURRENT_DESKTOP")})
        self.addCleanup(app.close)
        on = subprocess.run([BLINKET, "hosts", "browsers", "on", listing], env=env, capture_output=True, timeout=60)
        self.assertEqual(0, on.returncode, on.stderr)
        proxy = f"PROXY 127.0.0.1:{app.port}"
        hosts = ["a.ads.example", "ads.example", "x.track.example", "popup.example", "pixel.example",
                 "x.pixel.example", "other.example"]
        self.assertEqual(answers(fetch_pac(app.port), hosts), {
            "a.ads.example": proxy, "ads.example": proxy, "x.track.example": proxy,
            "popup.example": "DIRECT", "pixel.example": proxy, "x.pixel.example": "DIRECT",
            "other.example": "DIRECT"})
        allow = subprocess.run([BLINKET, "hosts", "allow", "a.ads.example"], env=env, capture_output=True, timeout=60)
        self.assertEqual(0, allow.returncode, allow.stderr)
        after = answers(fetch_pac(app.port), ["a.ads.example", "x.a.ads.example", "b.ads.example"])
        self.assertEqual(after, {"a.ads.example": "DIRECT", "x.a.ads.example": "DIRECT", "b.ads.example": proxy})
        status = subprocess.run([BLINKET, "hosts", "browsers", "status"], env=env, capture_output=True, timeout=60)
        self.assertIn(b"Browsers: on (no desktop settings), 2 domains\n", status.stdout)
        # A host of the user's own, blocked with everything under it, reaches the running program too.
        block = subprocess.run([BLINKET, "hosts", "block", "own.example"], env=env, capture_output=True, timeout=60)
        self.assertEqual(0, block.returncode, block.stderr)
        after = answers(fetch_pac(app.port), ["own.example", "x.own.example", "notown.example"])
        self.assertEqual(after, {"own.example": proxy, "x.own.example": proxy, "notown.example": "DIRECT"})
        # Fetching the auto-config is not a hit.
        self.assertEqual((0, "0 Hits"), app.exit())

    def test_without_desktop_settings_it_says_what_to_do(self):
        env = dict(self.env, XDG_CURRENT_DESKTOP="")
        on = subprocess.run([BLINKET, "hosts", "browsers", "on"], env=env, capture_output=True, timeout=60)
        self.assertEqual(0, on.returncode, on.stderr)
        self.assertIn(b"Browsers: on (no desktop settings)", on.stdout)
        self.assertIn(b"--proxy-pac-url=http://127.0.0.1:3128/blinket.pac?v=1", on.stdout)
        self.assertIn(b"Automatic proxy configuration URL", on.stdout)
        usage = subprocess.run([BLINKET, "hosts", "browsers", "sideways"], env=env, capture_output=True, timeout=60)
        self.assertEqual(2, usage.returncode)

    def test_a_block_too_big_for_a_browser_is_refused_before_anything_changes(self):
        big = os.path.join(self.dir.name, "big.txt")
        with open(big, "w") as f:
            f.writelines("||d%d.example^\n" % i for i in range(500000))
        env = dict(self.env, XDG_CURRENT_DESKTOP="")
        on = subprocess.run([BLINKET, "hosts", "browsers", "on", big], env=env, capture_output=True, timeout=120)
        self.assertEqual(1, on.returncode, on.stderr)
        self.assertTrue(on.stderr.startswith(b"blinket hosts browsers: "), on.stderr)
        self.assertEqual(b"", on.stdout)
        status = subprocess.run([BLINKET, "hosts", "browsers", "status"], env=env, capture_output=True, timeout=60)
        self.assertEqual(b"Browsers: off\n", status.stdout)


if __name__ == "__main__":
    BLINKET = sys.argv.pop(1)
    unittest.main(verbosity=2)
