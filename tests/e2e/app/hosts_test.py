"""Black-box test of `blinket hosts FILE`, the export: the hosts lines on
stdout, notes on stderr (what a hosts file cannot say among them), a clear
error for a file that cannot be read, and no server started (the command ends
at once with no BLINKET_BIND). Usage: hosts_test.py path/to/blinket"""
import os
import subprocess
import sys
import tempfile
import unittest

BLINKET = None
DEADLINE = 60  # seconds; the command ends at once


def hosts(*args):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "BLINKET_BIND")}
    return subprocess.run([BLINKET, "hosts", *args], capture_output=True, text=True, env=env, timeout=DEADLINE,
                          stdin=subprocess.DEVNULL)


class Hosts(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def write(self, text):
        path = os.path.join(self.dir.name, "list.txt")
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_block_on_stdout_notes_on_stderr(self):
        path = self.write("# ad servers\n0.0.0.0 ads.example.com\n127.0.0.1 ads.example.com\n"
                          "tracker.example.net\nads..example\n")
        result = hosts(path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout,
                         "# BEGIN blinket: 2 blocked hosts sent to the browser address 192.0.2.80\n"
                         "192.0.2.80 ads.example.com\n192.0.2.80 tracker.example.net\n# END blinket\n")
        self.assertIn("list.txt:5 left out (not a host name): ads..example", result.stderr)
        self.assertIn("2 names (1 duplicate dropped)", result.stderr)
        self.assertNotIn("domain", result.stderr)

    def test_an_adblock_list_exported_says_what_hosts_lines_cannot(self):
        path = self.write("[Adblock Plus 2.0]\n||ads.example^\n||track.example^$third-party\n"
                          "||popup.example^$popup\n||news.example^$domain=a.example\n@@||ok.ads.example^\n"
                          "0.0.0.0 pixel.example\nexample.org##.ad\n/banner/*\n")
        result = hosts(path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout,
                         "# BEGIN blinket: 3 blocked hosts sent to the browser address 192.0.2.80\n"
                         "192.0.2.80 ads.example\n192.0.2.80 track.example\n192.0.2.80 pixel.example\n"
                         "# END blinket\n")
        self.assertIn("4 adblock rules skipped (1 limited to some sites, 1 to some request types, 1 cosmetic, "
                      "1 other)", result.stderr)
        self.assertIn("2 domains are here as exact names only: their subdomains are not", result.stderr)

    def test_a_list_saved_as_utf16_gives_its_names(self):
        path = os.path.join(self.dir.name, "utf16.txt")
        with open(path, "wb") as f:
            f.write("0.0.0.0 ads.example\r\n||track.example^\r\n".encode("utf-16"))
        result = hosts(path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("192.0.2.80 ads.example\n192.0.2.80 track.example\n", result.stdout)

    def test_a_huge_token_is_shown_shortened(self):
        result = hosts(self.write("ads.example\n" + "a" * (4 << 20) + "\n"))
        self.assertEqual(result.returncode, 0, result.stderr)
        line = next(line for line in result.stderr.splitlines() if "left out" in line)
        self.assertEqual(line, "blinket hosts: %s:2 left out (not a host name): %s" %
                         (os.path.join(self.dir.name, "list.txt"), "a" * 300))

    def test_errors(self):
        missing = os.path.join(self.dir.name, "missing.txt")
        cases = [
            ((missing,), 1, "blinket hosts: cannot read %s: No such file or directory\n" % missing),
            ((self.dir.name,), 1, "blinket hosts: cannot read %s: Is a directory\n" % self.dir.name),
            ((self.write("# nothing\n127.0.0.1 localhost\n"),), 1, None),
            ((), 2, None),
            (("a", "b"), 2, None),
        ]
        for args, status, stderr in cases:
            result = hosts(*args)
            self.assertEqual(result.returncode, status, (args, result.stderr))
            self.assertEqual(result.stdout, "", args)
            if stderr is not None:
                self.assertEqual(result.stderr, stderr)
            elif status == 2:
                self.assertTrue(result.stderr.startswith("usage: blinket hosts FILE\n"), result.stderr)
            else:
                self.assertIn("no host names in", result.stderr)


if __name__ == "__main__":
    BLINKET = sys.argv.pop(1)
    unittest.main()
