"""The system route of the block inside a test's own mount and network
namespaces (private_network.enter first): the built libnss_blinket.so.2 laid
over the multiarch library folder (an overlay, so glibc and Blinket find it as
installed), nsswitch.conf with the package's entry right after files, /etc and
/var/lib overlays (the block index is the namespace's own), /etc/hosts with
localhost alone and resolv.conf naming a DNS server of the test on 127.0.0.1,
which answers every address query with one address and notes every query.
Root only. Standard library only."""
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import threading

import private_hosts

INDEX = "/var/lib/blinket-nss/blocked.index"
# The package puts the module right after files; the rest is Debian's default.
HOSTS_LINE = "hosts: files blinket [NOTFOUND=return] dns"
A, AAAA = 1, 28


def library_folder():
    """The folder glibc loads libraries from: where this process's libc is."""
    with open("/proc/self/maps") as maps:
        for line in maps:
            path = line.split()[-1]
            if os.path.basename(path).startswith("libc.so"):
                return os.path.dirname(os.path.realpath(path))
    raise AssertionError("no libc mapped")


def lay_module(module, folder):
    """Lays a copy of module (in folder/lib) over the library folder in this
    (private) mount namespace, so that glibc and Blinket find it as
    installed; returns the library folder, the mount point."""
    libraries = library_folder()
    extra = os.path.join(folder, "lib")
    os.mkdir(extra)
    shutil.copy(module, os.path.join(extra, "libnss_blinket.so.2"))
    private_hosts.overlay(libraries, f"{extra}:{libraries}")
    return libraries


class DNSServer:
    """Answers every A query with address and every other with no records,
    on 127.0.0.1:53 (UDP), until stop; queries: the (name, type) asked."""

    def __init__(self, address):
        self.address = address
        self._lock = threading.Lock()
        self._queries = []
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind(("127.0.0.1", 53))
        self.socket.settimeout(0.2)
        self.running = True
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while self.running:
            try:
                query, client = self.socket.recvfrom(4096)
            except socket.timeout:
                continue
            try:
                at, labels = 12, []
                while query[at]:
                    labels.append(query[at + 1:at + 1 + query[at]].decode("ascii", "replace"))
                    at += 1 + query[at]
                qtype = struct.unpack(">H", query[at + 1:at + 3])[0]
            except (IndexError, struct.error):
                continue  # not a query this server understands; the client asks again or gives up
            with self._lock:
                self._queries.append((".".join(labels).lower(), qtype))
            answer = b""
            if qtype == A:
                answer = b"\xc0\x0c" + struct.pack(">HHIH", A, 1, 60, 4) + socket.inet_aton(self.address)
            head = query[:2] + struct.pack(">HHHHH", 0x8180, 1, 1 if answer else 0, 0, 0)
            self.socket.sendto(head + query[12:at + 5] + answer, client)

    def queries(self):
        with self._lock:
            return list(self._queries)

    def clear(self):
        """Forgets the queries so far."""
        with self._lock:
            self._queries.clear()

    def asked(self, name):
        """Whether any query for name came."""
        return any(n == name for n, _ in self.queries())

    def asked_address(self, name):
        """Whether an A or AAAA query for name came."""
        return any(n == name and t in (A, AAAA) for n, t in self.queries())

    def stop(self):
        self.running = False
        self.thread.join()
        self.socket.close()


class SystemRoute:
    """The module installed in this namespace until close; dns: the DNS
    server, answering dns_address; hosts: lines /etc/hosts holds after
    localhost's."""

    def __init__(self, module, dns_address, hosts=""):
        self.folder = tempfile.mkdtemp(prefix="blinket-route-")
        self._mounted = []
        try:
            self._install(module, hosts)
            self.dns = DNSServer(dns_address)
        except BaseException:
            self.close()
            raise

    def _mount(self, *arguments):
        subprocess.run(["mount", *arguments], check=True)
        self._mounted.append(arguments[-1])

    def _overlay(self, target):
        private_hosts.overlay(target)
        self._mounted.append(target)

    def _install(self, module, hosts):
        self._mounted.append(lay_module(module, self.folder))
        # Whatever the helper writes (the index, a hosts backup) stays in the namespace.
        self._overlay("/var/lib")
        self._overlay("/etc")
        with open("/etc/nsswitch.conf") as f:
            lines = [line for line in f.read().splitlines() if not line.lstrip().startswith("hosts:")]
        files = {
            "nsswitch.conf": "\n".join(lines + [HOSTS_LINE]) + "\n",
            "hosts": "127.0.0.1 localhost\n::1 localhost ip6-localhost ip6-loopback\n" + hosts,
            "resolv.conf": "nameserver 127.0.0.1\noptions timeout:2 attempts:2\n",
        }
        for name, text in files.items():
            path = os.path.join(self.folder, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o644)
            self._mount("--bind", path, os.path.join("/etc", name))

    def close(self):
        if getattr(self, "dns", None):
            self.dns.stop()
        while self._mounted:
            # Lazily: processes of the test may still map the module or the index.
            subprocess.run(["umount", "--lazy", self._mounted.pop()], check=True)
        shutil.rmtree(self.folder)


def replace_index(data, mode=0o644):
    """Puts data at the index path by a rename, as the helper does, so that
    every process sees a new file at its next lookup."""
    temporary = INDEX + ".new"
    with open(temporary, "wb") as f:
        f.write(data)
    os.chmod(temporary, mode)
    os.rename(temporary, INDEX)


def lookup(name):
    """The addresses glibc gives name (getent ahosts, as browsers ask), in a
    process of its own; empty when there are none."""
    result = subprocess.run(["getent", "ahosts", name], capture_output=True, text=True, timeout=60)
    return sorted({line.split()[0] for line in result.stdout.splitlines()})
