"""A private mount namespace whose /etc, /var/lib and /run are overlays on the
machine's own (so that every file written there, /etc/hosts, its backup and
recovery copy, /etc/nsswitch.conf, the block index in /var/lib/blinket-nss and
the helper's lock in /run/blinket-hosts included, lands in a layer that goes
with the namespace), for the tests that run the helper that writes them.
Root only. Standard library only."""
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
    namespace of its own with the system folders overlaid. Raises SkipTest
    where that is not possible."""
    if os.geteuid() != 0:
        raise unittest.SkipTest("needs root for a private mount namespace (unshare)")
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNS) != 0:
        raise unittest.SkipTest(f"no private mount namespace: {os.strerror(ctypes.get_errno())}")
    # Nothing mounted here may reach the machine's namespace.
    subprocess.run(["mount", "--make-rprivate", "/"], check=True)
    overlay_system_folders()


def overlay_system_folders():
    """Overlays SYSTEM_FOLDERS in this (private) mount namespace."""
    for target in SYSTEM_FOLDERS:
        overlay(target)


def overlay(target, lower=None):
    """Lays a layer over target in this mount namespace (which must be
    private already), on lower (default: target as it is; several folders
    joined with ":", the first on top): what is written to target lands in
    the layer. The layer is a tmpfs that no path leads to once the overlay is
    mounted, so it goes with the overlay's unmount or with the namespace,
    however the process ends, and leaves nothing behind in /tmp."""
    folder = tempfile.mkdtemp(prefix="blinket-layer-")
    try:
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=0755", "blinket-layer", folder], check=True)
        try:
            for part in ("upper", "work"):
                os.mkdir(os.path.join(folder, part))
            subprocess.run(["mount", "-t", "overlay", "overlay", "-o",
                            f"lowerdir={lower or target},upperdir={folder}/upper,workdir={folder}/work", target],
                           check=True)
        finally:
            # The overlay holds on to the tmpfs by itself.
            subprocess.run(["umount", "--lazy", folder], check=True)
    finally:
        os.rmdir(folder)


def bind_file(source, target="/etc/hosts", read_only=False):
    """Bind-mounts the file source over target (as containers mount
    /etc/hosts); unbind_file undoes it."""
    subprocess.run(["mount", "--bind", source, target], check=True)
    if read_only:
        subprocess.run(["mount", "-o", "remount,bind,ro", target], check=True)


def unbind_file(target="/etc/hosts"):
    subprocess.run(["umount", target], check=True)
