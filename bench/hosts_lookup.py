#!/usr/bin/env python3
"""What a long /etc/hosts costs each name lookup: glibc's files module reads
the file line by line on every lookup that no cache answers. Run as root: a
private mount namespace bind-mounts a generated hosts file of N lines over
/etc/hosts (the machine's own file is never touched) and times getaddrinfo for
a name in it, in CPU time of this process (so a busy machine inflates it
less) and in wall time.
Usage: bench/hosts_lookup.py [LINES...]   (default 1000 10000 100000)"""
import ctypes
import os
import socket
import subprocess
import sys
import tempfile
import time

CLONE_NEWNS = 0x00020000
ROUNDS, LOOKUPS = 5, 40


def measure(name):
    socket.getaddrinfo(name, None, socket.AF_INET)
    cpu, wall = [], []
    for _ in range(ROUNDS):
        c, w = time.process_time(), time.perf_counter()
        for _ in range(LOOKUPS):
            socket.getaddrinfo(name, None, socket.AF_INET)
        cpu.append((time.process_time() - c) / LOOKUPS * 1000)
        wall.append((time.perf_counter() - w) / LOOKUPS * 1000)
    return sorted(cpu)[ROUNDS // 2], sorted(wall)[ROUNDS // 2]


def main():
    counts = [int(a) for a in sys.argv[1:]] or [1000, 10000, 100000]
    if os.geteuid() != 0:
        sys.exit("hosts_lookup: needs root (a private mount namespace)")
    if ctypes.CDLL(None, use_errno=True).unshare(CLONE_NEWNS) != 0:
        sys.exit("hosts_lookup: no private mount namespace")
    subprocess.run(["mount", "--make-rprivate", "/"], check=True)
    print(f"load average at the start: {os.getloadavg()[0]:.1f}")
    print("lines    CPU ms per lookup   wall ms per lookup")
    with tempfile.TemporaryDirectory() as folder:
        for count in counts:
            path = os.path.join(folder, f"hosts{count}")
            with open(path, "w") as f:
                f.write("127.0.0.1 localhost\n")
                f.writelines(f"192.0.2.80 host{i}.ads{i % 97}.example\n" for i in range(count))
            subprocess.run(["mount", "--bind", path, "/etc/hosts"], check=True)
            try:
                cpu, wall = measure(f"host{count - 1}.ads{(count - 1) % 97}.example")
            finally:
                subprocess.run(["umount", "/etc/hosts"], check=True)
            print(f"{count:>7}  {cpu:>17.3f}  {wall:>19.3f}")
    print(f"load average at the end: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
