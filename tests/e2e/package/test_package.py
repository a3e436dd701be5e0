"""The Debian package: built with CPack from this build folder, checked by
lintian and its files by their validators, then (as root, where no Blinket package is
installed) installed with dpkg inside a mount namespace of the test's own whose
/etc, /usr and /var are overlays and a network namespace of its own, the
installed program run as an unprivileged user on port 80, the browser address
checked, and the package purged again; an upgrade from an older version's
package moves the block it left in /etc/hosts into the index."""
import contextlib
import ctypes
import gzip
import os
import subprocess
import sys
import tempfile
import unittest
import zlib
from xml.etree import ElementTree

BUILD = os.environ.get("BLINKET_BUILD_DIR", "")
SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../.."))
# The one name of the desktop entry, the AppStream data and the polkit actions.
APP_ID = "org.example.blinket"
DEADLINE = 120  # seconds; generous, each step takes a few
ADDRESS = "192.0.2.80/32"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)
UNITS = ("blinket.service", "blinket-address.service")
WANTS = "/etc/systemd/system/multi-user.target.wants/"
# Where deb-systemd-helper remembers what the package enabled.
HELPER_STATE = "/var/lib/systemd/deb-systemd-helper-enabled"
CLONE_NEWNS = 0x00020000
# What dpkg and the package's scripts write to.
SYSTEM_FOLDERS = ("/etc", "/usr", "/var")
# What they read back and the machine may change meanwhile (another checkout's
# test installing a package on it, say), copied once: an overlay would show
# the machine's later changes through.
SNAPSHOTS = ("/var/lib/dpkg", "/var/lib/systemd/deb-systemd-helper-enabled", "/etc/systemd/system")

if os.environ.get("BLINKET_SANITIZE"):
    # The package ships the plain build; building and installing it once, in
    # that build's run, is enough.
    print("skipped: the package is built and tested in the plain build only")
    sys.exit(77)


def run(*cmd, ok=True, **kwargs):
    result = subprocess.run(cmd, capture_output=True, text=True, timeout=DEADLINE, **kwargs)
    if ok and result.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (" ".join(cmd), result.returncode, result.stdout,
                                                       result.stderr))
    return result


def package_installed():
    status = run("dpkg-query", "-W", "-f=${Status}", "blinket", ok=False).stdout
    return status.startswith("install") or "installed" in status


def build_package(out):
    run("cpack", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", out, cwd=BUILD)
    debs = [f for f in os.listdir(out) if f.endswith(".deb")]
    assert len(debs) == 1, debs
    return os.path.join(out, debs[0])


def write_file(path, text):
    # A link is replaced, never followed out of the overlaid folders.
    if os.path.islink(path):
        os.unlink(path)
    with open(path, "w", newline="") as f:
        f.write(text)


def read_file(path):
    with open(path, newline="") as f:
        return f.read()


def read_png(data):
    """The width, height and rows of (red, green, blue, alpha) pixels of an
    8-bit RGBA PNG file."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, packed = 8, b""
    while at < len(data):
        length, kind = int.from_bytes(data[at:at + 4], "big"), data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            width, height = int.from_bytes(body[:4], "big"), int.from_bytes(body[4:8], "big")
            assert body[8:13] == b"\x08\x06\x00\x00\x00", "not 8-bit RGBA, uninterlaced"
        elif kind == b"IDAT":
            packed += body
    raw, stride, rows, above = zlib.decompress(packed), width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind, row = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride if kind else 0):
            left, up = (row[x - 4] if x >= 4 else 0), above[x]
            if kind == 1:
                guess = left
            elif kind == 2:
                guess = up
            elif kind == 3:
                guess = (left + up) // 2
            else:  # Paeth: the neighbour nearest to left + up - corner
                corner = above[x - 4] if x >= 4 else 0
                guess = min((left, up, corner), key=lambda v: abs(left + up - corner - v))
            row[x] = (row[x] + guess) & 0xFF
        rows.append([tuple(row[x:x + 4]) for x in range(0, stride, 4)])
        above = row
    return width, height, rows


@contextlib.contextmanager
def private_system(folder):
    """Runs the block in a mount namespace of this process's own where /etc,
    /usr and /var are overlays on the machine's, and dpkg's and systemd's
    records copies of the machine's: what is written there lands in folder,
    and leaving the block takes it away again."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNS) != 0:
        raise unittest.SkipTest("no private mount namespace: " + os.strerror(ctypes.get_errno()))
    # Nothing mounted here may reach the machine's namespace.
    run("mount", "--make-rprivate", "/")
    mounted = []
    try:
        for path in SYSTEM_FOLDERS:
            upper, work = (os.path.join(folder, path.strip("/"), part) for part in ("upper", "work"))
            os.makedirs(upper)
            os.makedirs(work)
            run("mount", "-t", "overlay", "overlay", "-o",
                "lowerdir=%s,upperdir=%s,workdir=%s" % (path, upper, work), path)
            mounted.append(path)
        for path in SNAPSHOTS:
            copy = os.path.join(folder, "snapshot", path.strip("/"))
            os.makedirs(path, exist_ok=True)
            os.makedirs(os.path.dirname(copy), exist_ok=True)
            run("cp", "-a", path, copy)
            run("mount", "--bind", copy, path)
            mounted.append(path)
        yield
    finally:
        for path in reversed(mounted):
            run("umount", "--lazy", path, ok=False)


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.deb = build_package(os.path.join(cls.dir.name, "out"))
        cls.root = os.path.join(cls.dir.name, "root")
        run("dpkg-deb", "-x", cls.deb, cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_files_and_their_validators(self):
        files = run("dpkg-deb", "-c", self.deb).stdout
        expected = ["./usr/bin/blinket", "./usr/share/applications/%s.desktop" % APP_ID,
                    "./usr/share/metainfo/%s.metainfo.xml" % APP_ID, "./usr/share/man/man1/blinket.1.gz",
                    "./usr/share/doc/blinket/copyright", "./usr/share/doc/blinket/changelog.Debian.gz"]
        expected += ["./usr/share/icons/hicolor/%dx%d/apps/blinket.png" % (s, s) for s in ICON_SIZES]
        expected.append("./usr/share/icons/hicolor/scalable/apps/blinket.svg")
        expected += ["./usr/lib/systemd/system/" + unit for unit in UNITS]
        expected += ["./usr/libexec/blinket/blinket-hosts-helper", "./usr/libexec/blinket/blinket-nsswitch",
                     "./usr/share/polkit-1/actions/%s.policy" % APP_ID]
        for path in expected:
            self.assertIn(" " + path + "\n", files)
        # pkexec runs the helper by this action only when the paths agree.
        policy = ElementTree.parse(os.path.join(self.root, "usr/share/polkit-1/actions/%s.policy" % APP_ID))
        self.assertEqual("/usr/libexec/blinket/blinket-hosts-helper",
                         policy.find(".//annotate[@key='org.freedesktop.policykit.exec.path']").text)
        self.assertEqual("auth_admin_keep", policy.find(".//allow_active").text)

        share = os.path.join(self.root, "usr/share")
        result = run("desktop-file-validate", os.path.join(share, "applications/%s.desktop" % APP_ID))
        self.assertEqual(result.stdout + result.stderr, "")
        result = run("appstreamcli", "validate", "--no-net", os.path.join(share, "metainfo/%s.metainfo.xml" % APP_ID))
        self.assertEqual([line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:", "I:")], [],
                         result.stdout)
        with gzip.open(os.path.join(share, "man/man1/blinket.1.gz"), "rt") as f:
            page = f.read()
        result = run("groff", "-man", "-ww", "-z", input=page, env=dict(os.environ, LC_ALL="C.UTF-8"))
        self.assertEqual(result.stderr, "")
        self.check_icons(os.path.join(share, "icons/hicolor"))

        with open(os.path.join(self.root, "usr/lib/systemd/system/blinket.service")) as f:
            unit = f.read()
        for line in ("ExecStart=/usr/bin/blinket\n", "Environment=BLINKET_UI=headless\n",
                     "Environment=BLINKET_HOME=%S/blinket\n", "StateDirectory=blinket\n",
                     "AmbientCapabilities=CAP_NET_BIND_SERVICE\n", "CapabilityBoundingSet=CAP_NET_BIND_SERVICE\n"):
            self.assertIn(line, unit)

        depends = run("dpkg-deb", "-f", self.deb, "Depends").stdout
        for name in ("libcap2-bin", "iproute2", "libc6"):
            self.assertIn(name, depends)

    def test_one_id_ties_entry_appstream_and_polkit_together(self):
        share = os.path.join(self.root, "usr/share")
        component = ElementTree.parse(os.path.join(share, "metainfo/%s.metainfo.xml" % APP_ID)).getroot()
        self.assertEqual(component.findtext("id"), APP_ID)
        self.assertEqual(component.findtext("launchable[@type='desktop-id']"), APP_ID + ".desktop")
        policy = ElementTree.parse(os.path.join(share, "polkit-1/actions/%s.policy" % APP_ID)).getroot()
        actions = [action.get("id") for action in policy.iter("action")]
        self.assertEqual([a for a in actions if not a.startswith(APP_ID + ".")], [], actions)
        # Qt names the window class and the icon after the program (blinket).
        with open(os.path.join(share, "applications/%s.desktop" % APP_ID)) as f:
            entry = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        self.assertEqual(entry["StartupWMClass"], "blinket")
        self.assertTrue(os.path.isfile(os.path.join(share, "icons/hicolor/scalable/apps/%s.svg" % entry["Icon"])))
        self.assertEqual([icon.text for icon in policy.iter("icon_name")], [entry["Icon"]])

    def test_appstream_screenshot_is_the_readmes_picture(self):
        # The address is where the repository's docs/ folder is published; the
        # size must follow scripts/screenshot's picture.
        component = ElementTree.parse(
            os.path.join(self.root, "usr/share/metainfo/%s.metainfo.xml" % APP_ID)).getroot()
        image = component.find("screenshots/screenshot[@type='default']/image")
        self.assertTrue(image.text.startswith("https://"), image.text)
        self.assertTrue(image.text.endswith("/docs/blinket-window.png"), image.text)
        with open(os.path.join(SOURCE, "docs/blinket-window.png"), "rb") as f:
            header = f.read(24)  # the signature, then IHDR's length, type, width and height
        size = (str(int.from_bytes(header[16:20], "big")), str(int.from_bytes(header[20:24], "big")))
        self.assertEqual((image.get("width"), image.get("height")), size)

    def check_icons(self, theme):
        svg = ElementTree.parse(os.path.join(theme, "scalable/apps/blinket.svg")).getroot()
        self.assertEqual(svg.get("viewBox"), "0 0 256 256")
        for size in ICON_SIZES:
            with open(os.path.join(theme, "%dx%d/apps/blinket.png" % (size, size)), "rb") as f:
                width, height, pixels = read_png(f.read())
            self.assertEqual((width, height), (size, size))
            # The black pupil in the middle, a transparent corner.
            self.assertLess(max(pixels[size // 2][size // 2][:3]), 0x40, size)
            self.assertEqual(pixels[0][0][3], 0, size)
            if size >= 128:
                # Drawn for the size: shading and smooth edges, not a few flat
                # colours of a small picture blown up.
                self.assertGreater(len({p for row in pixels for p in row}), 200, size)

    def test_lintian_finds_no_error(self):
        # Errors fail; warnings and notes are listed for whoever reads the log.
        result = run("lintian", "--display-info", "--fail-on", "error", "--no-cfg", self.deb, ok=False)
        tags = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:", "I:")]
        for line in tags:
            print("lintian", line, file=sys.stderr)
        self.assertEqual([line for line in tags if line.startswith("E:")], [])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    @contextlib.contextmanager
    def machine_of_its_own(self, name):
        """Yields the command prefix that runs a command in a network namespace
        of the test's own, inside a private mount namespace whose /etc, /usr
        and /var are overlays (see private_system)."""
        if os.geteuid() != 0:
            self.skipTest("installing the package needs root (CI runs as root)")
        if package_installed():
            self.skipTest("a blinket package is installed on this machine; the test starts without one")
        if os.path.isdir("/run/systemd/system"):
            # Its post-install step would start units of the machine's systemd,
            # outside the test's namespaces.
            self.skipTest("systemd runs this machine; the test checks the package without it")
        with private_system(os.path.join(self.dir.name, name)):
            netns = "blinket-package-%d" % os.getpid()
            run("ip", "netns", "add", netns)
            try:
                ns = ("ip", "netns", "exec", netns)
                run(*ns, "ip", "link", "set", "lo", "up")
                yield ns
            finally:
                run("ip", "netns", "delete", netns, ok=False)

    def test_installed_as_root_serves_port_80_as_a_normal_user(self):
        with self.machine_of_its_own("serve") as ns:
            self.install_serve_and_purge(ns)

    def test_name_service_entry_comes_and_goes_with_the_package(self):
        files = run("dpkg-deb", "-c", self.deb).stdout
        multiarch = run("dpkg-architecture", "-qDEB_HOST_MULTIARCH").stdout.strip()
        self.assertIn(" ./usr/lib/%s/libnss_blinket.so.2\n" % multiarch, files)
        # Comments, tabs, another service's action, no final newline: all kept.
        original = ("passwd:         files\n# hosts: files dns\n"
                    "hosts:\tfiles mdns4_minimal [NOTFOUND=return] dns # local names first\nnetworks:       files")
        entered = original.replace("hosts:\tfiles ", "hosts:\tfiles blinket [NOTFOUND=return] ")
        with self.machine_of_its_own("nss") as ns:
            write_file("/etc/nsswitch.conf", original)
            # A name no service answers asks DNS: the namespace's own loopback,
            # where nothing listens, refuses at once.
            write_file("/etc/resolv.conf", "nameserver 127.0.0.1\noptions attempts:1 timeout:1\n")
            installed = run(*ns, "dpkg", "-i", self.deb).stdout
            self.assertEqual(read_file("/etc/nsswitch.conf"), entered)
            self.assertIn("name service answers blocked hosts", installed)

            # The installed route: a domain rule blocks every name under it,
            # in every program, through the index the helper writes.
            home = tempfile.mkdtemp(dir=self.dir.name)
            write_file(os.path.join(home, "list.txt"), "||ads.example^\n")
            env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "HOME": home, "LANG": "C.UTF-8"}
            run(*ns, "blinket", "hosts", "apply", os.path.join(home, "list.txt"), env=env)
            answer = run(*ns, "getent", "ahostsv4", "pixel.tracker.ads.example").stdout
            self.assertEqual(answer.split()[:1], ["192.0.2.80"], answer)

            # An upgrade leaves the line as the administrator has it, with the
            # entry or without.
            for line in (original, entered):
                write_file("/etc/nsswitch.conf", line)
                run(*ns, "dpkg", "-i", self.deb)
                self.assertEqual(read_file("/etc/nsswitch.conf"), line)

            # Removing takes the entry and the index away, and a block the
            # /etc/hosts route left; installing again puts the entry back,
            # purging leaves the file as it was at first.
            hosts = "127.0.0.1\tlocalhost\n10.0.0.5 nas.lan\n"
            write_file("/etc/hosts", hosts + "# BEGIN blinket: 1 blocked hosts sent to 127.0.0.1\n"
                                             "127.0.0.1 old.ads.example\n# END blinket\n")
            removed = run(*ns, "dpkg", "--remove", "blinket").stdout
            self.assertIn("the block is out of /etc/hosts", removed)
            self.assertEqual(read_file("/etc/hosts"), hosts)
            self.assertEqual(read_file("/etc/nsswitch.conf"), original)
            self.assertFalse(os.path.exists("/var/lib/blinket-nss/blocked.index"))
            self.assertNotEqual(run(*ns, "getent", "ahostsv4", "pixel.tracker.ads.example", ok=False).returncode, 0)
            run(*ns, "dpkg", "-i", self.deb)
            self.assertEqual(read_file("/etc/nsswitch.conf"), entered)
            run(*ns, "dpkg", "--purge", "blinket")
            self.assertEqual(read_file("/etc/nsswitch.conf"), original)
            self.assertFalse(os.path.exists("/var/lib/blinket-nss"))

    def old_package(self):
        """A package of an older version that had no name service and blocked
        through /etc/hosts lines: the same name, nothing of today's files."""
        deb = os.path.join(self.dir.name, "blinket_1.3-1_all.deb")
        if os.path.exists(deb):
            return deb
        folder = os.path.join(self.dir.name, "old")
        os.makedirs(os.path.join(folder, "DEBIAN"))
        os.makedirs(os.path.join(folder, "usr/share/doc/blinket"))
        write_file(os.path.join(folder, "DEBIAN/control"),
                   "Package: blinket\nVersion: 1.3-1\nArchitecture: all\nMaintainer: Blinket <blinket@example.org>\n"
                   "Description: Blinket of old\n blocked through /etc/hosts lines\n")
        write_file(os.path.join(folder, "usr/share/doc/blinket/README"), "Blinket 1.3\n")
        run("dpkg-deb", "--root-owner-group", "--build", folder, deb)
        return deb

    def test_an_upgrade_moves_an_older_block_out_of_etc_hosts_into_the_index(self):
        original = "passwd:         files\nhosts:          files dns\n"
        entered = "passwd:         files\nhosts:          files blinket [NOTFOUND=return] dns\n"
        # The administrator's lines on both sides of the block, no final newline at the end.
        before = "127.0.0.1\tlocalhost\r\n::1 localhost ip6-localhost\n"
        after = "10.0.0.5 nas.lan  # the NAS"
        blocked = ("ads.example", "pixel.tracker.example")
        block = ("# BEGIN blinket: 2 blocked hosts sent to the browser address 192.0.2.80\n" +
                 "".join("192.0.2.80 %s\n" % name for name in blocked) + "# END blinket\n")
        old = self.old_package()
        with self.machine_of_its_own("upgrade") as ns:
            write_file("/etc/nsswitch.conf", original)
            write_file("/etc/resolv.conf", "nameserver 127.0.0.1\noptions attempts:1 timeout:1\n")
            write_file("/etc/hosts", before + after)
            run(*ns, "dpkg", "-i", old)
            # What the older version wrote: its block between the administrator's lines.
            write_file("/etc/hosts", before + block + after)

            upgraded = run(*ns, "dpkg", "-i", self.deb).stdout
            self.assertIn("blinket: the 2 names of the block in /etc/hosts moved to the index "
                          "/var/lib/blinket-nss/blocked.index; block taken out of /etc/hosts\n", upgraded)
            self.assertEqual(read_file("/etc/hosts"), before + after)
            self.assertEqual(read_file("/etc/nsswitch.conf"), entered)
            for name in blocked:
                answer = run(*ns, "getent", "ahostsv4", name).stdout
                self.assertEqual(answer.split()[:1], ["192.0.2.80"], answer)
            # Exact names, as they were in /etc/hosts.
            self.assertNotEqual(run(*ns, "getent", "ahostsv4", "www.ads.example", ok=False).returncode, 0)
            with open("/var/lib/blinket-nss/blocked.index", "rb") as f:
                index = f.read()

            # Again: nothing left to move, nothing changes.
            again = run(*ns, "dpkg", "-i", self.deb).stdout
            self.assertNotIn("moved to the index", again)
            self.assertEqual(read_file("/etc/hosts"), before + after)
            with open("/var/lib/blinket-nss/blocked.index", "rb") as f:
                self.assertEqual(f.read(), index)

            run(*ns, "dpkg", "--remove", "blinket")
            self.assertEqual(read_file("/etc/hosts"), before + after)
            self.assertEqual(read_file("/etc/nsswitch.conf"), original)
            self.assertFalse(os.path.exists("/var/lib/blinket-nss/blocked.index"))
            run(*ns, "dpkg", "--purge", "blinket")
            self.assertEqual(read_file("/etc/hosts"), before + after)
            self.assertEqual(read_file("/etc/nsswitch.conf"), original)
            self.assertFalse(os.path.exists("/var/lib/blinket-nss"))

    def test_an_upgrade_leaves_a_torn_older_block_where_it_is(self):
        hosts = ("127.0.0.1 localhost\n# BEGIN blinket: 2 blocked hosts sent to 127.0.0.1\n127.0.0.1 ads.example\n"
                 "10.0.0.5 nas.lan\n")
        with self.machine_of_its_own("torn") as ns:
            write_file("/etc/nsswitch.conf", "hosts: files dns\n")
            run(*ns, "dpkg", "-i", self.old_package())
            write_file("/etc/hosts", hosts)
            upgraded = run(*ns, "dpkg", "-i", self.deb).stdout
            self.assertIn("blinket: NOTICE: the block in /etc/hosts stays there: /etc/hosts holds a torn blinket "
                          "block (an older Blinket's or a hand edit's): line 2 (# BEGIN blinket: 2 blocked hosts sent "
                          "to 127.0.0.1) begins it, but no \"# END blinket\" line ends it. Mend it by hand: delete "
                          "that block's lines from line 2 on, or put a line \"# END blinket\" after its last line",
                          upgraded)
            self.assertEqual(read_file("/etc/hosts"), hosts)
            self.assertFalse(os.path.exists("/var/lib/blinket-nss/blocked.index"))
            run(*ns, "dpkg", "--purge", "blinket")
            self.assertEqual(read_file("/etc/hosts"), hosts)

    def address_on_lo(self, ns):
        return ADDRESS in run(*ns, "ip", "-brief", "address", "show", "dev", "lo").stdout

    def install_serve_and_purge(self, ns):
        installed = run(*ns, "dpkg", "-i", self.deb).stdout
        self.assertIn("blinket: /usr/bin/blinket may listen on port 80", installed)
        self.assertIn("the browser address 192.0.2.80 is on lo", installed)
        self.assertIn("cap_net_bind_service=ep", run("getcap", "/usr/bin/blinket").stdout)
        self.assertTrue(self.address_on_lo(ns))
        # The address unit is enabled at the first installation, the headless
        # service is left to the administrator.
        self.assertTrue(os.path.lexists(WANTS + "blinket-address.service"))
        self.assertFalse(os.path.lexists(WANTS + "blinket.service"))
        units = ["/usr/lib/systemd/system/" + unit for unit in UNITS]
        result = run("systemd-analyze", "verify", *units)
        self.assertNotIn("blinket", result.stderr)

        # The address unit's own commands take the address off and put it back.
        with open(units[1]) as f:
            commands = {k: v.lstrip("-").split() for k, _, v in
                        (line.strip().partition("=") for line in f) if k in ("ExecStart", "ExecStop")}
        run(*ns, *commands["ExecStop"])
        self.assertFalse(self.address_on_lo(ns))
        run(*ns, *commands["ExecStart"])
        run(*ns, *commands["ExecStart"])  # again: no error when it is there
        self.assertTrue(self.address_on_lo(ns))

        self.serve_as_nobody(ns)

        # The administrator's choices outlive upgrades (the same package again)
        # both ways, and decide whether the address is put on lo.
        run("systemctl", "disable", "blinket-address.service")
        run("systemctl", "enable", "blinket.service")
        run(*ns, *commands["ExecStop"])
        upgraded = run(*ns, "dpkg", "-i", self.deb).stdout
        self.assertIn("blinket-address.service is disabled", upgraded)
        self.assertFalse(self.address_on_lo(ns))
        self.assertFalse(os.path.lexists(WANTS + "blinket-address.service"))
        self.assertTrue(os.path.lexists(WANTS + "blinket.service"))
        run("systemctl", "enable", "blinket-address.service")
        upgraded = run(*ns, "dpkg", "-i", self.deb).stdout
        self.assertIn("the browser address 192.0.2.80 is on lo", upgraded)
        self.assertTrue(self.address_on_lo(ns))
        self.assertTrue(os.path.lexists(WANTS + "blinket.service"))

        # Removing keeps the choices for a later installation; purging forgets them.
        removed = run(*ns, "dpkg", "--remove", "blinket").stdout
        self.assertIn("the browser address 192.0.2.80 is off lo", removed)
        self.assertFalse(self.address_on_lo(ns))
        self.assertFalse(os.path.exists("/usr/bin/blinket"))
        for unit in UNITS:
            self.assertTrue(os.path.lexists(WANTS + unit), unit)
        run(*ns, "dpkg", "--purge", "blinket")
        for unit in UNITS:
            self.assertFalse(os.path.lexists(WANTS + unit), unit)
        remembered = [os.path.join(folder, name) for folder, _, names in os.walk(HELPER_STATE) for name in names]
        self.assertEqual([path for path in remembered if "blinket" in path], [])

    def serve_as_nobody(self, ns):
        home = tempfile.mkdtemp(dir=self.dir.name)
        os.chmod(self.dir.name, 0o755)
        os.chown(home, 65534, 65534)
        env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "HOME": home, "BLINKET_UI": "headless", "LANG": "C.UTF-8"}
        user = ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all")
        program = subprocess.Popen([*ns, *user, "blinket"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=env, text=True)
        try:
            # The post-install step put the browser address on lo: served there too.
            for address in ("127.0.0.1", "192.0.2.80"):
                line = program.stdout.readline()
                self.assertEqual(line, "Blinket listening on %s:80\n" % address,
                                 program.stderr.read() if not line else "")
                response = run(*ns, "curl", "-sS", "-o", "/dev/null", "-w", "%{http_code} %{content_type} %{size_download}",
                               "http://%s/ad.gif" % address).stdout
                self.assertEqual(response, "200 image/gif 43")
            out, err = program.communicate("Exit\n", timeout=DEADLINE)
            self.assertEqual(program.returncode, 0, err)
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
        self.assertTrue(os.path.isfile(os.path.join(home, ".local/share/blinket/images/blank.gif")))


if __name__ == "__main__":
    unittest.main()
