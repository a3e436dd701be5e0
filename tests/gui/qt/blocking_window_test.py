"""Runs the window's blocking tests (BlockingWindowTest in gui_qt) where they
may write /etc/hosts: as root, inside a private mount namespace whose /etc is
an overlay on a temporary folder and whose /etc/hosts is a bind-mounted
temporary file, never the machine's own. gui_qt itself runs as an
unprivileged user, so the window takes the desktop user's way through the
password step; that step is the only thing faked: a set-user-ID root copy of
env(1) stands in for pkexec (the password is always given) and runs the real
helper. Exits 77 (skipped) where this is not possible.
Usage: blocking_window_test.py path/to/gui_qt"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import private_hosts

SKIPPED = 77
NOBODY = 65534
HOSTS = b"127.0.0.1\tlocalhost\n::1 localhost ip6-localhost\n# the admin's line\n10.0.0.7 nas.home\n"


def main():
    gui_qt = sys.argv[1]
    try:
        private_hosts.enter()
    except unittest.SkipTest as reason:
        print(f"skipped: {reason}")
        return SKIPPED
    folder = tempfile.mkdtemp(prefix="blinket-gui-blocking-")
    try:
        os.chmod(folder, 0o755)
        hosts = os.path.join(folder, "hosts")
        with open(hosts, "wb") as f:
            f.write(HOSTS)
        os.chmod(hosts, 0o644)
        private_hosts.bind_file(hosts)
        # The unprivileged user may not reach into the build folder (a checkout
        # in a private folder): it runs copies of the program and of the helper
        # the window finds beside it.
        helper = os.path.join(os.path.dirname(gui_qt), "blinket-hosts-helper")
        shutil.copy(os.path.realpath(helper), os.path.join(folder, "blinket-hosts-helper"))
        gui_qt = shutil.copy(gui_qt, os.path.join(folder, "gui_qt"))
        pkexec = os.path.join(folder, "pkexec")
        shutil.copy(shutil.which("env"), pkexec)
        os.chown(pkexec, 0, 0)
        os.chmod(pkexec, 0o4755)
        home = os.path.join(folder, "home")
        os.mkdir(home)
        os.chown(home, NOBODY, NOBODY)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR")}
        env.update(HOME=home, TMPDIR=home, BLINKET_TEST_PKEXEC=pkexec)
        return subprocess.run([gui_qt, "--gtest_filter=BlockingWindowTest.*"], env=env, cwd=home,
                              user=NOBODY, group=NOBODY, extra_groups=[], timeout=600).returncode
    finally:
        subprocess.run(["umount", "/etc/hosts"], check=False)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
