"""Black-box test of the built program with the console front: start-up in an
empty program folder, stdin commands, the exported hit log, signals, and the
error policy. Usage: headless_test.py path/to/blinket"""
import os
import signal
import subprocess
import sys
import tempfile
import unittest

import blinket_process
from blinket_process import Blinket, environment

DEADLINE = 60  # seconds; generous, the program answers at once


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


if __name__ == "__main__":
    blinket_process.EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
