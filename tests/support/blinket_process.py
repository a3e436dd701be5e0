"""Runs the built blinket program headless for black-box tests."""
import os
import queue
import re
import subprocess
import tempfile
import threading
import time

EXE = os.environ.get("BLINKET_EXE", "")
DEADLINE = 30.0


class Blinket:
    """One headless blinket process with a private BLINKET_HOME and a free port."""

    def __init__(self, args=(), home=None, bind="127.0.0.1:0", wait_listening=True,
                 env=None, prefix=(), exe=None):
        """env adds or replaces variables (None as a value removes one); prefix
        is a command that runs the program (e.g. one that drops privileges);
        exe is another copy of the program to run."""
        self._tmp = None
        if home is None:
            self._tmp = tempfile.TemporaryDirectory(prefix="blinket-e2e-")
            home = self._tmp.name
        self.home = home
        environment = dict(os.environ, BLINKET_HOME=home, BLINKET_BIND=bind, BLINKET_UI="headless")
        environment.pop("DISPLAY", None)
        environment.pop("WAYLAND_DISPLAY", None)
        for name, value in (env or {}).items():
            if value is None:
                environment.pop(name, None)
            else:
                environment[name] = value
        self.proc = subprocess.Popen(
            [*prefix, exe or EXE, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, env=environment)
        self.stdout_lines = queue.Queue()
        self.stderr_text = []
        self._pumps = [
            threading.Thread(target=self._pump, args=(self.proc.stdout, self.stdout_lines.put),
                             daemon=True),
            threading.Thread(target=self._pump, args=(self.proc.stderr, self.stderr_text.append),
                             daemon=True)]
        for pump in self._pumps:
            pump.start()
        self.port = None
        if wait_listening:
            line = self.wait_line(r"^Blinket listening on \S+:(\d+)$")
            self.port = int(re.match(r"^Blinket listening on \S+:(\d+)$", line).group(1))

    @staticmethod
    def _pump(stream, sink):
        for raw in iter(stream.readline, b""):
            sink(raw.decode("latin-1").rstrip("\r\n"))
        stream.close()

    def send(self, command):
        self.proc.stdin.write((command + "\n").encode())
        self.proc.stdin.flush()

    def wait_line(self, pattern, deadline=DEADLINE):
        """Returns the next stdout line matching pattern; earlier lines are dropped."""
        end = time.monotonic() + deadline
        seen = []
        while time.monotonic() < end:
            try:
                line = self.stdout_lines.get(timeout=0.2)
            except queue.Empty:
                if self.proc.poll() is not None and self.stdout_lines.empty():
                    break
                continue
            seen.append(line)
            if re.search(pattern, line):
                return line
        raise AssertionError(f"no line matching {pattern!r}; saw {seen!r}; "
                             f"stderr {''.join(self.stderr_text)!r}")

    def wait_end(self):
        """Waits until the program has ended and all its output is read; returns
        (exit code, everything it wrote to stderr)."""
        code = self.proc.wait(timeout=DEADLINE)
        for pump in self._pumps:
            pump.join(DEADLINE)
        return code, "\n".join(self.stderr_text) + "\n"

    def exit(self):
        """Sends Exit and returns (exit code, the last stdout line)."""
        self.send("Exit")
        code = self.proc.wait(timeout=DEADLINE)
        lines = []
        end = time.monotonic() + 5
        while time.monotonic() < end:
            try:
                lines.append(self.stdout_lines.get(timeout=0.2))
            except queue.Empty:
                if self.proc.stdout.closed:
                    break
        return code, (lines[-1] if lines else "")

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if not self.proc.stdin.closed:
            self.proc.stdin.close()
        if self._tmp:
            self._tmp.cleanup()
