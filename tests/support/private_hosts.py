"""A private mount namespace whose /etc, /var/lib and /run are overlays on the
machine's own (so that every file written there, /etc/hosts, its backup and
recovery copy, /etc/nsswitch.conf, the block index in /var/lib/blinket-nss and
the helper's lock in /run/blinket-hosts included, lands in a temporary
folder), for the tests that run the helper that writes them. Root only.
Standard library only."""
import ctypes
import os
import subprocess
import tempfile
import unittest

CLONE_NEWNS = 0x00020000
# Where the helper writes: /etc/hosts and what goes beside it, the block
# index, the lock.
SYSTEM_FOLDERS = ("/var/lib", "/run", "/etc")


def enter():
    """Moves this test process (and what it starts later) into a mount
    namespace of its own with the system folders overlaid; returns the
    temporary folder that holds what was written to /etc. Raises SkipTest
    where that is not possible."""
    if os.geteuid() != 0:
        raise unittest.SkipTest("needs root for a private mount namespace (unshare)")
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNS) != 0:
        raise unittest.SkipTest(f"no private mount namespace: {os.strerror(ctypes.get_errno())}")
    # Nothing mounted here may reach the machine's namespace.
    subprocess.run(["mount", "--make-rprivate", "/"], check=True)
    return overlay_system_folders()


def overlay_system_folders():
    """Overlays SYSTEM_FOLDERS in this (private) mount namespace; returns the
    folder that holds what is written to /etc."""
    folders = {target: overlay(target) for target in SYSTEM_FOLDERS}
    return folders["/etc"]


def overlay(target):
    """Lays a temporary folder over target in this mount namespace (which
    must be private already): what is written there lands in the folder,
    which is returned."""
    folder = tempfile.mkdtemp(prefix="blinket-" + target.strip("/").replace("/", "-") + "-")
    for part in ("upper", "work"):
        os.mkdir(os.path.join(folder, part))
    subprocess.run(["mount", "-t", "overlay", "overlay", "-o",
                    f"lowerdir={target},upperdir={folder}/upper,workdir={folder}/work", target], check=True)
    return folder


def bind_file(source, target="/etc/hosts", read_only=False):
    """Bind-mounts the file source over target (as containers mount
    /etc/hosts); unbind_file undoes it."""
    subprocess.run(["mount", "--bind", source, target], check=True)
    if read_only:
        subprocess.run(["mount", "-o", "remount,bind,ro", target], check=True)


def unbind_file(target="/etc/hosts"):
    subprocess.run(["umount", target], check=True)
