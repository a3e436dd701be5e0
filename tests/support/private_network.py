"""A private network namespace for the black-box tests that bind fixed ports
or put addresses on the loopback interface, with a private mount namespace (its
system folders overlaid as in private_hosts) so that a test may map host names
in an /etc/hosts of its own. Standard library only."""
import ctypes
import os
import subprocess
import tempfile
import unittest

import private_hosts

CLONE_NEWNS = 0x00020000
CLONE_NEWNET = 0x40000000
# The browser address: a documentation range, counted public by browsers.
BROWSER_ADDRESS = "192.0.2.80"


def enter():
    """Moves this test process (and what it starts later) into network and
    mount namespaces of its own with lo up; raises SkipTest where that is not
    possible (root only), so a setUpModule can call it as it is. Call it before
    any thread starts: a process with threads cannot leave its mount namespace."""
    if os.geteuid() != 0:
        raise unittest.SkipTest("needs root for a private network namespace (unshare)")
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNET | CLONE_NEWNS) != 0:
        raise unittest.SkipTest(f"no private network namespace: {os.strerror(ctypes.get_errno())}")
    # Mounts made here stay here; what the hosts helper writes beside
    # /etc/hosts (backup, lock, index) lands in a temporary folder.
    subprocess.run(["mount", "--make-rprivate", "/"], check=True)
    private_hosts.overlay_system_folders()
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)


def put_browser_address(test):
    """The browser address on lo until test ends."""
    subprocess.run(["ip", "addr", "add", f"{BROWSER_ADDRESS}/32", "dev", "lo"], check=True)
    test.addCleanup(subprocess.run, ["ip", "addr", "del", f"{BROWSER_ADDRESS}/32", "dev", "lo"])


def map_hosts(test, names, address):
    """An /etc/hosts (of this mount namespace only) that maps names to address
    until test ends, as the hosts block does; every other name stays unknown."""
    hosts = tempfile.NamedTemporaryFile("w", prefix="blinket-hosts-", delete=False)
    test.addCleanup(os.unlink, hosts.name)
    with hosts:
        hosts.write("127.0.0.1 localhost\n" + "".join(f"{address} {name}\n" for name in names))
    os.chmod(hosts.name, 0o644)
    subprocess.run(["mount", "--bind", hosts.name, "/etc/hosts"], check=True)
    test.addCleanup(subprocess.run, ["umount", "/etc/hosts"], check=True)
