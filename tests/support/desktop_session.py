"""A desktop session of an unprivileged user for the browsers' route: private
folders (home, XDG config and runtime folders, a Blinket home) owned by the
user, a D-Bus session bus of the user's own (where gsettings starts dconf on
demand), and the environment of a GNOME session with the dconf backend, so
that `blinket hosts browsers on` changes GNOME's proxy settings and Chromium
and Firefox, run as the same user, follow them. Root only (it starts the
bus as the user). Standard library only."""
import os
import pwd
import signal
import subprocess
import tempfile

NOBODY = (pwd.getpwnam("nobody").pw_uid, pwd.getpwnam("nobody").pw_gid)
DEADLINE = 120


class DesktopSession:
    """Until cleanup (addCleanup or addClassCleanup) ends its bus: folder
    (the session's root, the user's own), blinket_home, env (every program of
    the session gets it), user (uid, gid)."""

    def __init__(self, cleanup, user=NOBODY):
        self.user = user
        self.folder = tempfile.mkdtemp(prefix="blinket-desktop-")
        cleanup(subprocess.run, ["rm", "-rf", self.folder])
        os.chmod(self.folder, 0o755)
        paths = {name: os.path.join(self.folder, name) for name in ("home", "config", "run", "blinket")}
        for path in [self.folder, *paths.values()]:
            os.makedirs(path, mode=0o700, exist_ok=True)
            os.chown(path, *user)
        self.blinket_home = paths["blinket"]
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.env.update(HOME=paths["home"], XDG_CONFIG_HOME=paths["config"], XDG_RUNTIME_DIR=paths["run"],
                        XDG_CURRENT_DESKTOP="GNOME", GSETTINGS_BACKEND="dconf", BLINKET_HOME=self.blinket_home)
        # The bus and the services it starts (dconf) in a process group of their own.
        self._bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                                      f"--address=unix:path={paths['run']}/bus"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=self.env,
                                     cwd=paths["home"], start_new_session=True, **self.popen_user())
        cleanup(self._end_bus)
        address = self._bus.stdout.readline().strip()
        if not address:
            raise AssertionError(f"the session bus did not start (exit {self._bus.poll()})")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def popen_user(self):
        """The arguments that make a subprocess run as the user."""
        return {"user": self.user[0], "group": self.user[1], "extra_groups": []}

    def prefix(self):
        """A command prefix that runs a program as the user (for blinket_process)."""
        return ["setpriv", f"--reuid={self.user[0]}", f"--regid={self.user[1]}", "--clear-groups", "--"]

    def run(self, *command, env=None):
        """Runs command as the user in the session; its CompletedProcess (text)."""
        return subprocess.run(command, capture_output=True, text=True, timeout=DEADLINE, stdin=subprocess.DEVNULL,
                              env={**self.env, **(env or {})}, cwd=self.folder, **self.popen_user())

    def gsettings(self, schema, key):
        """gsettings get schema key, as the session sees it."""
        result = self.run("gsettings", "get", schema, key)
        if result.returncode != 0:
            raise AssertionError(f"gsettings get {schema} {key}: {result.stderr}")
        return result.stdout.strip()

    def _end_bus(self):
        try:
            os.killpg(self._bus.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass  # the bus ended by itself
        self._bus.wait()
        self._bus.stdout.close()
