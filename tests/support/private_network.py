"""A private network namespace for the black-box tests that bind fixed ports
or put addresses on the loopback interface. Standard library only."""
import ctypes
import os
import subprocess
import unittest

CLONE_NEWNET = 0x40000000


def enter():
    """Moves this test process (and what it starts later) into a network
    namespace of its own with lo up; raises SkipTest where that is not
    possible (root only), so a setUpModule can call it as it is."""
    if os.geteuid() != 0:
        raise unittest.SkipTest("needs root for a private network namespace (unshare)")
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNET) != 0:
        raise unittest.SkipTest(f"no private network namespace: {os.strerror(ctypes.get_errno())}")
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
