"""Black-box tests of what the program keeps: the data folder rule, the
remembered image, a bad settings file, an images folder that cannot be
written, and output whose reader goes away."""
import http.client
import os
import shutil
import subprocess
import tempfile
import unittest

from blinket_process import DEADLINE, EXE, Blinket

BLANK_GIF_SIZE = 43
IS_ROOT = os.geteuid() == 0
# Runs the program as an unprivileged user (root would write anywhere).
UNPRIVILEGED = ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups") if IS_ROOT else ()


def get(port, path="/ad.gif"):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        conn.request("GET", path)
        resp = conn.getresponse()
        return resp.status, resp.read()
    finally:
        conn.close()


def shared_folder(test):
    """A temporary folder that the unprivileged user may write too."""
    folder = tempfile.TemporaryDirectory(prefix="blinket-e2e-")
    test.addCleanup(folder.cleanup)
    os.chmod(folder.name, 0o777)
    return folder.name


class RememberedImageTest(unittest.TestCase):
    def test_the_chosen_image_survives_exit_and_restart(self):
        home = shared_folder(self)
        os.mkdir(os.path.join(home, "images"))
        for name in ("a.gif", "b.gif"):
            with open(os.path.join(home, "images", name), "wb") as f:
                f.write(b"GIF89a-" + name.encode())
        first = Blinket(home=home)
        self.addCleanup(first.close)
        first.send("select 1")
        first.send("select")
        first.wait_line(r"^1 b\.gif \(selected\)$")
        self.assertEqual(0, first.exit()[0])

        second = Blinket(home=home)
        self.addCleanup(second.close)
        self.assertEqual((200, b"GIF89a-b.gif"), get(second.port))
        self.assertEqual(0, second.exit()[0])

    def test_a_corrupt_settings_file_warns_once_and_starts_with_the_defaults(self):
        home = shared_folder(self)
        with open(os.path.join(home, "blinket.conf"), "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n\x00\x00garbage")
        app = Blinket(home=home)
        self.addCleanup(app.close)
        self.assertEqual((200, BLANK_GIF_SIZE), (get(app.port)[0], len(get(app.port)[1])))
        code, err = app.exit()[0], "".join(app.stderr)
        self.assertEqual(0, code)
        self.assertEqual(1, err.count("blinket: "), err)
        self.assertIn(f"blinket: ignoring {home}/blinket.conf: it is not text; using the defaults", err)


class FoldersTest(unittest.TestCase):
    def test_an_empty_images_folder_that_cannot_be_written_serves_the_built_in_gif(self):
        home = shared_folder(self)
        images = os.path.join(home, "images")
        os.mkdir(images, 0o555)
        os.chmod(images, 0o555)
        app = Blinket(home=home, prefix=UNPRIVILEGED)
        self.addCleanup(app.close)
        status, body = get(app.port)
        self.assertEqual((200, BLANK_GIF_SIZE), (status, len(body)))
        self.assertTrue(body.startswith(b"GIF89a"))
        app.send("select")
        app.wait_line(r"^0 \(built-in blank GIF\) \(selected\)$")
        app.send("status")
        app.wait_line(r"^Image Size: 43 bytes$")
        self.assertEqual(0, app.exit()[0])
        self.assertEqual([], os.listdir(images))

    def test_data_lives_beside_a_writable_program_else_in_the_users_data_folder(self):
        root = shared_folder(self)
        for writable in (True, False):
            with self.subTest(writable=writable):
                bin_dir = os.path.join(root, f"bin-{writable}")
                os.mkdir(bin_dir)
                exe = shutil.copy(EXE, bin_dir)
                os.chmod(bin_dir, 0o777 if writable else 0o555)
                env = {"BLINKET_HOME": None, "HOME": root, "XDG_DATA_HOME": None,
                       "XDG_CONFIG_HOME": os.path.join(root, "config")}
                app = Blinket(home=root, env=env, prefix=UNPRIVILEGED, exe=exe)
                self.addCleanup(app.close)
                self.assertEqual(0, app.exit()[0])
                data = bin_dir if writable else os.path.join(root, ".local", "share", "blinket")
                self.assertTrue(os.path.isfile(os.path.join(data, "images", "blank.gif")), data)


class OutputGoneTest(unittest.TestCase):
    def test_a_reader_that_goes_away_ends_nothing(self):
        """As in `blinket l | head -n 1`: the output closes after one line."""
        home = tempfile.TemporaryDirectory(prefix="blinket-e2e-")
        self.addCleanup(home.cleanup)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        # HTTPS off: a test beside this one may hold port 443, and the warning would join stderr.
        env.update(BLINKET_HOME=home.name, BLINKET_BIND="127.0.0.1:0", BLINKET_UI="headless", BLINKET_TLS_BIND="off")
        proc = subprocess.Popen([EXE, "l"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=env)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        line = proc.stdout.readline().decode()
        proc.stdout.close()  # what head does after its one line
        port = int(line.rsplit(":", 1)[1])
        for i in range(20):
            status, body = get(port, f"/ad{i}.gif")
            self.assertEqual((200, BLANK_GIF_SIZE), (status, len(body)), i)
        _, err = proc.communicate(b"Exit\n", timeout=DEADLINE)
        self.assertEqual(0, proc.returncode, err)
        self.assertEqual(
            b"blinket: the output has gone away; further rows are dropped, serving goes on\n", err)


if __name__ == "__main__":
    unittest.main()
