"""Starts the built blinket program headless, with a private home and a free
port, for the black-box tests and the benchmarks. Standard library only.

The program is BLINKET_EXE unless another one is given. Its stdout is read by a
thread into a list of lines (and handed to on_line as each arrives); stderr
likewise. wait_line takes the next matching line after the ones already taken;
search looks from any line without taking it.
"""
import os
import re
import resource
import subprocess
import tempfile
import threading
import time

EXE = os.environ.get("BLINKET_EXE", "")
# Generous: the suites also run under the sanitizers on a shared machine.
DEADLINE = 120.0
LISTENING = re.compile(r"^Blinket listening on (\S+):(\d+)$")
TLS_LISTENING = re.compile(r"^Blinket TLS listening on (\S+):(\d+)$")


def environment(home, bind="127.0.0.1:0", env=None, tls_bind="off"):
    """The program's environment: headless, home and both binds set, no
    display; env adds or replaces variables (None as a value removes one).
    HTTPS is off unless asked for, so no test reaches for port 443."""
    result = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    result.update(BLINKET_HOME=home, BLINKET_BIND=bind, BLINKET_TLS_BIND=tls_bind, BLINKET_UI="headless")
    for name, value in (env or {}).items():
        if value is None:
            result.pop(name, None)
        else:
            result[name] = value
    return result


class Blinket:
    """One headless blinket process.

    args: command-line arguments; home: its folder (default a private temporary
    one, removed by close); images: {file name: bytes} put in the images folder
    first; bind: BLINKET_BIND (default any free port); nofile: the program's
    soft descriptor limit, or (soft, hard); env: variables added, replaced or (None) removed;
    prefix: a command that runs the program (e.g. one that drops privileges);
    exe: the program (default BLINKET_EXE); listening: the line that announces
    the port (its last group), waited for unless wait_listening is false;
    tls_bind: BLINKET_TLS_BIND (default "off"; "127.0.0.1:0" for a free port),
    whose first address becomes tls_port when wait_tls is true."""

    def __init__(self, args=(), home=None, images=None, bind="127.0.0.1:0", wait_listening=True,
                 nofile=None, env=None, prefix=(), exe=None, listening=LISTENING, on_line=None,
                 deadline=DEADLINE, tls_bind="off", wait_tls=True):
        self.deadline = deadline
        self._tmp = None
        if home is None:
            self._tmp = tempfile.TemporaryDirectory(prefix="blinket-test-")
            home = self._tmp.name
        self.home = home
        if images:
            os.makedirs(os.path.join(home, "images"), exist_ok=True)
            for name, data in images.items():
                with open(os.path.join(home, "images", name), "wb") as f:
                    f.write(data)

        def limit():
            if isinstance(nofile, tuple):
                resource.setrlimit(resource.RLIMIT_NOFILE, nofile)
            elif nofile is not None:
                _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
                resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, hard))

        self.proc = subprocess.Popen([*prefix, exe or EXE, *args], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=environment(home, bind, env, tls_bind), cwd=home,
                                     preexec_fn=limit if nofile is not None else None)
        self.pid = self.proc.pid
        self.stdout = []
        self.stderr = []
        self._ended = False
        self._taken = 0
        self._on_line = on_line
        self._cond = threading.Condition()
        self._readers = [threading.Thread(target=self._read_stdout, daemon=True),
                         threading.Thread(target=self._read_stderr, daemon=True)]
        for reader in self._readers:
            reader.start()
        self.port = None
        self.tls_port = None
        if wait_listening:
            try:
                match = re.match(listening, self.wait_line(listening))
                if wait_tls and tls_bind != "off":
                    self.tls_port = int(TLS_LISTENING.match(self.wait_line(TLS_LISTENING)).group(2))
            except AssertionError:
                self.close()
                raise
            self.port = int(match.group(match.lastindex))

    def _read_stdout(self):
        for raw in iter(self.proc.stdout.readline, b""):
            line = raw.decode("latin-1").rstrip("\r\n")
            if self._on_line:
                self._on_line(line)
            with self._cond:
                self.stdout.append(line)
                self._cond.notify_all()
        self.proc.stdout.close()
        with self._cond:
            self._ended = True
            self._cond.notify_all()

    def _read_stderr(self):
        for raw in iter(self.proc.stderr.readline, b""):
            with self._cond:
                self.stderr.append(raw.decode("latin-1").rstrip("\r\n"))
                self._cond.notify_all()
        self.proc.stderr.close()

    def wait_stderr(self, pattern, deadline=None):
        """The first stderr line matching pattern; fails with what was seen when
        none comes before the deadline or the end."""
        end = time.monotonic() + (self.deadline if deadline is None else deadline)
        with self._cond:
            while True:
                for line in self.stderr:
                    m = re.search(pattern, line)
                    if m:
                        return line
                left = end - time.monotonic()
                if self.proc.poll() is not None or left <= 0:
                    raise AssertionError(f"no stderr line matching {pattern!r}; saw {self.stderr[-20:]!r}")
                self._cond.wait(min(left, 1.0))

    def send(self, command):
        """One stdin line (a menu entry or a console command)."""
        self.proc.stdin.write((command + "\n").encode())
        self.proc.stdin.flush()

    def mark(self):
        """The index the next stdout line will have."""
        with self._cond:
            return len(self.stdout)

    def search(self, pattern, deadline=None, start=0):
        """The match of the first stdout line from index start on that matches
        pattern; None when the deadline passes or the output ends first."""
        return self._search(pattern, deadline, start)[1]

    def _search(self, pattern, deadline, start):
        """(index, match) of the first matching line from start; (None, None)."""
        end = time.monotonic() + (self.deadline if deadline is None else deadline)
        i = start
        with self._cond:
            while True:
                while i < len(self.stdout):
                    m = re.search(pattern, self.stdout[i])
                    if m:
                        return i, m
                    i += 1
                left = end - time.monotonic()
                if self._ended or left <= 0:
                    return None, None
                self._cond.wait(left)

    def wait_line(self, pattern, deadline=None):
        """The next stdout line matching pattern; the lines before it are taken
        too. Fails with what was seen when none comes."""
        i, m = self._search(pattern, deadline, self._taken)
        if not m:
            shown = pattern.pattern if hasattr(pattern, "pattern") else pattern
            raise AssertionError(f"no stdout line matching {shown!r}; saw {self.stdout[self._taken:][-20:]!r}; "
                                 f"exit {self.proc.poll()}; stderr {self.stderr[-20:]!r}")
        self._taken = i + 1
        return m.string

    def exit(self, deadline=None):
        """Sends Exit and waits for the end; returns (exit code, last stdout line)."""
        if self.proc.poll() is None:
            try:
                self.send("Exit")
                self.proc.stdin.close()
            except OSError:
                pass  # it ended meanwhile; wait below tells how
        code, _ = self.wait_end(deadline)
        return code, (self.stdout[-1] if self.stdout else "")

    def wait_end(self, deadline=None):
        """Waits until the program has ended and all its output is read; returns
        (exit code, everything it wrote to stderr)."""
        code = self.proc.wait(timeout=self.deadline if deadline is None else deadline)
        for reader in self._readers:
            reader.join(10)
        return code, "\n".join(self.stderr) + "\n"

    def close(self):
        """Kills the program if it still runs and removes a private home."""
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        try:
            self.proc.stdin.close()
        except OSError:
            pass  # the program is gone; the pipe's last bytes have nowhere to go
        if self._tmp:
            self._tmp.cleanup()
            self._tmp = None
