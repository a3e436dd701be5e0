#!/usr/bin/env python3
"""What the hosts helper does when things go wrong around it, in figures. Run
as root: a private mount namespace overlays /etc, /var/lib and /run on
temporary folders (the machine's own files are never touched).
  kills    an 11 MiB /etc/hosts bind-mounted (as in containers) with an
           administrator's line after the block; the helper applies a longer
           block and is killed when its writes reach byte N of a file
           (RLIMIT_FSIZE: the kernel sends SIGXFSZ), or, with --stopping, the
           test build of the helper stops itself dead after N bytes written;
           then one whole run. Counts torn files, runs after which the line is
           gone, torn files a run took silently.
  leftovers /etc/hosts a plain file: 100 applies killed part way through
           their temporary, then one whole run; what is left beside the file.
  lock     nobody holds /run/lock/blinket-hosts.lock; then root holds the
           helper's own lock: seconds until the helper ends, and what it says.
  link     /etc/hosts -> hosts.d/real, that file uid 1000 0664 or root 0644:
           what apply and remove make of the link and the file.
  names    the system's own names given to the helper and to the list parser.
  oversized a list of 8,200,000 names (62.6 MiB, under the 64 MiB a list may
           hold) given to `blinket hosts apply`, which refuses it before the
           helper starts: peak memory and time of the refusal (/usr/bin/time -v).
Usage: bench/helper_faults.py BUILD [--stopping] [kills|leftovers|lock|link|names|oversized...]
(BUILD holds blinket and blinket-hosts-helper; by default every part)"""
import ctypes
import fcntl
import os
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import time

CLONE_NEWNS = 0x00020000
ADMIN = b"10.0.0.5 nas.lan\n"
FOREIGN = b"127.0.0.1 localhost\n::1 localhost ip6-localhost\n# the administrator's\n"


def names(prefix, count):
    return b"".join(b"%s%d.ads.example\n" % (prefix, i) for i in range(count))


def read(path="/etc/hosts"):
    with open(path, "rb") as f:
        return f.read()


def write(data, path="/etc/hosts"):
    with open(path, "wb") as f:
        f.write(data)


class Bench:
    def __init__(self, build, stopping):
        self.blinket = os.path.join(build, "blinket")
        self.helper = os.path.join(build, "blinket-hosts-helper")
        self.stopping = os.path.join(build, "tests/e2e/app/blinket-hosts-helper-stopping") if stopping else None
        self.top = tempfile.mkdtemp(prefix="blinket-helper-faults-")

    def run(self, data, *args):
        return subprocess.run([self.helper, *(args or ("apply", "127.0.0.1"))], input=data, capture_output=True,
                              timeout=300)

    def killed(self, data, budget):
        """An apply stopped after budget bytes of writes."""
        if self.stopping:
            return subprocess.run([self.stopping, "apply", "127.0.0.1"], input=data, capture_output=True,
                                  timeout=300, env=dict(os.environ, BLINKET_TEST_STOP_AFTER=str(budget)))

        def limit():
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            resource.setrlimit(resource.RLIMIT_FSIZE, (budget, budget))
        return subprocess.run([self.helper, "apply", "127.0.0.1"], input=data, capture_output=True,
                              timeout=300, preexec_fn=limit)

    def kills(self, runs=20):
        source = os.path.join(self.top, "hosts")
        write(FOREIGN, source)
        subprocess.run(["mount", "--bind", source, "/etc/hosts"], check=True)
        assert self.run(names(b"a", 400000)).returncode == 0
        write(read() + (b"" if read().endswith(b"\n") else b"\n") + ADMIN)
        before = read()
        longer = names(b"b", 450000)
        print(f"kills: /etc/hosts {len(before) / 2**20:.1f} MiB, {'stopped' if self.stopping else 'RLIMIT_FSIZE'}")
        torn = gone_after = taken = 0
        for i in range(runs):
            write(before)
            budget = i * 2000000 if self.stopping else len(before) - 2000000 + i * 200000
            self.killed(longer, budget)
            left = read()
            whole = left.count(b"# END blinket") == 1 and b"b449999.ads.example\n# END" in left
            cut = left != before and not whole
            torn += cut
            after = self.run(names(b"c", 3))
            now = read()
            gone_after += ADMIN not in now or now.count(b"# END blinket") != 1
            taken += cut and after.returncode == 0 and b"cut short" not in after.stderr
            print(f"  killed at byte {budget}: {'torn' if cut else 'whole'}, the line "
                  f"{'there' if ADMIN in left else 'gone'}; the next run: exit {after.returncode}, the line "
                  f"{'there' if ADMIN in now else 'gone'}")
        subprocess.run(["umount", "/etc/hosts"], check=True)
        print(f"kills: {runs} runs, {torn} torn files, the line gone after the next run {gone_after} times, "
              f"a torn file taken silently {taken} times")

    def leftovers(self, runs=100):
        write(FOREIGN + ADMIN)
        listed = names(b"a", 400000)
        for i in range(runs):
            self.killed(listed, 10000 + i * 100000)

        def beside():
            found = [e for e in os.listdir("/etc") if e.startswith(".hosts") and "recovery" not in e]
            return len(found), sum(os.path.getsize(os.path.join("/etc", e)) for e in found) / 1e6
        print("leftovers: after %d killed runs %d files, %.0f MB beside /etc/hosts" % (runs, *beside()))
        self.run(b"", "remove")
        print("leftovers: after one whole run %d files, %.0f MB" % beside())

    def lock(self):
        write(FOREIGN)
        old = "/run/lock/blinket-hosts.lock"
        if os.path.exists(old):
            os.unlink(old)
        holder = subprocess.Popen(["flock", "--nonblock", old, "-c", "echo holds; exec cat"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, user=65534, group=65534, extra_groups=[])
        assert holder.stdout.readline() == b"holds\n"
        self.timed(f"nobody holds {old}")
        holder.stdin.close()
        holder.wait()
        own = "/run/blinket-hosts/lock"
        fd = os.open(own, os.O_RDWR | os.O_CREAT, 0o600)
        fcntl.flock(fd, fcntl.LOCK_EX)
        self.timed(f"root holds {own}")
        os.close(fd)

    def timed(self, what):
        start = time.monotonic()
        try:
            result = self.run(b"a.example\nb.example\n")
            said = result.stderr.decode().strip()
            print(f"lock: {what}: the helper ended after {time.monotonic() - start:.1f} s: {said}")
        except subprocess.TimeoutExpired:
            print(f"lock: {what}: the helper still waited after {time.monotonic() - start:.0f} s")

    def link(self):
        os.makedirs("/etc/hosts.d", exist_ok=True)
        for owner, mode in ((1000, 0o664), (0, 0o644)):
            write(FOREIGN, "/etc/hosts.d/real")
            os.chown("/etc/hosts.d/real", owner, owner)
            os.chmod("/etc/hosts.d/real", mode)
            os.unlink("/etc/hosts")
            os.symlink("hosts.d/real", "/etc/hosts")
            for verb in ("apply", "remove"):
                result = self.run(b"a.example\n", *((verb, "127.0.0.1") if verb == "apply" else (verb,)))
                info = os.lstat("/etc/hosts")
                kind = "a link" if os.path.islink("/etc/hosts") else "a file (uid %d, %o)" % (
                    info.st_uid, info.st_mode & 0o7777)
                changed = "unchanged" if read("/etc/hosts.d/real") == FOREIGN else "changed"
                print(f"link: file uid {owner} {mode:o}: {verb} exit {result.returncode}, /etc/hosts is {kind}, "
                      f"the file {changed}: {result.stderr.decode().strip()}")
        os.unlink("/etc/hosts")
        write(FOREIGN)

    def own_names(self):
        write(FOREIGN)
        own = ["localhost", "ip6-localhost", "localhost.localdomain", "localhost6", "localhost4.localdomain4",
               "foo.localhost", socket.gethostname().lower()]
        taken = [name for name in own if self.run(name.encode() + b"\n", "apply", "192.0.2.80").returncode == 0]
        print(f"names: the helper took {len(taken)} of {len(own)}: {' '.join(taken)}")
        self.run(b"localhost\n", "apply", "192.0.2.80")
        lookup = subprocess.run(["getent", "ahosts", "localhost"], capture_output=True, text=True).stdout
        print(f"names: after apply localhost, getent ahosts localhost lists 192.0.2.80: {'192.0.2.80' in lookup}")
        self.run(b"", "remove")
        listed = os.path.join(self.top, "list.txt")
        with open(listed, "w") as f:
            f.write("".join(f"0.0.0.0 {name}\n" for name in own + ["ads.example"]))
        block = subprocess.run([self.blinket, "hosts", listed], capture_output=True, text=True,
                               env={"PATH": "/usr/bin:/bin", "HOME": self.top}).stdout
        kept = [line.split()[1] for line in block.splitlines() if line and not line.startswith("#")]
        print(f"names: the parser kept {' '.join(kept)}")

    def oversized(self, count=8200000):
        listed = os.path.join(self.top, "oversized.txt")
        alphabet = "abcdefghijklmnopqrstuvwxyz0123456789"
        with open(listed, "w") as f:
            # Five-letter labels: 8 bytes a name.
            for first in alphabet[:26]:
                for rest in range(min(36 ** 4, count)):
                    label = first
                    for _ in range(4):
                        rest, digit = divmod(rest, 36)
                        label += alphabet[digit]
                    f.write(label + ".x\n")
                count -= min(36 ** 4, count)
                if count == 0:
                    break
        home = os.path.join(self.top, "home")
        os.makedirs(home, exist_ok=True)
        result = subprocess.run(["/usr/bin/time", "-v", self.blinket, "hosts", "apply", listed], capture_output=True,
                                text=True, env={"PATH": "/usr/bin:/bin", "HOME": home, "BLINKET_HOME": home},
                                timeout=600)
        figures = dict(line.strip().rsplit(": ", 1) for line in result.stderr.splitlines() if line.startswith("\t"))
        said = [line for line in result.stderr.splitlines() if line.startswith("blinket hosts apply:")]
        print(f"oversized: {os.path.getsize(listed) / (1 << 20):.1f} MiB list: exit {result.returncode}, peak "
              f"{int(figures['Maximum resident set size (kbytes)']) / 1024:.0f} MiB, "
              f"{figures['Elapsed (wall clock) time (h:mm:ss or m:ss)']} wall, "
              f"{float(figures['User time (seconds)']) + float(figures['System time (seconds)']):.2f} s CPU: "
              f"{' '.join(said)}")
        os.unlink(listed)


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    stopping = "--stopping" in args
    parts = [a for a in args[1:] if a != "--stopping"] or ["kills", "leftovers", "lock", "link", "names", "oversized"]
    if os.geteuid() != 0:
        sys.exit("helper_faults: needs root (a private mount namespace)")
    if ctypes.CDLL(None, use_errno=True).unshare(CLONE_NEWNS) != 0:
        sys.exit("helper_faults: no private mount namespace")
    subprocess.run(["mount", "--make-rprivate", "/"], check=True)
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
    import private_hosts
    private_hosts.overlay_system_folders()
    bench = Bench(args[0], stopping)
    try:
        for part in parts:
            getattr(bench, "own_names" if part == "names" else part)()
    finally:
        # What the runs wrote (hundreds of MB of temporaries, for the helper of
        # old) goes with the layers.
        for target in reversed(private_hosts.SYSTEM_FOLDERS):
            subprocess.run(["umount", target], check=True)
        shutil.rmtree(bench.top)


if __name__ == "__main__":
    main()
