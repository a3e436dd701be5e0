#!/usr/bin/env python3
"""The name-service module as glibc loads it. In mount and network namespaces
of the test's own, the built libnss_blinket.so.2 is laid over the machine's
library folder (an overlay, so glibc finds it as if installed), a private
nsswitch.conf reads "hosts: files blinket [NOTFOUND=return] dns", /var/lib is
an overlay holding the index in blinket-nss/, and a small DNS server on
127.0.0.1 answers every name that reaches DNS (and notes it). getent and this
process's own lookups then go through real glibc. The index is written by this
file from the format's description, independently of the writer in app/hosts.
Root only: exits 77 (skipped) elsewhere.
Usage: nss_module_test.py path/to/libnss_blinket.so.2"""
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

import private_network

MODULE = None
INDEX = "/var/lib/blinket-nss/blocked.index"
BLOCK_ADDRESS = "192.0.2.80"
DNS_ADDRESS = "203.0.113.53"   # what the test's DNS server answers
FILES_ADDRESS = "203.0.113.9"  # a name of the private /etc/hosts
SUBTREE, EXACT, ALLOWED = 1, 2, 3
DEADLINE = 60  # seconds for one lookup command


def checksum(data):
    """The index checksum: 64-bit little-endian words (the checksum field read
    as zero, the last word filled up with zeros), word i mixed into lane i % 4
    by xor, multiplication and rotation; lanes 1 to 3 and the size then mixed
    into lane 0; folded to 32 bits."""
    mask = (1 << 64) - 1

    def mix(state, word):
        state = ((state ^ word) * 0x9e3779b97f4a7c15) & mask
        return ((state << 27) | (state >> 37)) & mask

    lanes = [0x6a09e667f3bcc909, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1]
    padded = data + b"\0" * (-len(data) % 8)
    for number, at in enumerate(range(0, len(padded), 8)):
        word = int.from_bytes(padded[at:at + 8], "little")
        lanes[number % 4] = mix(lanes[number % 4], word & 0xffffffff if at == 24 else word)
    state = lanes[0]
    for lane in lanes[1:]:
        state = mix(state, lane)
    state = mix(state, len(data))
    return (state ^ (state >> 32)) & 0xffffffff


def index_bytes(entries, address=BLOCK_ADDRESS, flags=0):
    """A version 1 index of (name, rule) entries, names in lower case."""
    keys = sorted((".".join(reversed(name.split("."))).encode(), rule) for name, rule in entries)
    offsets, names = b"", b""
    for key, rule in keys:
        offsets += struct.pack("<I", len(names))
        names += bytes([len(key), rule]) + key
    header = b"BLKTINDX" + struct.pack("<II", 1, flags) + socket.inet_aton(address) + struct.pack(
        "<III", len(keys), len(names), 0)
    data = header + offsets + names
    return data[:28] + struct.pack("<I", checksum(data)) + data[32:]


def install_index(data, mode=0o644):
    """Puts data at the index path by a rename, as the helper does."""
    temporary = INDEX + ".new"
    with open(temporary, "wb") as f:
        f.write(data)
    os.chmod(temporary, mode)
    os.rename(temporary, INDEX)


LIST = [("listed.example", SUBTREE), ("ok.listed.example", ALLOWED), ("exact.example", EXACT),
        ("localhost", SUBTREE)]


class DNSServer:
    """Answers every A query with DNS_ADDRESS and every other type with no
    records, on 127.0.0.1:53 (UDP); keeps the names asked."""

    def __init__(self):
        self.names = []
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
            at, labels = 12, []
            while query[at]:
                labels.append(query[at + 1:at + 1 + query[at]].decode("ascii", "replace"))
                at += 1 + query[at]
            qtype = struct.unpack(">H", query[at + 1:at + 3])[0]
            question = query[12:at + 5]
            self.names.append(".".join(labels).lower())
            answer = b""
            if qtype == 1:
                answer = b"\xc0\x0c" + struct.pack(">HHIH", 1, 1, 60, 4) + socket.inet_aton(DNS_ADDRESS)
            head = query[:2] + struct.pack(">HHHHH", 0x8180, 1, 1 if answer else 0, 0, 0)
            self.socket.sendto(head + question + answer, client)

    def stop(self):
        self.running = False
        self.thread.join()
        self.socket.close()


def library_folder():
    """The folder glibc loads libraries from: where this process's libc is."""
    with open("/proc/self/maps") as maps:
        for line in maps:
            path = line.split()[-1]
            if os.path.basename(path).startswith("libc.so"):
                return os.path.dirname(os.path.realpath(path))
    raise AssertionError("no libc mapped")


MOUNTED = []  # mount points of this namespace, in the order made


def mount(*arguments):
    subprocess.run(["mount", *arguments], check=True)
    MOUNTED.append(arguments[-1])


def unmount_all():
    """Undoes the mounts, so that the test's folder can go."""
    while MOUNTED:
        # Lazily: this process still maps the module and may map the index.
        subprocess.run(["umount", "--lazy", MOUNTED.pop()], check=True)


def prepare(folder):
    """Mounts the module, nsswitch.conf, hosts, resolv.conf and /var/lib of the
    test; puts an address of each family on lo, without which getaddrinfo's
    AI_ADDRCONFIG (getent ahostsv4, ahostsv6) finds no family to answer."""
    for address in ("192.0.2.1/32", "2001:db8::1/128"):
        subprocess.run(["ip", "addr", "add", address, "dev", "lo", *(["nodad"] if ":" in address else [])],
                       check=True)
    libraries = library_folder()
    extra = os.path.join(folder, "lib")
    os.mkdir(extra)
    shutil.copy(MODULE, os.path.join(extra, "libnss_blinket.so.2"))
    mount("-t", "overlay", "overlay", "-o", f"lowerdir={extra}:{libraries}", libraries)

    for part in ("upper", "work"):
        os.mkdir(os.path.join(folder, part))
    mount("-t", "overlay", "overlay", "-o",
          f"lowerdir=/var/lib,upperdir={folder}/upper,workdir={folder}/work", "/var/lib")
    os.makedirs(os.path.dirname(INDEX), mode=0o755, exist_ok=True)

    with open("/etc/nsswitch.conf") as f:
        lines = [line for line in f.read().splitlines() if not line.startswith("hosts:")]
    files = {
        "nsswitch.conf": "\n".join(lines + ["hosts: files blinket [NOTFOUND=return] dns"]) + "\n",
        "hosts": f"127.0.0.1 localhost\n::1 localhost\n{FILES_ADDRESS} files-name.test\n",
        "resolv.conf": "nameserver 127.0.0.1\noptions timeout:2 attempts:2\n",
    }
    for name, text in files.items():
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o644)
        mount("--bind", path, os.path.join("/etc", name))


def getent(database, name):
    """The addresses getent prints for name (empty when it finds nothing)."""
    result = subprocess.run(["getent", database, name], capture_output=True, text=True, timeout=DEADLINE)
    if result.returncode == 2:
        return []
    if result.returncode != 0:
        raise AssertionError(f"getent {database} {name}: {result.returncode} {result.stderr}")
    return sorted({line.split()[0] for line in result.stdout.splitlines()})


class Module(unittest.TestCase):
    dns = None
    folder = None

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="blinket-nss-")
        prepare(cls.folder)
        cls.dns = DNSServer()

    @classmethod
    def tearDownClass(cls):
        cls.dns.stop()
        unmount_all()
        shutil.rmtree(cls.folder)

    def setUp(self):
        install_index(index_bytes(LIST))
        self.dns.names.clear()

    def assertNotAsked(self, *names):
        for name in names:
            self.assertNotIn(name, self.dns.names, "reached DNS")

    def test_the_module_needs_libc_alone_and_shows_only_its_entry_points(self):
        dynamic = subprocess.run(["readelf", "-d", MODULE], capture_output=True, text=True, check=True).stdout
        needed = sorted(line.split("[")[1].rstrip("]") for line in dynamic.splitlines() if "(NEEDED)" in line)
        self.assertEqual(["libc.so.6"], needed)
        self.assertIn("Library soname: [libnss_blinket.so.2]", dynamic)
        symbols = subprocess.run(["nm", "-D", "--defined-only", MODULE], capture_output=True, text=True,
                                 check=True).stdout
        exported = sorted(line.split()[-1] for line in symbols.splitlines() if line.split()[1] in "TDB")
        self.assertEqual(sorted(f"_nss_blinket_gethostbyname{n}_r" for n in ("", "2", "3", "4")), exported)

    def test_a_blocked_name_gets_the_index_address_for_every_call(self):
        mapped = "::ffff:" + BLOCK_ADDRESS
        cases = [
            ("ahosts", "sub.listed.example", [BLOCK_ADDRESS]),  # getaddrinfo AF_UNSPEC: gethostbyname4_r
            ("ahostsv4", "listed.example", [BLOCK_ADDRESS]),    # AF_INET: gethostbyname3_r
            ("hosts", "Sub.Listed.Example.", [mapped]),         # gethostbyname2 AF_INET6 first
            ("ahostsv4", "exact.example", [BLOCK_ADDRESS]),
            # AF_INET6 with AI_V4MAPPED alone: glibc drops mapped addresses
            # that an AF_INET6 lookup gave, so nothing; but no DNS either.
            ("ahostsv6", "a.b.listed.example", []),
        ]
        for database, name, addresses in cases:
            self.assertEqual(addresses, getent(database, name), f"{database} {name}")
        # gethostbyname_r (Python's gethostbyname_ex) and getaddrinfo AF_INET6
        # without flags, in a process of their own.
        script = ("import socket; print(socket.gethostbyname_ex('x.listed.example')[2]);"
                  "print(sorted({i[4][0] for i in socket.getaddrinfo('y.listed.example', None, socket.AF_INET6)}))")
        result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=DEADLINE,
                                check=True)
        self.assertEqual([f"['{BLOCK_ADDRESS}']", f"['{mapped}']"], result.stdout.split("\n")[:2])
        self.assertNotAsked("sub.listed.example", "listed.example", "a.b.listed.example", "exact.example",
                            "x.listed.example", "y.listed.example")

    def test_every_other_name_goes_on_to_the_next_service(self):
        for name in ("other.example", "ok.listed.example", "x.ok.listed.example", "sub.exact.example",
                     "app.localhost"):
            self.assertEqual([DNS_ADDRESS], getent("ahostsv4", name), name)
            self.assertIn(name, self.dns.names)
        self.assertEqual([FILES_ADDRESS], getent("ahostsv4", "files-name.test"))
        self.assertEqual(["127.0.0.1"], getent("ahostsv4", "localhost"))

    def test_the_signal_name_does_not_exist_unless_the_index_says_so(self):
        self.assertEqual([], getent("ahosts", "use-application-dns.net"))
        self.assertEqual([], getent("hosts", "use-application-dns.net"))
        self.assertNotAsked("use-application-dns.net")
        install_index(index_bytes(LIST, flags=1))
        self.assertEqual([DNS_ADDRESS], getent("ahostsv4", "use-application-dns.net"))

    def test_an_unusable_index_leaves_lookups_working(self):
        good = index_bytes(LIST)
        damaged = bytearray(good)
        damaged[-2] ^= 0x01
        cases = [
            ("damaged", lambda: install_index(bytes(damaged))),
            ("truncated", lambda: install_index(good[:-1])),
            ("writable by all", lambda: install_index(good, 0o666)),
            ("owned by a user", lambda: (install_index(good), os.chown(INDEX, 65534, 65534))),
            ("missing", lambda: os.unlink(INDEX)),
        ]
        for what, make in cases:
            make()
            self.dns.names.clear()
            self.assertEqual([DNS_ADDRESS], getent("ahostsv4", "sub.listed.example"), what)
            self.assertEqual([DNS_ADDRESS], getent("ahostsv4", "use-application-dns.net"), what)
            self.assertEqual([FILES_ADDRESS], getent("ahostsv4", "files-name.test"), what)
            install_index(good)
            self.assertEqual([BLOCK_ADDRESS], getent("ahostsv4", "sub.listed.example"), f"after {what}")

    def test_a_running_process_takes_a_new_index_at_its_next_lookup(self):
        def addresses(name):
            try:
                return sorted({info[4][0] for info in socket.getaddrinfo(name, None, socket.AF_INET)})
            except socket.gaierror:
                return []

        self.assertEqual([BLOCK_ADDRESS], addresses("x.listed.example"))
        install_index(index_bytes([("other.example", SUBTREE)], address="127.0.0.1"))
        self.assertEqual(["127.0.0.1"], addresses("www.other.example"))
        self.assertEqual([DNS_ADDRESS], addresses("x.listed.example"))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    MODULE = sys.argv.pop(1)
    try:
        private_network.enter()
    except unittest.SkipTest as reason:
        print(f"skipped: {reason}")
        sys.exit(77)
    unittest.main()
