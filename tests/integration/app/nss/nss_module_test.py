#!/usr/bin/env python3
"""The name-service module as glibc loads it. In mount and network namespaces
of the test's own, the system route of name_service.py: the built
libnss_blinket.so.2 laid over the machine's library folder (an overlay, so
glibc finds it as if installed), a private nsswitch.conf reading "hosts: files
blinket [NOTFOUND=return] dns", /var/lib an overlay holding the index in
blinket-nss/, and a small DNS server on 127.0.0.1 that answers every name that
reaches DNS (and notes it). getent and this
process's own lookups then go through real glibc. The index is written by this
file from the format's description, independently of the writer in app/hosts.
Root only: exits 77 (skipped) elsewhere.
Usage: nss_module_test.py path/to/libnss_blinket.so.2"""
import os
import socket
import struct
import subprocess
import sys
import unittest

import name_service
import private_network

MODULE = None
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


LIST = [("listed.example", SUBTREE), ("ok.listed.example", ALLOWED), ("exact.example", EXACT),
        ("localhost", SUBTREE)]


def add_addresses():
    """An address of each family on lo, without which getaddrinfo's
    AI_ADDRCONFIG (getent ahostsv4, ahostsv6) finds no family to answer."""
    for address in ("192.0.2.1/32", "2001:db8::1/128"):
        subprocess.run(["ip", "addr", "add", address, "dev", "lo", *(["nodad"] if ":" in address else [])],
                       check=True)


def getent(database, name):
    """The addresses getent prints for name (empty when it finds nothing)."""
    result = subprocess.run(["getent", database, name], capture_output=True, text=True, timeout=DEADLINE)
    if result.returncode == 2:
        return []
    if result.returncode != 0:
        raise AssertionError(f"getent {database} {name}: {result.returncode} {result.stderr}")
    return sorted({line.split()[0] for line in result.stdout.splitlines()})


class Module(unittest.TestCase):
    route = None

    @classmethod
    def setUpClass(cls):
        add_addresses()
        cls.route = name_service.SystemRoute(MODULE, DNS_ADDRESS, hosts=f"{FILES_ADDRESS} files-name.test\n")
        cls.dns = cls.route.dns
        os.makedirs(os.path.dirname(name_service.INDEX), mode=0o755, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.route.close()

    def setUp(self):
        name_service.replace_index(index_bytes(LIST))
        self.dns.clear()

    def assertNotAsked(self, *names):
        for name in names:
            self.assertFalse(self.dns.asked(name), f"{name} reached DNS")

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
            self.assertTrue(self.dns.asked(name), name)
        self.assertEqual([FILES_ADDRESS], getent("ahostsv4", "files-name.test"))
        self.assertEqual(["127.0.0.1"], getent("ahostsv4", "localhost"))

    def test_the_signal_name_does_not_exist_unless_the_index_says_so(self):
        self.assertEqual([], getent("ahosts", "use-application-dns.net"))
        self.assertEqual([], getent("hosts", "use-application-dns.net"))
        self.assertNotAsked("use-application-dns.net")
        name_service.replace_index(index_bytes(LIST, flags=1))
        self.assertEqual([DNS_ADDRESS], getent("ahostsv4", "use-application-dns.net"))

    def test_an_unusable_index_leaves_lookups_working(self):
        good = index_bytes(LIST)
        damaged = bytearray(good)
        damaged[-2] ^= 0x01
        cases = [
            ("damaged", lambda: name_service.replace_index(bytes(damaged))),
            ("truncated", lambda: name_service.replace_index(good[:-1])),
            ("writable by all", lambda: name_service.replace_index(good, 0o666)),
            ("owned by a user", lambda: (name_service.replace_index(good), os.chown(name_service.INDEX, 65534, 65534))),
            ("missing", lambda: os.unlink(name_service.INDEX)),
        ]
        for what, make in cases:
            make()
            self.dns.clear()
            self.assertEqual([DNS_ADDRESS], getent("ahostsv4", "sub.listed.example"), what)
            self.assertEqual([DNS_ADDRESS], getent("ahostsv4", "use-application-dns.net"), what)
            self.assertEqual([FILES_ADDRESS], getent("ahostsv4", "files-name.test"), what)
            name_service.replace_index(good)
            self.assertEqual([BLOCK_ADDRESS], getent("ahostsv4", "sub.listed.example"), f"after {what}")

    def test_a_running_process_takes_a_new_index_at_its_next_lookup(self):
        def addresses(name):
            try:
                return sorted({info[4][0] for info in socket.getaddrinfo(name, None, socket.AF_INET)})
            except socket.gaierror:
                return []

        self.assertEqual([BLOCK_ADDRESS], addresses("x.listed.example"))
        name_service.replace_index(index_bytes([("other.example", SUBTREE)], address="127.0.0.1"))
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
