"""Black-box test of blocking as root: `blinket hosts apply/remove/status/
allow/disallow/block/unblock/check` and the privileged helper blinket-hosts-helper, inside a
private mount namespace whose /etc, /var/lib and /run are overlays on
temporary folders, so the machine's own /etc/hosts, block index and locks are
never touched. Each case of the hosts route runs with /etc/hosts as a plain
file (replaced by a rename) and bind-mounted (written in place); the system
route runs with the built name-service module laid over the library folder
and listed in the namespace's nsswitch.conf, and real lookups through glibc.
Usage: blocking_test.py path/to/blinket path/to/blinket-hosts-helper path/to/libnss_blinket.so.2
                        path/to/blinket-hosts-helper-stopping"""
import http.server
import os
import resource
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import unittest

import name_service
import private_hosts
from blinket_process import Blinket

BLINKET = HELPER = MODULE = STOPPING_HELPER = None
DEADLINE = 300  # seconds, for the 100,000-name list under the sanitizers
NOBODY = 65534
ADMIN_LINE = b"10.0.0.5 nas.lan\n"  # the administrator's, after the block
FOREIGN = (b"127.0.0.1\tlocalhost\r\n# the admin's comment \xc3\xa9\n::1 localhost ip6-localhost\n"
           b"10.0.0.7 nas.home   # tabs\tand  spaces\n\n192.0.2.80 kept.example")  # no final newline


def setUpModule():
    private_hosts.enter()


def fresh_case(test):
    """A folder of the case's own (gone after it), with /etc/hosts (private) holding FOREIGN."""
    folder = tempfile.TemporaryDirectory()
    test.addCleanup(folder.cleanup)
    with open("/etc/hosts", "wb") as f:
        f.write(FOREIGN)
    return folder.name


class Blocking(unittest.TestCase):
    """Cases in both forms of /etc/hosts: a file of /etc, and a mount point."""
    mounted = False

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.home = os.path.join(self.dir.name, "home")
        os.mkdir(self.home)
        # What an earlier case left: the backup, temporaries, a recovery copy.
        for leftover in os.listdir("/etc"):
            if leftover == "hosts.blinket-backup" or leftover.startswith(".hosts"):
                os.unlink(os.path.join("/etc", leftover))
        if self.mounted:
            self.hosts_source = os.path.join(self.dir.name, "hosts")
            self.write_hosts(FOREIGN, self.hosts_source)
            private_hosts.bind_file(self.hosts_source)
            self.addCleanup(private_hosts.unbind_file)
        else:
            self.write_hosts(FOREIGN)

    def write_hosts(self, data, path="/etc/hosts"):
        with open(path, "wb") as f:
            f.write(data)
        os.chown(path, 0, 4)
        os.chmod(path, 0o640)

    def hosts(self):
        with open("/etc/hosts", "rb") as f:
            return f.read()

    def block_names(self):
        text = self.hosts().decode("latin-1")
        self.assertEqual(1, text.count("# BEGIN blinket"), text[-500:])
        self.assertEqual(1, text.count("# END blinket"))
        block = text[text.index("# BEGIN blinket"):text.index("# END blinket")]
        return [line.split()[1] for line in block.splitlines()[1:]]

    def list_file(self, text, name="list.txt"):
        path = os.path.join(self.dir.name, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def run_blinket(self, *args):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["BLINKET_HOME"] = self.home
        return subprocess.run([BLINKET, "hosts", *args], capture_output=True, env=env, timeout=DEADLINE,
                              stdin=subprocess.DEVNULL)

    def run_helper(self, *args, stdin=None, input=b""):
        return subprocess.run([HELPER, *args], capture_output=True, timeout=DEADLINE,
                              input=None if stdin else input, stdin=stdin)

    def assertUnchanged(self, result, before, status=1):
        self.assertEqual(status, result.returncode, result.stderr)
        self.assertEqual(before, self.hosts())
        stat = os.stat("/etc/hosts")
        self.assertEqual((0, 4, 0o640), (stat.st_uid, stat.st_gid, stat.st_mode & 0o7777))

    def test_apply_twice_allow_and_remove_keep_every_foreign_byte(self):
        path = self.list_file("[Adblock Plus 2.0]\n! comment\n||ads.example^\n||Track.Example.NET^$third-party\n"
                              "@@||good.example^$script\n||good.example^\n/banner/*\nexample.org##.ad\n")
        result = self.run_blinket("apply", path)
        self.assertEqual(0, result.returncode, result.stderr)
        # The exception limited to scripts is no exception for a name.
        self.assertIn(b"Blocking: 3 names in /etc/hosts", result.stdout)
        self.assertIn(b"note: the name-service module is not installed, so 3 domains are blocked as exact names only: "
                      b"their subdomains are not\n", result.stdout)
        self.assertEqual(["ads.example", "track.example.net", "good.example"], self.block_names())
        text = self.hosts()
        self.assertTrue(text.startswith(FOREIGN + b"\n# BEGIN blinket"), text)
        stat = os.stat("/etc/hosts")
        self.assertEqual((0, 4, 0o640), (stat.st_uid, stat.st_gid, stat.st_mode & 0o7777))
        with open("/etc/hosts.blinket-backup", "rb") as f:
            self.assertEqual(FOREIGN, f.read())

        # Again, with the remembered source: still one block, the same bytes.
        result = self.run_blinket("apply")
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual(text, self.hosts())

        status = self.run_blinket("status")
        self.assertEqual(0, status.returncode, status.stderr)
        self.assertIn(f"{path}: 3 domains, 0 names, 0 exceptions, read ".encode(), status.stdout)
        self.assertIn(b"Route: /etc/hosts, exact names only (the name-service module is not installed)\n",
                      status.stdout)
        self.assertIn(b"Blocking: 3 names in /etc/hosts\n", status.stdout)
        self.assertIn(b"Block in /etc/hosts: 3 names\n", status.stdout)
        self.assertIn(b"Up to date: yes\n", status.stdout)

        check = self.run_blinket("check", "www.ADS.example")
        self.assertEqual(0, check.returncode, check.stderr)
        self.assertEqual(f"www.ads.example is not blocked: {path} line 3: ||ads.example^ names ads.example and "
                         "everything under it, but /etc/hosts holds ads.example alone (the name-service module, "
                         "which blocks subdomains, is not installed)\n".encode(), check.stdout)
        check = self.run_blinket("check", "track.example.net")
        self.assertEqual(f"track.example.net is blocked, by {path} line 4: ||Track.Example.NET^$third-party "
                         "(track.example.net and everything under it)\n".encode(), check.stdout)

        result = self.run_blinket("allow", "ADS.example.")
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual(["track.example.net", "good.example"], self.block_names())
        self.assertIn(b"Allowed hosts: 1\n  ads.example\n", self.run_blinket("status").stdout)
        self.assertEqual(b"ads.example is not blocked: allowed by you (an allowed host) (ads.example and everything "
                         b"under it), over " + path.encode() + b" line 3: ||ads.example^ (ads.example and everything "
                         b"under it)\n", self.run_blinket("check", "ads.example").stdout)
        result = self.run_blinket("disallow", "ads.example")
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual(["ads.example", "track.example.net", "good.example"], self.block_names())

        result = self.run_blinket("remove")
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertUnchanged(result, FOREIGN, status=0)
        status = self.run_blinket("status").stdout
        self.assertIn(b"Block in /etc/hosts: none\n", status)
        self.assertIn(b"Blocking: off\n", status)
        self.assertIn(b"ads.example is not blocked: blocking is off; ", self.run_blinket("check", "ads.example").stdout)
        # Nothing to take out: still the same bytes.
        self.assertUnchanged(self.run_blinket("remove"), FOREIGN, status=0)

    def test_own_blocked_hosts_join_the_block_and_exclude_the_allowed_ones(self):
        # Blocking off: remembered, nothing written; then a block of them alone.
        result = self.run_blinket("block", "Mine.Example.")
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertIn(b"Mine.Example. will be blocked with everything under it once a block is applied", result.stdout)
        self.assertEqual(FOREIGN, self.hosts())
        result = self.run_blinket("apply")
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual(["mine.example"], self.block_names())

        path = self.list_file("||ads.example^\n@@||ok.example^\n")
        self.assertEqual(0, self.run_blinket("apply", path).returncode)
        self.assertEqual(0, self.run_blinket("allow", "shop.example").returncode)
        for name in ("ok.example", "shop.example"):
            result = self.run_blinket("block", name)
            self.assertEqual(0, result.returncode, result.stderr)
            self.assertEqual(b"%s is blocked with everything under it\n" % name.encode(), result.stdout)
        self.assertEqual(["ads.example", "ok.example", "mine.example", "shop.example"], self.block_names())
        status = self.run_blinket("status").stdout
        self.assertIn(b"Allowed hosts: 0\nBlocked hosts: 3\n  mine.example and everything under it\n"
                      b"  ok.example and everything under it\n  shop.example and everything under it\n", status)
        self.assertIn(b"Up to date: yes\n", status)
        self.assertEqual(b"ok.example is blocked, by you (a host you blocked) (ok.example and everything under it)\n",
                         self.run_blinket("check", "ok.example").stdout)

        # Allowing one takes it off the blocked hosts; unblocking leaves a name to the lists.
        self.assertEqual(0, self.run_blinket("allow", "shop.example").returncode)
        self.assertEqual(0, self.run_blinket("unblock", "OK.example").returncode)
        self.assertEqual(["ads.example", "mine.example"], self.block_names())
        self.assertIn(b"Allowed hosts: 1\n  shop.example\nBlocked hosts: 1\n", self.run_blinket("status").stdout)
        self.assertIn(b"ok.example is not blocked: allowed by " + path.encode(), self.run_blinket("check", "ok.example").stdout)

        # Refused, nothing changed: the system's own names, no host name, one not blocked.
        before = self.hosts()
        for args, reason in ((("block", "localhost"), b"localhost is one of this machine's own names"),
                             (("block", socket.gethostname().lower()), b"own names"),
                             (("block", "bad name"), b"not a host name: bad name"),
                             (("unblock", "ads.example"), b"ads.example is not one of your blocked hosts")):
            result = self.run_blinket(*args)
            self.assertUnchanged(result, before)
            self.assertIn(b"blinket hosts %s: " % args[0].encode(), result.stderr)
            self.assertIn(reason, result.stderr)
        for args in (("block",), ("unblock", "a", "b")):
            self.assertUnchanged(self.run_blinket(*args), before, status=2)

    def test_a_torn_block_is_refused_with_the_lines_to_mend(self):
        head = b"127.0.0.1 localhost\n# the admin's\n"
        begin = b"# BEGIN blinket: 2 blocked hosts sent to 127.0.0.1\n"
        torn = {
            head + begin + b"127.0.0.1 a.example\n" + ADMIN_LINE:
                b"/etc/hosts holds a torn blinket block (an older Blinket's or a hand edit's): line 3 "
                b"(# BEGIN blinket: 2 blocked hosts sent to 127.0.0.1) begins it, but no \"# END blinket\" line ends "
                b"it. Mend it by hand: delete that block's lines from line 3 on, or put a line \"# END blinket\" "
                b"after its last line; /etc/hosts left as it was\n",
            head + b"127.0.0.1 a.example\n# END blinket\n" + ADMIN_LINE:
                b"/etc/hosts holds a torn blinket block (an older Blinket's or a hand edit's): line 4 (# END blinket) "
                b"ends it, but no \"# BEGIN blinket\" line before it begins it. Mend it by hand: delete that block's "
                b"lines up to line 4, or put a line \"# BEGIN blinket\" before its first line; /etc/hosts left as it "
                b"was\n",
        }
        path = self.list_file("ads.example\n")
        for text, message in torn.items():
            self.write_hosts(text)
            for args in (("apply", "127.0.0.1"), ("remove",)):
                result = self.run_helper(*args, input=b"ads.example\n")
                self.assertUnchanged(result, text)
                self.assertEqual(b"blinket-hosts-helper: " + message, result.stderr)
            for args in (("apply", path), ("remove",)):
                result = self.run_blinket(*args)
                self.assertUnchanged(result, text)
                self.assertIn(message.split(b";")[0], result.stderr)
            self.assertIn(message.split(b";")[0], self.run_blinket("status").stdout)
        # Mended as the message says, the block is Blinket's again.
        self.write_hosts(head + begin + b"127.0.0.1 a.example\n# END blinket\n" + ADMIN_LINE)
        result = self.run_blinket("apply", path)
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual(head + b"# BEGIN blinket: 1 blocked hosts sent to 127.0.0.1\n127.0.0.1 ads.example\n"
                         b"# END blinket\n" + ADMIN_LINE, self.hosts())

    def test_the_headless_front_allows_and_blocks_a_host(self):
        path = self.list_file("||ads.example^\n||track.example^\n")
        self.assertEqual(0, self.run_blinket("apply", path).returncode)
        app = Blinket(home=self.home, exe=BLINKET, deadline=DEADLINE)
        self.addCleanup(app.close)
        # The change runs off the console's thread: each answer comes when it is done.
        app.send("allow ads.example")
        app.wait_line(r"^ads\.example is allowed$")
        app.send("allow bad\x1b.name")
        app.wait_stderr(r"^allow: not a host name: bad\\x1b\.name$")
        app.send("block mine.example")
        app.wait_line(r"^mine\.example is blocked$")
        self.assertEqual(["track.example", "mine.example"], self.block_names())
        app.send("unblock mine.example")
        app.wait_line(r"^mine\.example is no longer one of your blocked hosts$")
        app.send("unblock mine.example")
        app.wait_stderr(r"^unblock: mine\.example is not one of your blocked hosts$")
        self.assertEqual(0, app.exit()[0])
        self.assertEqual(["track.example"], self.block_names())

    def test_a_list_of_100000_names_applies(self):
        names = [f"host{i}.ads{i % 97}.example" for i in range(100000)]
        path = self.list_file("".join(f"0.0.0.0 {name}\n" for name in names))
        result = self.run_blinket("apply", path)
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual(names, self.block_names())
        self.assertUnchanged(self.run_blinket("remove"), FOREIGN, status=0)

    def test_endless_huge_and_bad_input_is_refused_with_nothing_changed(self):
        before = self.hosts()
        with open("/dev/zero", "rb") as zero:
            result = self.run_helper("apply", "127.0.0.1", stdin=zero)
        self.assertUnchanged(result, before)
        self.assertIn(b"larger than 64 MiB", result.stderr)
        self.assertUnchanged(self.run_blinket("apply", "/dev/zero"), before)

        big = os.path.join(self.dir.name, "big.txt")
        with open(big, "wb") as f:
            f.truncate(1 << 30)  # 1 GiB, sparse
        result = self.run_blinket("apply", big)
        self.assertUnchanged(result, before)
        self.assertIn(b"larger than 64 MiB", result.stderr)

        for bad in (b"ok.example\nbad\x1b[31m.example\n", b"two words.example\n", b"a" * 300 + b".example\n",
                    b"ok.example\n\n", b"UPPER.example\n", b"nul\x00.example\n"):
            result = self.run_helper("apply", "127.0.0.1", input=bad)
            self.assertUnchanged(result, before)
            self.assertNotIn(b"\x1b", result.stderr)
            self.assertNotIn(b"\x00", result.stderr)

    def test_the_system_s_own_names_are_never_blocked(self):
        before = self.hosts()
        machine = socket.gethostname().lower()
        own = ["localhost", "ip6-localhost", "localhost.localdomain", "localhost6", "localhost4.localdomain4",
               "foo.localhost", machine]
        for name in own:
            result = self.run_helper("apply", "192.0.2.80", input=b"ads.example\n%s\n" % name.encode())
            self.assertUnchanged(result, before)
            self.assertIn(b"line 2 is a name of the system's own, never blocked: %s" % name.encode(), result.stderr)
        # A list that holds them gives a block without them.
        result = self.run_blinket("apply", self.list_file("".join(f"0.0.0.0 {name}\n" for name in own + ["ads.example"])))
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual(["ads.example"], self.block_names())
        addresses = subprocess.run(["getent", "ahosts", "localhost"], capture_output=True, text=True).stdout
        self.assertNotIn("192.0.2.80", addresses)

        # A domain over one of them: over localhost.localdomain, or over the machine's name (box.lan under
        # lan, in a UTS namespace of its own).
        renamed = ["unshare", "--uts", "sh", "-c", 'hostname box.lan && exec "$0" "$@"']
        for domain, own in ((b"localdomain", b"localhost.localdomain"), (b"lan", b"box.lan")):
            result = subprocess.run(renamed + [HELPER, "index", "192.0.2.80"], input=b"subtree %s\n" % domain,
                                    capture_output=True, timeout=DEADLINE)
            self.assertEqual(1, result.returncode, result.stderr)
            self.assertIn(b"line 1 is a domain over %s, a name of the system's own, never blocked: %s" % (own, domain),
                          result.stderr)
            self.assertFalse(os.path.exists("/var/lib/blinket-nss/blocked.index"))
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["BLINKET_HOME"] = self.home
        result = subprocess.run(renamed + [BLINKET, "hosts", "apply", self.list_file("||lan^\n||localdomain^\n||ads.example^\n")],
                                capture_output=True, env=env, timeout=DEADLINE, stdin=subprocess.DEVNULL)
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual(["ads.example"], self.block_names())

    def test_a_utf16_list_is_read_and_one_that_yields_nothing_is_refused(self):
        path = os.path.join(self.dir.name, "utf16.txt")
        with open(path, "wb") as f:
            f.write("0.0.0.0 ads.example\r\n0.0.0.0 track.example\r\n".encode("utf-16"))
        result = self.run_blinket("apply", path)
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual(["ads.example", "track.example"], self.block_names())
        before = self.hosts()
        for text in ("", "<html><body>Not Found</body></html>\n", "# only comments\n127.0.0.1 localhost\n"):
            result = self.run_blinket("apply", self.list_file(text))
            self.assertUnchanged(result, before)
            self.assertIn(b"refused, no host names in it; /etc/hosts left as it was", result.stderr)

    def test_wrong_command_lines(self):
        before = self.hosts()
        for args in ((), ("apply",), ("apply", "10.0.0.1"), ("apply", "127.0.0.1", "/etc/passwd"), ("remove", "x"),
                     ("frob",)):
            self.assertUnchanged(self.run_helper(*args, input=b"ok.example\n"), before, status=2)
        for args in (("allow",), ("allow", "a", "b"), ("status", "x"), ("remove", "x"), (), ("check",)):
            self.assertUnchanged(self.run_blinket(*args), before, status=2)
        for args in (("allow", "bad name"), ("disallow", "never.allowed"), ("apply",),
                     ("apply", os.path.join(self.dir.name, "missing.txt"))):
            result = self.run_blinket(*args)
            self.assertUnchanged(result, before)
            self.assertIn(b"blinket hosts %s: " % args[0].encode(), result.stderr)

    def names(self, prefix, count):
        return b"".join(b"%s%d.ads.example\n" % (prefix, i) for i in range(count))

    def left_beside(self):
        """What writers left in /etc beside the hosts file: temporaries, a recovery copy."""
        return sorted(name for name in os.listdir("/etc") if name.startswith(".hosts"))

    def test_a_kill_at_any_point_of_a_write_loses_no_foreign_line(self):
        """Kills after N bytes for N across the whole write, by two means: the
        test build of the helper stops itself dead after N bytes written; the
        real helper may not make a file longer than N bytes (RLIMIT_FSIZE: the
        kernel kills it with SIGXFSZ there). Whatever a kill leaves, the next
        run gives every foreign line back with one whole block, and nothing
        stays beside the file."""
        self.assertEqual(0, self.run_helper("apply", "127.0.0.1", input=self.names(b"a", 40)).returncode)
        self.write_hosts(self.hosts() + b"\n" + ADMIN_LINE)
        before = self.hosts()
        longer = self.names(b"b", 90)  # the file grows past its old end

        def stopping(budget):
            env = dict(os.environ, BLINKET_TEST_STOP_AFTER=str(budget))
            return subprocess.run([STOPPING_HELPER, "apply", "127.0.0.1"], input=longer, capture_output=True,
                                  env=env, timeout=DEADLINE)

        def limited(budget):
            def limit():
                resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
                resource.setrlimit(resource.RLIMIT_FSIZE, (budget, budget))
            return subprocess.run([HELPER, "apply", "127.0.0.1"], input=longer, capture_output=True,
                                  preexec_fn=limit, timeout=DEADLINE)

        for kill in (stopping, limited):
            kills = 0
            for budget in range(1, 100000, 211):
                self.write_hosts(before)
                result = kill(budget)
                where = f"{kill.__name__} after {budget} bytes"
                if result.returncode == 0:
                    break
                kills += 1
                self.assertLess(result.returncode, 0, (where, result.stderr))
                left = self.hosts()
                # Right after the kill: the old file, or the new one whole, or a copy to finish from.
                self.assertTrue(left == before or left.endswith(b"b89.ads.example\n# END blinket\n" + ADMIN_LINE)
                                or os.path.exists("/etc/.hosts.blinket-recovery"), (where, left[-200:]))
                after = self.run_helper("apply", "127.0.0.1", input=self.names(b"c", 3))
                self.assertEqual(0, after.returncode, (where, after.stderr))
                self.assertEqual(FOREIGN + b"\n# BEGIN blinket: 3 blocked hosts sent to 127.0.0.1\n"
                                 b"127.0.0.1 c0.ads.example\n127.0.0.1 c1.ads.example\n127.0.0.1 c2.ads.example\n"
                                 b"# END blinket\n" + ADMIN_LINE, self.hosts(), where)
                self.assertEqual([], self.left_beside(), where)
            self.assertGreater(kills, 10, kill.__name__)

    def test_a_linked_hosts_file_is_written_through_or_refused_and_the_link_stays(self):
        if self.mounted:
            self.skipTest("a mount point is no link")
        os.makedirs("/etc/hosts.d", exist_ok=True)
        self.addCleanup(self.write_hosts, FOREIGN)
        self.addCleanup(os.unlink, "/etc/hosts")
        os.unlink("/etc/hosts")
        os.symlink("hosts.d/real", "/etc/hosts")
        for owner, mode, written in ((0, 0o644, True), (1000, 0o664, False), (0, 0o666, False)):
            self.write_hosts(FOREIGN, "/etc/hosts.d/real")
            os.chown("/etc/hosts.d/real", owner, owner)
            os.chmod("/etc/hosts.d/real", mode)
            result = self.run_blinket("apply", self.list_file("||ads.example^\n"))
            case = (owner, oct(mode), result.stderr)
            self.assertEqual("hosts.d/real", os.readlink("/etc/hosts"), case)
            info = os.stat("/etc/hosts.d/real")
            self.assertEqual((owner, mode), (info.st_uid, info.st_mode & 0o7777), case)
            if written:
                self.assertEqual(0, result.returncode, case)
                self.assertEqual(["ads.example"], self.block_names())
                self.assertEqual(0, self.run_blinket("remove").returncode)
                self.assertEqual("hosts.d/real", os.readlink("/etc/hosts"))
            else:
                self.assertEqual(1, result.returncode, case)
                self.assertIn(b"/etc/hosts is a link to /etc/hosts.d/real, which ", result.stderr)
            self.assertEqual(FOREIGN, self.hosts(), case)

    def test_no_other_user_can_take_the_helper_s_lock(self):
        """nobody takes the lock where the helper once had it (/run/lock is
        open to everyone) and holds it: the helper is not held up; its own
        lock lies where nobody can open it."""
        os.makedirs("/run/lock", exist_ok=True)
        os.chmod("/run/lock", 0o1777)
        if os.path.exists("/run/lock/blinket-hosts.lock"):
            os.unlink("/run/lock/blinket-hosts.lock")  # root's, from a helper of old
        as_nobody = dict(user=NOBODY, group=NOBODY, extra_groups=[])
        holder = subprocess.Popen(["flock", "--nonblock", "/run/lock/blinket-hosts.lock", "-c", "echo holds; exec cat"],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, **as_nobody)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.stdin.close)
        self.assertEqual(b"holds\n", holder.stdout.readline())
        # Bounded here: the helper that waited on that lock waited for ever.
        result = subprocess.run([HELPER, "apply", "127.0.0.1"], input=b"ads.example\n", capture_output=True,
                                timeout=DEADLINE)
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual(["ads.example"], self.block_names())
        info = os.stat("/run/blinket-hosts")
        self.assertEqual((0, 0o700), (info.st_uid, info.st_mode & 0o7777))
        taken = subprocess.run(["flock", "--nonblock", "/run/blinket-hosts/lock", "true"], capture_output=True,
                               **as_nobody)
        self.assertNotEqual(0, taken.returncode)
        self.assertIn(b"Permission denied", taken.stderr)

    def test_two_applies_at_once_leave_one_valid_block(self):
        lists = [b"".join(b"%s%d.example\n" % (prefix, i) for i in range(20000)) for prefix in (b"a", b"b")]
        results = [None, None]

        def apply(index):
            results[index] = self.run_helper("apply", "127.0.0.1", input=lists[index])

        for _ in range(3):
            threads = [threading.Thread(target=apply, args=(i,)) for i in range(2)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            for result in results:
                self.assertEqual(0, result.returncode, result.stderr)
            names = "\n".join(self.block_names()) + "\n"
            self.assertIn(names.encode(), lists)
            self.assertTrue(self.hosts().startswith(FOREIGN + b"\n"))


class BlockingOnAMountPoint(Blocking):
    mounted = True

    def test_a_read_only_hosts_file_fails_cleanly(self):
        private_hosts.unbind_file()
        private_hosts.bind_file(self.hosts_source, read_only=True)
        result = self.run_helper("apply", "127.0.0.1", input=b"ads.example\n")
        self.assertUnchanged(result, FOREIGN)
        self.assertIn(b"Read-only file system", result.stderr)
        self.assertIn(b"/etc/hosts left as it was", result.stderr)

    def test_a_failed_write_keeps_the_counts_of_the_block_written_last(self):
        path = self.list_file("a.example\nb.example\n")
        self.assertEqual(0, self.run_blinket("apply", path).returncode)
        before = self.hosts()
        self.list_file("a.example\nb.example\nc.example\n")
        private_hosts.unbind_file()
        private_hosts.bind_file(self.hosts_source, read_only=True)
        result = self.run_blinket("apply")
        self.assertUnchanged(result, before)
        self.assertIn(b"Read-only file system", result.stderr)
        self.assertIn(f"{path}: 0 domains, 2 names, 0 exceptions, read ".encode(), self.run_blinket("status").stdout)


# Each case parses a million names in `blinket hosts apply` alone, which has one
# thread: ThreadSanitizer has nothing to look at there and makes each parse
# cost several times as much (more than half of this file's time under it).
@unittest.skipIf(os.environ.get("BLINKET_SANITIZE") == "tsan",
                 "one thread: nothing for ThreadSanitizer, the plain and AddressSanitizer runs check it")
class HelperBounds(unittest.TestCase):
    """The helper's bounds are checked before it starts, and no count is remembered then."""

    def setUp(self):
        self.folder = fresh_case(self)
        self.home = os.path.join(self.folder, "home")
        os.mkdir(self.home)

    def lists(self, *names_per_file):
        paths = []
        for number, names in enumerate(names_per_file):
            path = os.path.join(self.folder, f"list{number}.txt")
            with open(path, "w") as f:
                f.writelines(name + "\n" for name in names)
            paths.append(path)
        return paths

    def refused(self, paths, reason):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["BLINKET_HOME"] = self.home
        result = subprocess.run([BLINKET, "hosts", "apply", *paths], capture_output=True, env=env, timeout=DEADLINE,
                                stdin=subprocess.DEVNULL)
        self.assertEqual(1, result.returncode, result.stderr)
        self.assertIn(reason, result.stderr)
        self.assertNotIn(b"writing", result.stderr)  # the helper never started
        with open("/etc/hosts", "rb") as f:
            self.assertEqual(FOREIGN, f.read())
        conf = os.path.join(self.home, "blocking.conf")
        if os.path.exists(conf):
            with open(conf) as f:
                counts = [line for line in f if line.split("=")[0] in ("domains", "names", "exceptions")]
            self.assertEqual([], [line for line in counts if not line.endswith("=0\n")])

    def test_one_list_beyond_the_count(self):
        self.refused(self.lists([f"h{i}.x" for i in range(1200000)]),
                     b"list0.txt gives more than 1,000,000 domains and names (reading stopped at line 1,000,001); "
                     b"a block holds at most 1,000,000; /etc/hosts left as it was")

    def test_lists_that_merge_beyond_the_count(self):
        self.refused(self.lists([f"a{i}.x" for i in range(600000)], [f"b{i}.x" for i in range(600000)]),
                     b"the sources give 1,200,000 names; a block holds at most 1,000,000; /etc/hosts left as it was")

    def test_names_beyond_the_helpers_input(self):
        # 280,000 names of 249 characters: 70 MB of input, in two lists each under the 64 MiB a list may hold.
        long = "." + ".".join(c * 63 for c in "bcd") + "." + "e" * 40 + ".example"
        self.refused(self.lists([f"n{i:07d}{long}" for i in range(140000)],
                                [f"n{i:07d}{long}" for i in range(140000, 280000)]),
                     b"the block's entries take 66 MiB; the helper takes at most 64 MiB; /etc/hosts left as it was")


def looked_up(name):
    """The IPv4 address glibc gives name in a network namespace without any
    network (so that a name nothing blocks fails at once), or None."""
    result = subprocess.run(["unshare", "-n", sys.executable, "-c",
                             f"import socket; print(socket.gethostbyname({name!r}))"],
                            capture_output=True, text=True, timeout=DEADLINE)
    return result.stdout.strip() if result.returncode == 0 else None


class SystemRoute(unittest.TestCase):
    """The module installed as the package installs it: apply writes the index,
    leaves /etc/hosts alone, and glibc blocks a domain with everything under it."""

    @classmethod
    def setUpClass(cls):
        cls.extra = tempfile.mkdtemp(prefix="blinket-lib-")
        cls.libraries = name_service.lay_module(MODULE, cls.extra)

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["umount", "-l", cls.libraries], check=True)
        shutil.rmtree(cls.extra)

    def setUp(self):
        self.home = fresh_case(self)
        with open("/etc/nsswitch.conf", "rb") as f:
            original = f.read()
        self.addCleanup(self.write, "/etc/nsswitch.conf", original)
        lines = [line for line in original.decode().splitlines() if not line.startswith("hosts:")]
        self.write("/etc/nsswitch.conf", ("\n".join(lines + ["hosts: files blinket [NOTFOUND=return] dns"]) +
                                          "\n").encode())
        self.list = os.path.join(self.home, "list.txt")
        self.write(self.list, b"[Adblock Plus 2.0]\n||ads.example^\n@@||ok.ads.example^\n0.0.0.0 pixel.example\n"
                              b"||popup.example^$popup\n")

    def write(self, path, data):
        with open(path, "wb") as f:
            f.write(data)

    def run_blinket(self, *args):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["BLINKET_HOME"] = self.home
        result = subprocess.run([BLINKET, "hosts", *args], capture_output=True, text=True, env=env,
                                timeout=DEADLINE, stdin=subprocess.DEVNULL)
        self.assertEqual(0, result.returncode, result.stderr)
        return result.stdout

    def test_apply_writes_the_index_and_glibc_blocks_every_name_under_a_domain(self):
        out = self.run_blinket("apply", self.list)
        self.assertIn("Blocking: 1 domain and everything under it, 1 name, through the name-service module", out)
        address = out.split("sent to ")[1].split()[0]
        with open("/etc/hosts", "rb") as f:
            self.assertEqual(FOREIGN, f.read())
        index = "/var/lib/blinket-nss/blocked.index"
        for path, mode in ((index, 0o644), (os.path.dirname(index), 0o755)):
            stat = os.lstat(path)
            self.assertEqual((0, 0, mode), (stat.st_uid, stat.st_gid, stat.st_mode & 0o7777), path)

        for name in ("ads.example", "www.ads.example", "a.b.ads.example", "pixel.example"):
            self.assertEqual(address, looked_up(name), name)
        for name in ("ok.ads.example", "x.ok.ads.example", "x.pixel.example", "popup.example"):
            self.assertIsNone(looked_up(name), name)

        status = self.run_blinket("status")
        self.assertIn("Route: the name-service module", status)
        self.assertIn("Blocking: 1 domain and everything under it, 1 name\n", status)
        self.assertIn("Index of the name-service module: in place\n", status)
        self.assertIn("Block in /etc/hosts: none\n", status)
        self.assertIn("Up to date: yes\n", status)
        self.assertEqual(f"www.ads.example is blocked, by {self.list} line 2: ||ads.example^ (ads.example and "
                         "everything under it)\n", self.run_blinket("check", "www.ads.example"))

        self.run_blinket("allow", "www.ads.example")
        self.assertIsNone(looked_up("www.ads.example"))
        self.assertEqual(address, looked_up("cdn.ads.example"))

        self.run_blinket("remove")
        self.assertFalse(os.path.exists(index))
        self.assertIsNone(looked_up("ads.example"))
        self.assertIn("Blocking: off\n", self.run_blinket("status"))

    def test_an_own_blocked_host_blocks_every_name_under_it_through_glibc(self):
        out = self.run_blinket("apply", self.list)
        address = out.split("sent to ")[1].split()[0]
        self.run_blinket("block", "ok.ads.example")
        self.run_blinket("block", "mine.example")
        for name in ("ok.ads.example", "x.ok.ads.example", "mine.example", "a.b.mine.example"):
            self.assertEqual(address, looked_up(name), name)
        self.assertIsNone(looked_up("notmine.example"))
        self.run_blinket("unblock", "ok.ads.example")
        self.run_blinket("unblock", "mine.example")
        for name in ("x.ok.ads.example", "a.b.mine.example"):
            self.assertIsNone(looked_up(name), name)
        self.assertIn("Up to date: yes\n", self.run_blinket("status"))

    def test_without_the_module_listed_apply_writes_hosts_and_takes_the_index_away(self):
        self.run_blinket("apply", self.list)
        self.assertTrue(os.path.exists("/var/lib/blinket-nss/blocked.index"))
        self.write("/etc/nsswitch.conf", b"hosts: files dns\n")
        out = self.run_blinket("apply")
        self.assertIn("Blocking: 2 names in /etc/hosts", out)
        self.assertIn("1 domain is blocked as exact names only: their subdomains are not", out)
        self.assertFalse(os.path.exists("/var/lib/blinket-nss/blocked.index"))
        self.run_blinket("remove")


class ListServer(http.server.ThreadingHTTPServer):
    """Serves /list, with any query (with ETag and 304; without a length, the
    close ends the body, when length is false), /big (never ends), /slow (stalls)."""
    daemon_threads = True

    def __init__(self):
        super().__init__(("127.0.0.1", 0), ListHandler)
        self.body, self.etag, self.requests, self.length = b"", '"v1"', [], True


class ListHandler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        self.server.requests.append((self.path, self.headers.get("If-None-Match")))
        if self.path.split("?")[0] == "/list":
            if self.headers.get("If-None-Match") == self.server.etag:
                self.send_response(304)
                self.end_headers()
                return
            self.send_response(200)
            self.send_header("ETag", self.server.etag)
            if self.server.length:
                self.send_header("Content-Length", str(len(self.server.body)))
            self.end_headers()
            self.wfile.write(self.server.body)
        elif self.path in ("/big", "/slow"):
            self.send_response(200)
            self.end_headers()
            line = b"0.0.0.0 endless.example\n" * 4096
            try:
                while True:
                    self.wfile.write(line)
                    if self.path == "/slow":
                        threading.Event().wait(30)
            except OSError:
                pass  # the client gave up, as it should
        else:
            self.send_error(404)


class URLSources(unittest.TestCase):
    def setUp(self):
        self.home = fresh_case(self)
        self.server = ListServer()
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.addCleanup(self.server.server_close)
        self.addCleanup(self.server.shutdown)
        self.base = "http://127.0.0.1:%d" % self.server.server_address[1]

    def run_blinket(self, *args, timeout="120"):
        """blinket hosts with a download time-out (seconds) that only the
        stalling server should reach, however busy the machine."""
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(BLINKET_HOME=self.home, BLINKET_DOWNLOAD_TIMEOUT=timeout)
        return subprocess.run([BLINKET, "hosts", *args], capture_output=True, env=env, timeout=DEADLINE,
                              stdin=subprocess.DEVNULL)

    def hosts(self):
        with open("/etc/hosts", "rb") as f:
            return f.read()

    def test_first_unchanged_and_changed(self):
        self.server.body = b"||one.example^\n||two.example^\n"
        result = self.run_blinket("apply", self.base + "/list")
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertIn(b"127.0.0.1 one.example\n127.0.0.1 two.example\n", self.hosts())
        copies = os.listdir(os.path.join(self.home, "lists"))
        self.assertEqual(1, len(copies))
        copy = os.path.join(self.home, "lists", copies[0])
        before = (os.stat(copy).st_mtime_ns, os.stat("/etc/hosts").st_ino, self.hosts())

        result = self.run_blinket("apply")
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual(("/list", '"v1"'), self.server.requests[-1])
        self.assertIn(b"unchanged since the last download", result.stderr)
        self.assertEqual(before, (os.stat(copy).st_mtime_ns, os.stat("/etc/hosts").st_ino, self.hosts()))

        self.server.body, self.server.etag = b"0.0.0.0 three.example\n", '"v2"'
        result = self.run_blinket("apply")
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertTrue(self.hosts().endswith(b"127.0.0.1 three.example\n# END blinket"), self.hosts())
        # allow works from the kept copy, with no download.
        requests = len(self.server.requests)
        self.assertEqual(0, self.run_blinket("allow", "three.example").returncode)
        self.assertEqual(requests, len(self.server.requests))
        self.assertNotIn(b"three.example", self.hosts())

    def test_a_download_that_yields_nothing_or_far_less_keeps_the_last_good_copy(self):
        good = b"".join(b"0.0.0.0 host%d.ads.example\n" % i for i in range(1000))
        self.server.body = good
        url = self.base + "/list"
        result = self.run_blinket("apply", url)
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertIn(f"reading {url} (plain http: not protected against tampering) ...".encode(), result.stderr)
        (copy,) = os.listdir(os.path.join(self.home, "lists"))
        copy = os.path.join(self.home, "lists", copy)
        with open(copy, "rb") as f:
            self.assertEqual(good, f.read())
        before = self.hosts()
        self.assertEqual(1000, before.count(b"\n127.0.0.1 host"))
        cut = good[:len(good) // 3]
        cases = [(cut, False, b"refused, 336 domains and names where its last good copy gave 1,000"),  # cut short
                 (b"<html><body><h1>503 Service Unavailable</h1></body></html>\n", True, b"refused, no host names"),
                 (b"", True, b"refused, no host names")]
        for number, (body, length, reason) in enumerate(cases):
            self.server.body, self.server.length, self.server.etag = body, length, '"bad%d"' % number
            result = self.run_blinket("apply")
            self.assertEqual(0, result.returncode, (body[:20], result.stderr))
            self.assertIn(reason, result.stderr)
            self.assertIn(b"its last good copy (read ", result.stderr)
            self.assertIn(b"Blocking: 1,000 names in /etc/hosts", result.stdout)
            self.assertEqual(before, self.hosts())
            with open(copy, "rb") as f:
                self.assertEqual(good, f.read())
            # Its validators stay the copy's: the next download asks for the list again.
            self.assertEqual('"v1"', self.server.requests[-1][1])
        status = self.run_blinket("status")
        self.assertIn(f"{url}: 0 domains, 1,000 names, 0 exceptions, read ".encode(), status.stdout)
        self.assertIn(b"(plain http: not protected against tampering)\n", status.stdout)

        # One name past what a block holds: refused as a whole, and the copy stays.
        self.server.body = b"".join(b"n%d.x\n" % i for i in range(1000001))
        self.server.length, self.server.etag = True, '"big"'
        result = self.run_blinket("apply", timeout="120")
        self.assertEqual(1, result.returncode, result.stderr)
        self.assertIn(b"%s gives more than 1,000,000 domains and names (reading stopped at line 1,000,001); a block "
                      b"holds at most 1,000,000; /etc/hosts left as it was" % url.encode(), result.stderr)
        self.assertEqual(before, self.hosts())
        with open(copy, "rb") as f:
            self.assertEqual(good, f.read())

        # A list saved as UTF-16 is read, and kept as UTF-8.
        self.server.body, self.server.length, self.server.etag = good.decode().encode("utf-16"), True, '"v2"'
        result = self.run_blinket("apply")
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertNotIn(b"refused", result.stderr)
        self.assertEqual(before, self.hosts())
        with open(copy, "rb") as f:
            self.assertEqual(good, f.read())

        # Without a good copy to fall back on, nothing is written.
        self.server.body, self.server.etag = b"<html></html>\n", '"v3"'
        other = self.base + "/list?first"
        result = self.run_blinket("apply", other)
        self.assertEqual(1, result.returncode, result.stderr)
        self.assertIn(b"nothing to block; %s refused, no host names in it; /etc/hosts left as it was" % other.encode(),
                      result.stderr)
        self.assertEqual(before, self.hosts())

    def test_too_big_slow_and_untrusted_are_refused(self):
        with tempfile.TemporaryDirectory() as keys:
            subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                            "-nodes", "-keyout", f"{keys}/key.pem", "-out", f"{keys}/cert.pem", "-days", "1",
                            "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
                           check=True, capture_output=True)
            tls = ListServer()
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(f"{keys}/cert.pem", f"{keys}/key.pem")
            tls.socket = context.wrap_socket(tls.socket, server_side=True)
        tls.body = b"||one.example^\n"
        threading.Thread(target=tls.serve_forever, daemon=True).start()
        self.addCleanup(tls.server_close)
        self.addCleanup(tls.shutdown)
        # Only the stalling server gets a short time-out; the endless list one
        # it cannot reach on a busy machine, so the size cap is what stops it.
        cases = [(self.base + "/big", b"larger than 64 MiB", "120"),
                 (self.base + "/slow", b"did not arrive within 3 seconds", "3"),
                 ("https://127.0.0.1:%d/list" % tls.server_address[1], b"certificate", "120"),
                 (self.base + "/missing", b"the server answered 404", "120")]
        for url, reason, timeout in cases:
            result = self.run_blinket("apply", url, timeout=timeout)
            self.assertEqual(1, result.returncode, (url, result.stderr))
            self.assertIn(reason, result.stderr)
            self.assertEqual(FOREIGN, self.hosts())


if __name__ == "__main__":
    BLINKET, HELPER, MODULE, STOPPING_HELPER = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    unittest.main(argv=sys.argv[:1] + sys.argv[5:])
