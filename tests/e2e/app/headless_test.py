"""Black-box test of the built program with the console front: start-up in an
empty program folder, stdin commands, the exported hit log and an export that
cannot be written, signals, and the error policy. Usage: headless_test.py path/to/blinket"""
import http.client
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import blinket_process
from blinket_process import Blinket, environment

DEADLINE = 60  # seconds; generous, the program answers at once


def hit(port):
    """One GET; the placeholder must come back."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=DEADLINE)
    conn.request("GET", "/banner.gif", headers={"Host": "ads.example"})
    response = conn.getresponse()
    body = response.read()
    conn.close()
    return response.status, body


def run(home, commands, args=()):
    return subprocess.run([blinket_process.EXE, *args], input=commands.encode(), env=environment(home),
                          capture_output=True, timeout=DEADLINE)


class Headless(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.home = self.dir.name

    def tearDown(self):
        self.dir.cleanup()

    def test_fresh_folder_status_export_and_exit(self):
        result = run(self.home, "status\nlog to screen\nExport Screen Log\nExit\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        out = result.stdout.decode()
        self.assertIn("Server Status: ", out)
        self.assertIn("No. of Hits: 0 Hits\n", out)
        self.assertIn("Hit Logging: Off\n", out)
        self.assertIn("Image Size: 43 bytes\n", out)
        self.assertEqual(out.splitlines()[-1], "0 Hits")
        hitlog = os.path.join(self.home, "Hitlog.txt")
        self.assertIn(hitlog, out)  # the console names the file it would open
        with open(hitlog, "rb") as f:
            self.assertEqual(f.read(), b"")
        images = os.path.join(self.home, "images")
        self.assertEqual(sorted(os.listdir(images)), ["Blinket.ico", "blank.gif"])
        with open(os.path.join(images, "Blinket.ico"), "rb") as f:
            self.assertEqual(f.read(4), b"\x00\x00\x01\x00")
        with open(os.path.join(images, "blank.gif"), "rb") as f:
            gif = f.read()
        self.assertEqual(len(gif), 43)
        self.assertTrue(gif.startswith(b"GIF89a"))
        self.assertEqual(result.stderr, b"")

    def test_select_and_unknown_commands(self):
        os.mkdir(os.path.join(self.home, "images"))
        for name, size in (("b.gif", 7), ("A.jpg", 12)):
            with open(os.path.join(self.home, "images", name), "wb") as f:
                f.write(b"x" * size)
        result = run(self.home, "status\nselect 1\nstatus\nselect 9\nfly away\nexit\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        out = result.stdout.decode()
        self.assertIn("Image Size: 12 bytes\n", out)
        self.assertIn("Image Size: 7 bytes\n", out)
        err = result.stderr.decode()
        self.assertIn("select: no image 9", err)
        self.assertIn("Unknown command: fly away", err)

    def test_logging_from_the_command_line(self):
        result = run(self.home, "status\nexit\n", args=["l"])
        self.assertIn("Hit Logging: On\n", result.stdout.decode())

    def test_an_error_shows_one_box_and_ends_with_a_failure_status(self):
        home = os.path.join(self.home, "file")
        open(home, "w").close()
        result = run(home, "status\n")
        self.assertNotEqual(result.returncode, 0)
        self.assertEqual(result.stderr.decode().count("ERROR: "), 1)
        self.assertIn("ERROR: Blinket can not continue", result.stderr.decode())
        self.assertNotIn("Hits", result.stdout.decode())

    def test_sigterm_closes_the_window_as_a_normal_end(self):
        app = Blinket(home=self.home)
        self.addCleanup(app.close)
        app.send("status")
        app.wait_line("^Image Size:")
        app.proc.send_signal(signal.SIGTERM)
        self.assertEqual(app.wait_end(DEADLINE)[0], 0)
        self.assertEqual(app.stdout[-1], "0 Hits")

    def test_end_of_input_and_the_hide_request_keep_it_running(self):
        app = Blinket(["m"], home=self.home)
        self.addCleanup(app.close)
        app.send("status")
        app.wait_line("^Image Size:")
        app.proc.stdin.close()
        app.proc.send_signal(signal.SIGUSR1)
        app.proc.send_signal(signal.SIGUSR1)
        with self.assertRaises(subprocess.TimeoutExpired):
            app.proc.wait(timeout=0.5)
        app.proc.send_signal(signal.SIGINT)
        self.assertEqual(app.wait_end(DEADLINE)[0], 0)
        self.assertEqual(app.stdout[-1], "0 Hits")


class FailedExport(unittest.TestCase):
    """An export that cannot be written is a box; the log stays and serving goes on."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.home = os.path.join(self.dir.name, "home")
        os.mkdir(self.home)

    def export_fails(self, reason, prefix=(), images=None):
        app = Blinket(["l"], home=self.home, images=images, prefix=prefix, env={"BLINKET_STATS": "off"})
        self.addCleanup(app.close)
        self.assertEqual(hit(app.port), (200, b"GIF89a"))
        app.wait_line("^ads.example\t")
        app.send("Export Screen Log")
        box = f"Cannot export the hit log: {self.home}/Hitlog.txt: {reason}"
        end = time.monotonic() + DEADLINE
        while box not in app.stderr and time.monotonic() < end and app.proc.poll() is None:
            time.sleep(0.05)
        self.assertEqual(app.stderr, [box])
        self.assertEqual(hit(app.port), (200, b"GIF89a"))
        app.send("status")
        app.wait_line("^No. of Hits: 2 Hits$")
        app.wait_line("^Hit Logging: On$")
        self.assertEqual(app.exit(), (0, "2 Hits"))

    def test_a_folder_in_the_files_place(self):
        os.mkdir(os.path.join(self.home, "Hitlog.txt"))
        self.export_fails("Is a directory", images={"a.gif": b"GIF89a"})

    def in_own_mounts(self, script):
        """A prefix that runs the program in a mount namespace of its own, after script (sh, $H the home)."""
        if os.geteuid() != 0:
            self.skipTest("needs root for a private mount namespace")
        return ("unshare", "-m", "sh", "-c", f'H={self.home}; mount --make-rprivate / && {script} && exec "$0" "$@"')

    def test_a_read_only_folder(self):
        # Root passes permissions, not a read-only mount.
        self.export_fails("Read-only file system", images={"a.gif": b"GIF89a"},
                          prefix=self.in_own_mounts('mount --bind "$H" "$H" && mount -o remount,bind,ro "$H"'))

    def test_a_full_disk(self):
        self.export_fails("No space left on device", prefix=self.in_own_mounts(
            'mount -t tmpfs -o size=1m tmpfs "$H" && mkdir "$H/images" && printf GIF89a > "$H/images/a.gif" && '
            '{ cat /dev/zero > "$H/filler" 2>/dev/null; true; }'))


if __name__ == "__main__":
    blinket_process.EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
