#!/usr/bin/env python3
"""What a name lookup costs through the block index and its name-service
module, beside glibc's files module reading the same names as hosts lines.
Run as root: in mount and network namespaces of its own (the machine's files
are never touched, and no lookup leaves the machine: no DNS is configured),
the built libnss_blinket.so.2 is laid over the library folder, /var/lib is an
overlay holding the index, and nsswitch.conf and /etc/hosts are bind-mounted
per case:
  blinket: "hosts: files blinket [NOTFOUND=return]" with a one-line /etc/hosts
  files:   "hosts: files" with the N names as hosts lines
For N generated domains (about 20 characters each) it times getaddrinfo
(AF_UNSPEC, as browsers ask) in CPU time of the driver process: a blocked
subdomain and a name that is not listed; files gets the last listed name (a
hosts file cannot list subdomains) and the unlisted one; and, as the floor,
files alone with a one-line /etc/hosts. The first lookup of a process (module
loaded, index mapped and checked) is shown apart. Then the
index of the installed EasyList and EasyPrivacy: its size per domain, build
and build+write time, and the check a process does once.
Writes its section of bench/RESULTS.md unless --no-write.
Usage: bench/nss_lookup.py [--no-write] BUILD_DIR [N...]   (default 100000 500000)"""
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile

CLONE_NEWNS, CLONE_NEWNET = 0x00020000, 0x40000000
import bench_results

sys.path.insert(0, os.path.join(bench_results.ROOT, "tests", "support"))
import name_service  # noqa: E402 (the tests' support, found through the path above)
import private_hosts  # noqa: E402

HEADING = "# Name lookups: the block index and its name-service module"
INDEX = name_service.INDEX
UNLISTED = "www.unlisted-name.example.org"
GOAL_US = 50


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def driver(build, *arguments):
    return bench_results.driver(build, "nss_lookup_driver", *arguments)


def enter(build, folder):
    """Private mount and network namespaces with the build's module laid over
    the library folder and /var/lib overlaid; the library folder."""
    if os.geteuid() != 0:
        sys.exit("nss_lookup: needs root (private mount and network namespaces)")
    if ctypes.CDLL(None, use_errno=True).unshare(CLONE_NEWNS | CLONE_NEWNET) != 0:
        sys.exit("nss_lookup: no private namespaces")
    run("mount", "--make-rprivate", "/")
    run("ip", "link", "set", "lo", "up")
    libraries = name_service.lay_module(os.path.join(build, "libnss_blinket.so.2"), folder)
    private_hosts.overlay("/var/lib")
    os.makedirs(os.path.dirname(INDEX), mode=0o755, exist_ok=True)
    return libraries


def configure(folder, hosts_line, hosts_file):
    """nsswitch.conf with hosts_line and /etc/hosts from hosts_file, bound until the next call."""
    for target in ("/etc/nsswitch.conf", "/etc/hosts"):
        subprocess.run(["umount", target], capture_output=True)  # nothing bound yet the first time
    path = os.path.join(folder, "nsswitch.conf")
    with open(path, "w") as f:
        f.write(hosts_line + "\n")
    os.chmod(path, 0o644)
    run("mount", "--bind", path, "/etc/nsswitch.conf")
    run("mount", "--bind", hosts_file, "/etc/hosts")


def lookup(build, name, count):
    figures = driver(build, "lookup", name, str(count))
    return float(figures["cpu_us"]), float(figures["first_us"]), figures["answer"]


def main():
    write, args = bench_results.command_line(__doc__)
    if not args:
        sys.exit(__doc__)
    build = bench_results.build_folder(args[0], "bench/nss_lookup_driver", "libnss_blinket.so.2")
    counts = [int(a) for a in args[1:]] or [100000, 500000]
    measured = bench_results.Run()
    folder = tempfile.mkdtemp(prefix="blinket-nss-bench-")
    libraries = enter(build, folder)
    small_hosts = os.path.join(folder, "hosts-small")
    with open(small_hosts, "w") as f:
        f.write("127.0.0.1 localhost\n")

    rows, goals = [], []
    for count in counts:
        hosts = os.path.join(folder, f"hosts{count}")
        made = driver(build, "generate", str(count), INDEX, hosts)
        configure(folder, "hosts: files blinket [NOTFOUND=return]", small_hosts)
        sub_cpu, sub_first, sub_answer = lookup(build, made["blocked_sub"], 20000)
        free_cpu, free_first, free_answer = lookup(build, UNLISTED, 20000)
        configure(folder, "hosts: files", hosts)
        last_cpu, _, last_answer = lookup(build, made["last_listed"], 20)
        unlisted_cpu, _, unlisted_answer = lookup(build, UNLISTED, 20)
        rows.append(f"| {count:,} | {float(made['bytes_per_domain']):.1f} | {sub_cpu:.2f} ({sub_answer}) | "
                    f"{free_cpu:.2f} ({free_answer}) | {sub_first:.0f} | {last_cpu:,.0f} ({last_answer}) | "
                    f"{unlisted_cpu:,.0f} |")
        for what, value in (("blocked subdomain", sub_cpu), ("name not blocked", free_cpu)):
            goals.append(f"| {count:,} domains, {what} | ≤ {GOAL_US} µs CPU per getaddrinfo | {value:.2f} µs | "
                         f"{'met' if value <= GOAL_US else 'NOT met'} |")
    # The floor: getaddrinfo with files alone and a one-line /etc/hosts.
    configure(folder, "hosts: files", small_hosts)
    floor_cpu, _, _ = lookup(build, UNLISTED, 20000)
    lists = driver(build, "lists", INDEX)

    measured.ended()
    for target in ("/etc/nsswitch.conf", "/etc/hosts", "/var/lib", libraries):
        run("umount", "--lazy", target)
    shutil.rmtree(folder)
    measured.report(HEADING, [
        f"{measured.circumstances()} CPU time of the process per getaddrinfo (AF_UNSPEC), median of 5 rounds; "
        "the first lookup of a process (module loaded, index mapped and checked) apart.", "",
        "| domains | index bytes per domain | blinket: blocked subdomain, µs | blinket: not blocked, µs | "
        "blinket: first lookup, µs | files: last listed name, µs | files: not listed, µs |",
        "|---:|---:|---:|---:|---:|---:|---:|",
        *rows, "",
        f"The floor, getaddrinfo with files alone and a one-line /etc/hosts: {floor_cpu:.2f} µs; the rest of "
        "a blinket lookup is the module's (a stat of the index, the name's checks, the binary searches).", "",
        f"The installed lists ({lists['lists']}): {int(lists['entries_given']):,} names given, "
        f"{int(lists['domains']):,} domains in the index, {int(lists['index_bytes']):,} bytes = "
        f"{lists['bytes_per_domain']} bytes per domain (names of {lists['mean_name_chars']} characters on average); "
        f"built in {lists['build_ms']} ms, built and written (fsync, rename) in {lists['build_write_ms']} ms; "
        f"mapping and checking it, once per process, {lists['check_ms']} ms.", "",
        "| goal | target | measured | verdict |", "|---|---|---|---|",
        *goals,
        f"| index size, real lists | ≤ 40 bytes per domain | {lists['bytes_per_domain']} | "
        f"{'met' if float(lists['bytes_per_domain']) <= 40 else 'NOT met'} |",
        f"| build + write, {int(lists['domains']):,} domains | well under 1 s | {lists['build_write_ms']} ms | "
        f"{'met' if float(lists['build_write_ms']) < 500 else 'NOT met'} |"], write, as_root=True)


if __name__ == "__main__":
    main()
