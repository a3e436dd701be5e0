"""A private mount namespace whose /etc is an overlay on the machine's own
(so that every file written there, /etc/hosts and its backup included, lands
in a temporary folder), for the tests that write /etc/hosts. Root only.
Standard library only."""
import ctypes
import os
import subprocess
import tempfile
import unittest

CLONE_NEWNS = 0x00020000


def enter():
    """Moves this test process (and what it starts later) into a mount
    namespace of its own with /etc overlaid; returns the temporary folder
    that holds what was written. Raises SkipTest where that is not possible."""
    if os.geteuid() != 0:
        raise unittest.SkipTest("needs root for a private mount namespace (unshare)")
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNS) != 0:
        raise unittest.SkipTest(f"no private mount namespace: {os.strerror(ctypes.get_errno())}")
    # Nothing mounted here may reach the machine's namespace.
    subprocess.run(["mount", "--make-rprivate", "/"], check=True)
    folder = tempfile.mkdtemp(prefix="blinket-etc-")
    for part in ("upper", "work"):
        os.mkdir(os.path.join(folder, part))
    subprocess.run(["mount", "-t", "overlay", "overlay", "-o",
                    f"lowerdir=/etc,upperdir={folder}/upper,workdir={folder}/work", "/etc"], check=True)
    return folder


def bind_file(source, target="/etc/hosts", read_only=False):
    """Bind-mounts the file source over target (as containers mount
    /etc/hosts); unbind_file undoes it."""
    subprocess.run(["mount", "--bind", source, target], check=True)
    if read_only:
        subprocess.run(["mount", "-o", "remount,bind,ro", target], check=True)


def unbind_file(target="/etc/hosts"):
    subprocess.run(["umount", target], check=True)
