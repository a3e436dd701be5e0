"""The servers under test: nginx with a generated configuration, and Blinket
(the program or the keep-alive bench server) commanded through stdin."""

import grp
import os
import pwd
import re
import signal
import subprocess
import threading
import time

from .procs import children_of, cpu_seconds, free_port, log, wait_port


class Server:
    """A server under test: a name, a port, and the processes to account CPU to."""
    name = "?"
    port = 0

    def pids(self):
        raise NotImplementedError

    def cpu(self):
        return sum(cpu_seconds(p) for p in self.pids())


class Nginx(Server):
    def __init__(self, workdir, workers, location):
        self.name = f"nginx (worker_processes {workers})"
        self.workers = workers
        self.prefix = os.path.join(workdir, f"nginx-{workers}")
        os.makedirs(os.path.join(self.prefix, "logs"), exist_ok=True)
        self.port = free_port()
        user = ""
        if os.geteuid() == 0:
            # Workers would drop to nobody and lose access to our 0700 temp files.
            user = f"user {pwd.getpwuid(0).pw_name} {grp.getgrgid(0).gr_name};"
        conf = f"""
{user}
daemon off;
master_process on;
worker_processes {workers};
worker_rlimit_nofile 20000;
pid {self.prefix}/nginx.pid;
error_log {self.prefix}/logs/error.log error;
events {{ worker_connections 16000; }}
http {{
    access_log off;
    sendfile on;
    tcp_nopush on;
    keepalive_requests 1000000;
    types {{ image/gif gif; }}
    client_body_temp_path {self.prefix}/body;
    proxy_temp_path {self.prefix}/proxy;
    fastcgi_temp_path {self.prefix}/fastcgi;
    uwsgi_temp_path {self.prefix}/uwsgi;
    scgi_temp_path {self.prefix}/scgi;
    server {{
        listen 127.0.0.1:{self.port};
        location / {{ {location} }}
    }}
}}
"""
        self.conf = os.path.join(self.prefix, "nginx.conf")
        with open(self.conf, "w") as f:
            f.write(conf)
        self.proc = subprocess.Popen(
            ["nginx", "-p", self.prefix, "-c", self.conf, "-e", f"{self.prefix}/logs/error.log"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            wait_port(self.port)
        except RuntimeError:
            self.stop()
            raise RuntimeError("nginx did not start: " + self.proc.stderr.read().decode())

    def pids(self):
        return [self.proc.pid] + children_of(self.proc.pid)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Blinket(Server):
    """The program itself, headless, commanded through stdin."""
    LISTENING = r"^Blinket listening on 127\.0\.0\.1:(\d+)"

    def __init__(self, argv, home, name="Blinket", on_line=None, listening=LISTENING):
        self.name = name
        self.on_line = on_line
        self.lines = []
        self.cond = threading.Condition()
        env = dict(os.environ, BLINKET_HOME=home, BLINKET_BIND="127.0.0.1:0", BLINKET_UI="headless")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        self.stderr = open(os.path.join(home, "stderr.txt"), "w+")
        self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.stderr, cwd=home)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        m = self.wait_line(listening, 30)
        if not m:
            self.kill()
            raise RuntimeError(f"{name} did not start listening; stderr: {self.errors()}")
        self.port = int(m.group(1))

    def _read(self):
        for raw in self.proc.stdout:
            line = raw.decode("latin-1").rstrip("\n")
            if self.on_line:
                self.on_line(line)
            with self.cond:
                self.lines.append(line)
                self.cond.notify_all()
        with self.cond:
            self.lines.append(None)
            self.cond.notify_all()

    def mark(self):
        with self.cond:
            return len(self.lines)

    def wait_line(self, pattern, timeout, start=0):
        """First line from index start matching pattern; None on time-out or end."""
        end = time.monotonic() + timeout
        i = start
        with self.cond:
            while True:
                while i < len(self.lines):
                    line = self.lines[i]
                    if line is None:
                        return None
                    m = re.search(pattern, line)
                    if m:
                        return m
                    i += 1
                left = end - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)

    def command(self, text):
        self.proc.stdin.write((text + "\n").encode())
        self.proc.stdin.flush()

    def pids(self):
        return [self.proc.pid]

    def errors(self):
        self.stderr.seek(0)
        return self.stderr.read()[-2000:]

    def exit(self, timeout=60):
        """Sends Exit; returns the hit count of its last line (None if absent)."""
        if self.proc.poll() is None:
            try:
                self.command("Exit")
                self.proc.stdin.close()
            except OSError:
                pass
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                log(f"{self.name} did not exit in {timeout} s; killing it")
                self.kill()
        self.reader.join(10)
        for line in reversed([l for l in self.lines if l]):
            m = re.match(r"\s*(\d+) Hits?\s*$", line)
            if m:
                return int(m.group(1))
        return None

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
