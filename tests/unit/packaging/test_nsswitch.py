"""packaging/blinket-nsswitch on nsswitch.conf files of the test's own: where
the entry goes, that adding twice changes nothing, that taking it out gives
the file back byte for byte, and that the file keeps what it is (mode, the
link to it, no rewrite without a change)."""
import os
import random
import re
import subprocess
import tempfile
import unittest

SCRIPT = os.environ.get("BLINKET_NSSWITCH", os.path.join(os.path.dirname(__file__), "../../../packaging/blinket-nsswitch"))
ENTRY = "blinket [NOTFOUND=return]"


def nsswitch(command, path, ok=True):
    result = subprocess.run(["sh", SCRIPT, command, path], capture_output=True, text=True, timeout=60)
    if ok and result.returncode != 0:
        raise AssertionError("%s %s failed (%d): %s" % (command, path, result.returncode, result.stderr))
    return result


def services(line):
    """The services of an active hosts line as glibc reads it: the words
    before any "#", without the actions in brackets; None for other lines."""
    match = re.match(r"\s*hosts\s*:(.*)", line.split("#", 1)[0])
    return re.sub(r"\[[^\]]*\]", " ", match.group(1)).split() if match else None


class Nsswitch(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.dir.name, "nsswitch.conf")

    def tearDown(self):
        self.dir.cleanup()

    def write(self, text):
        with open(self.path, "w", newline="") as f:
            f.write(text)

    def read(self):
        with open(self.path, newline="") as f:
            return f.read()

    def round_trip(self, original, added):
        self.write(original)
        self.assertNotEqual(nsswitch("has", self.path, ok=False).returncode, 0)
        nsswitch("add", self.path)
        self.assertEqual(self.read(), added)
        self.assertEqual(nsswitch("has", self.path, ok=False).returncode, 0)
        nsswitch("add", self.path)
        self.assertEqual(self.read(), added, "a second add changes nothing")
        nsswitch("remove", self.path)
        self.assertEqual(self.read(), original)
        nsswitch("remove", self.path)
        self.assertEqual(self.read(), original, "a second remove changes nothing")

    def test_the_entry_goes_after_files_and_comes_out_again(self):
        cases = [
            # Debian's default, and every other line as it is.
            ("passwd:         files\nhosts:          files dns\nnetworks:       files\n",
             "passwd:         files\nhosts:          files blinket [NOTFOUND=return] dns\nnetworks:       files\n"),
            # Tabs, the action of files, a comment that names files, no final newline.
            ("hosts:\tfiles [SUCCESS=return]\tmdns4_minimal [NOTFOUND=return] dns # files first",
             "hosts:\tfiles [SUCCESS=return] blinket [NOTFOUND=return]\tmdns4_minimal [NOTFOUND=return] dns"
             " # files first"),
            ("  hosts :files\n", "  hosts :files blinket [NOTFOUND=return]\n"),
            ("hosts: files#local\n", "hosts: files blinket [NOTFOUND=return]#local\n"),
            # No files: first, so that it still comes before DNS.
            ("hosts: resolve [!UNAVAIL=return] dns\n", "hosts: blinket [NOTFOUND=return] resolve [!UNAVAIL=return] dns\n"),
            ("hosts: myfiles filesystem dns\n", "hosts: blinket [NOTFOUND=return] myfiles filesystem dns\n"),
            ("hosts: blinketry dns\n", "hosts: blinket [NOTFOUND=return] blinketry dns\n"),
            # Commented-out lines are not the hosts line; every active one is.
            ("#hosts: files dns\nhosts: files dns\n", "#hosts: files dns\nhosts: files blinket [NOTFOUND=return] dns\n"),
            ("hosts: files\nhosts: dns\n", "hosts: files blinket [NOTFOUND=return]\nhosts: blinket [NOTFOUND=return] dns\n"),
        ]
        for original, added in cases:
            with self.subTest(original=original):
                self.round_trip(original, added)

    def test_an_entry_already_there_is_kept_by_add_and_taken_out_by_remove(self):
        for line, without in [
                ("hosts: files blinket [NOTFOUND=return] dns\n", "hosts: files dns\n"),
                # The administrator's own action and place.
                ("hosts: dns blinket\t[NOTFOUND=return,UNAVAIL=return]  files\n", "hosts: dns  files\n"),
                ("hosts:  blinket   files dns\n", "hosts:  files dns\n"),
                ("hosts: files blinket#x\n", "hosts: files#x\n"),
                ("hosts: files blinket dns blinket [NOTFOUND=return]\n", "hosts: files dns\n")]:
            with self.subTest(line=line):
                self.write(line)
                nsswitch("add", self.path)
                self.assertEqual(self.read(), line)
                nsswitch("remove", self.path)
                self.assertEqual(self.read(), without)

    def test_random_hosts_lines_round_trip_and_read_as_glibc_would(self):
        # Many active and commented hosts lines in one file: each gets one
        # entry, right after files or first, and the file comes back whole.
        rng = random.Random(20270103)
        blanks = [" ", "\t", "  ", " \t"]
        words = ["files", "dns", "mdns4_minimal", "myhostname", "resolve", "wins", "xfiles", "files2",
                 "blinketx", "[NOTFOUND=return]", "[!UNAVAIL=return]", "[SUCCESS=continue]", "#", "# files"]
        lines = []
        for _ in range(400):
            line = rng.choice(["", " ", "\t", "#"]) + "hosts" + rng.choice(["", " ", "\t"]) + ":"
            for _ in range(rng.randint(0, 6)):
                line += rng.choice(blanks + [""]) + rng.choice(words)
            lines.append(line + rng.choice(["", " ", "\t"]))
        original = "\n".join(lines) + "\n"
        self.write(original)
        nsswitch("add", self.path)
        added = self.read()
        after = added.split("\n")
        self.assertEqual(len(after), len(lines) + 1)
        for before, line in zip(lines, after):
            names = services(before)
            if names is None:
                self.assertEqual(line, before)
                continue
            expected = list(names)
            expected.insert(expected.index("files") + 1 if "files" in expected else 0, "blinket")
            self.assertEqual(services(line), expected, repr(before))
        nsswitch("add", self.path)
        self.assertEqual(self.read(), added)
        nsswitch("remove", self.path)
        self.assertEqual(self.read(), original)

    def test_bytes_of_no_encoding_are_kept(self):
        # Under a UTF-8 locale too: latin-1 bytes before files and in a comment.
        original = b"hosts: caf\xe9 files dns # \xff\xfe\n"
        with open(self.path, "wb") as f:
            f.write(original)
        env = dict(os.environ, LC_ALL="C.UTF-8")
        subprocess.run(["sh", SCRIPT, "add", self.path], check=True, env=env, timeout=60)
        with open(self.path, "rb") as f:
            self.assertEqual(f.read(), b"hosts: caf\xe9 files blinket [NOTFOUND=return] dns # \xff\xfe\n")
        subprocess.run(["sh", SCRIPT, "remove", self.path], check=True, env=env, timeout=60)
        with open(self.path, "rb") as f:
            self.assertEqual(f.read(), original)

    def test_the_file_keeps_its_mode_its_link_and_is_not_rewritten_without_a_change(self):
        real = os.path.join(self.dir.name, "real.conf")
        with open(real, "w") as f:
            f.write("hosts: files dns\n")
        os.chmod(real, 0o640)
        os.symlink("real.conf", self.path)
        nsswitch("add", self.path)
        self.assertTrue(os.path.islink(self.path))
        with open(real) as f:
            self.assertEqual(f.read(), "hosts: files %s dns\n" % ENTRY)
        self.assertEqual(os.stat(real).st_mode & 0o777, 0o640)
        before = os.stat(real)
        nsswitch("add", self.path)
        after = os.stat(real)
        self.assertEqual((before.st_ino, before.st_mtime_ns), (after.st_ino, after.st_mtime_ns))
        self.assertEqual(sorted(os.listdir(self.dir.name)), ["nsswitch.conf", "real.conf"], "no file left beside")

    def test_a_missing_file_or_hosts_line_is_left_alone_with_a_notice(self):
        result = nsswitch("add", self.path)
        self.assertIn("NOTICE", result.stdout)
        self.assertFalse(os.path.exists(self.path))
        self.assertNotEqual(nsswitch("has", self.path, ok=False).returncode, 0)
        nsswitch("remove", self.path)
        self.assertFalse(os.path.exists(self.path))
        self.write("passwd: files\n#hosts: files\n")
        self.assertIn("has no hosts line", nsswitch("add", self.path).stdout)
        self.assertEqual(self.read(), "passwd: files\n#hosts: files\n")

    def test_a_wrong_command_line_changes_nothing(self):
        self.write("hosts: files dns\n")
        for args in (["insert", self.path], [], ["add", self.path, "extra"]):
            with self.subTest(args=args):
                result = subprocess.run(["sh", SCRIPT, *args], capture_output=True, text=True, timeout=60)
                self.assertEqual(result.returncode, 2)
                self.assertIn("usage", result.stderr)
        self.assertEqual(self.read(), "hosts: files dns\n")


if __name__ == "__main__":
    unittest.main()
