"""The servers under test: nginx with a generated configuration, and Blinket
(the program or the keep-alive bench server) started by the tests' launcher."""

import grp
import os
import pwd
import re
import signal
import subprocess

import blinket_process

from .procs import children_of, context_switches, cpu_seconds, free_port, log, wait_port


class Server:
    """A server under test: a name, a port, and the processes to account CPU to."""
    name = "?"
    port = 0

    def pids(self):
        raise NotImplementedError

    def cpu(self, kernel_only=False):
        return sum(cpu_seconds(p, kernel_only) for p in self.pids())

    def switches(self):
        # Threads that end take their counts with them; every server here keeps
        # its threads (Blinket parks finished workers for reuse).
        return sum(context_switches(p) for p in self.pids())


class Nginx(Server):
    def __init__(self, workdir, workers, location, ssl=None):
        """ssl: (certificate file, key file) to serve HTTPS instead of HTTP."""
        self.name = f"nginx (worker_processes {workers})"
        self.workers = workers
        self.prefix = os.path.join(workdir, f"nginx-{workers}")
        os.makedirs(os.path.join(self.prefix, "logs"), exist_ok=True)
        self.port = free_port()
        user = ""
        if os.geteuid() == 0:
            # Workers would drop to nobody and lose access to our 0700 temp files.
            user = f"user {pwd.getpwuid(0).pw_name} {grp.getgrgid(0).gr_name};"
        listen, tls = f"127.0.0.1:{self.port}", ""
        if ssl:
            # Every handshake a full one, as the HTTPS load client makes them.
            listen += " ssl"
            tls = (f"ssl_certificate {ssl[0]}; ssl_certificate_key {ssl[1]}; ssl_protocols TLSv1.2 TLSv1.3; "
                   "ssl_session_cache off; ssl_session_tickets off;")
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
        listen {listen};
        {tls}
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


class BenchServer(Server):
    """A yardstick from bench/ serving the same bytes: IMAGE [PORT] on its command
    line, "... listening on 127.0.0.1:PORT" on its first line."""

    def __init__(self, exe, image_path, name):
        self.name = name
        self.proc = subprocess.Popen([exe, image_path, "0"], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        m = re.search(rb"listening on 127\.0\.0\.1:(\d+)", self.proc.stdout.readline())
        if not m:
            self.stop()
            raise RuntimeError(f"{os.path.basename(exe)} did not start: " + self.proc.stderr.read().decode())
        self.port = int(m.group(1))

    def pids(self):
        return [self.proc.pid]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)


def LimitServer(exe, image_path):
    """bench/limit_server: one epoll thread; what this machine can do at least per request."""
    return BenchServer(exe, image_path, "limit (one epoll thread)")


def ShapeServer(exe, image_path):
    """bench/shape_server: a listener and a worker thread per connection, nothing
    else; what the thread-per-connection shape itself costs."""
    return BenchServer(exe, image_path, "shape (thread per connection)")


# Variables every Blinket under test gets besides its own (bench/vs-nginx --env).
EXTRA_ENV = {}


class Blinket(blinket_process.Blinket, Server):
    """The program itself (or the keep-alive bench server), headless, commanded
    through stdin."""
    LISTENING = r"^Blinket listening on 127\.0\.0\.1:(\d+)"

    def __init__(self, argv, home, name="Blinket", on_line=None, listening=LISTENING, **launch):
        """launch: further settings of the launcher (tls_bind, env)."""
        self.name = name
        launch["env"] = {**EXTRA_ENV, **(launch.get("env") or {})}
        try:
            super().__init__(argv[1:], home=home, exe=argv[0], listening=listening, on_line=on_line,
                             deadline=30, **launch)
        except AssertionError as e:
            raise RuntimeError(f"{name} did not start listening: {e}") from None

    def pids(self):
        return [self.proc.pid]

    def exit(self, timeout=60):
        """Sends Exit; returns the hit count of its last line (None if absent)."""
        try:
            super().exit(timeout)
        except subprocess.TimeoutExpired:
            log(f"{self.name} did not exit in {timeout} s; killing it")
            self.close()
        for line in reversed([l for l in self.stdout if l]):
            m = re.match(r"\s*(\d+) Hits?\s*$", line)
            if m:
                return int(m.group(1))
        return None
