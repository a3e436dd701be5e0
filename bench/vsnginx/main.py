"""Blinket against nginx's empty_gif, side by side on this machine.

    bench/vs-nginx            full run; rewrites bench/RESULTS.md
    bench/vs-nginx --quick    short rounds for trying it out; prints only
    bench/vs-nginx --only a,c run some scenarios (prints only)
    bench/vs-nginx --only p   where Blinket's time goes under (a): the top
                              symbols by callgrind and by perf, and the system
                              calls per request beside the shape's (prints only)
    bench/vs-nginx --baseline DIR
                              (p) also counts the blinket of build folder DIR
                              (an earlier commit) and shows both side by side

Installs nginx and wrk through scripts/setup, builds Release, then runs wrk
against Blinket, nginx, bench/limit_server (one epoll thread: what this
machine can do at least per request) and bench/shape_server (a listener and a
thread per connection, nothing else: what that shape costs) in turn, several
rounds (A B A B), and
reports the medians, the ratio Blinket/nginx, every req/s also as a fraction of
the limit server's, the CPU seconds each server spent per 100,000 responses
(and how much of it in the kernel) and its context switches per request (summed
over its threads). Standard library only.
"""

import argparse
import datetime
import os
import platform
import resource
import shutil
import subprocess
import tempfile

from .procs import http_get, log
from .report import Report
from .scenarios import SCENARIOS
from . import servers
from .servers import LimitServer, Nginx, ShapeServer
from .wrk import Wrk

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RESULTS = os.path.join(ROOT, "bench", "RESULTS.md")
ALL = "".join(key for key, _ in SCENARIOS)


class Context:
    pass


def run(cmd, **kw):
    log("$", " ".join(cmd))
    return subprocess.run(cmd, check=True, **kw)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--quick", action="store_true", help="short rounds; does not write RESULTS.md")
    ap.add_argument("--only", default=ALL, help="scenarios to run, e.g. a,c")
    ap.add_argument("--rounds", type=int, help="rounds per scenario (default 3, quick 2)")
    ap.add_argument("--seconds", type=int, help="seconds per wrk run (default 5, quick 2)")
    ap.add_argument("--build", help="use this build folder as it is (no setup, no build)")
    ap.add_argument("--requests", type=int, default=2000, help="requests counted by callgrind in (p)")
    ap.add_argument("--baseline", metavar="DIR",
                    help="an earlier build folder whose blinket (p) profiles beside this one")
    ap.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                    help="a variable for every Blinket under test, e.g. BLINKET_STATS=off (repeatable)")
    args = ap.parse_args()
    only = set(args.only.replace(",", ""))
    for setting in args.env:
        name, sep, value = setting.partition("=")
        if not sep or not name:
            ap.error(f"--env takes NAME=VALUE, not {setting!r}")
        servers.EXTRA_ENV[name] = value

    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

    if not args.build:
        run([os.path.join(ROOT, "scripts", "setup"), "test", "nginx", "wrk", "linux-perf", "valgrind"])
        out = run([os.path.join(ROOT, "scripts", "build"), "release", "blinket", "keepalive_server", "limit_server",
                   "shape_server"],
                  stdout=subprocess.PIPE, text=True)
        build = out.stdout.strip().splitlines()[-1]
    else:
        build = os.path.abspath(args.build)

    ctx = Context()
    ctx.build = build
    ctx.blinket = [os.path.join(build, "blinket")]
    ctx.rounds = args.rounds or (2 if args.quick else 3)
    ctx.seconds = args.seconds or (2 if args.quick else 5)
    ctx.herd = 2000 if args.quick else 10000
    ctx.paced_rate = 20000
    ctx.profile_requests = args.requests
    ctx.baseline = [os.path.join(os.path.abspath(args.baseline), "blinket")] if args.baseline else None
    if ctx.baseline and not os.access(ctx.baseline[0], os.X_OK):
        ap.error(f"--baseline: no blinket in {args.baseline}")
    ctx.paced_seconds = 5 if args.quick else 30
    ctx.status_answer = r"^Server Status: "
    ctx.work = tempfile.mkdtemp(prefix="blinket-vs-nginx-")
    ctx.wrk = Wrk(ctx.work)
    rep = Report()
    started = datetime.datetime.now(datetime.timezone.utc)
    ctx.nginx_empty = []
    ctx.limit = None
    ctx.shape = None
    try:
        ctx.nginx_empty = [Nginx(ctx.work, w, "empty_gif;") for w in ("1", "auto")]
        _, _, ctx.gif = http_get(ctx.nginx_empty[0].port, "/")
        if len(ctx.gif) != 43:
            raise RuntimeError(f"nginx's empty_gif gave {len(ctx.gif)} bytes, not 43")
        gif_path = os.path.join(ctx.work, "empty.gif")
        with open(gif_path, "wb") as f:
            f.write(ctx.gif)
        ctx.limit = LimitServer(os.path.join(build, "bench", "limit_server"), gif_path)
        status, _, body = http_get(ctx.limit.port, "/check")
        if status != 200 or body != ctx.gif:
            raise RuntimeError(f"limit_server does not serve the 43-byte GIF (status {status}, {len(body)} bytes)")
        ctx.shape = ShapeServer(os.path.join(build, "bench", "shape_server"), gif_path)
        status, _, body = http_get(ctx.shape.port, "/check")
        if status != 200 or body != ctx.gif:
            raise RuntimeError(f"shape_server does not serve the 43-byte GIF (status {status}, {len(body)} bytes)")
        commit = subprocess.run(["git", "-C", ROOT, "log", "-1", "--format=%h %s"],
                                capture_output=True, text=True).stdout.strip()
        dirty = subprocess.run(["git", "-C", ROOT, "status", "--porcelain", "--untracked-files=no", "--",
                                ".", ":!bench/RESULTS.md"], capture_output=True, text=True).stdout.rstrip()
        if dirty:
            commit += " (plus uncommitted changes: " + ", ".join(l[3:] for l in dirty.splitlines()) + ")"
        load = os.getloadavg()
        rep.add("\n".join([
            f"Run of {started:%Y-%m-%d %H:%M} UTC on commit {commit}; "
            f"{os.cpu_count()} CPUs, load {load[0]:.2f} {load[1]:.2f} at start, "
            f"kernel {platform.release()}; "
            + subprocess.run(["nginx", "-v"], capture_output=True, text=True).stderr.strip() + "; "
            + subprocess.run(["wrk", "-v"], capture_output=True, text=True).stdout.splitlines()[0].split(" Copyright")[0]
            + f"; {ctx.rounds} rounds × {ctx.seconds} s per server, A B A B, medians; "
            + "".join(f"Blinket with {n}={v}; " for n, v in servers.EXTRA_ENV.items())
            + "wrk -t2, client and servers share the machine's cores."
            + (f" NOT a quiet machine: the load ({load[0]:.1f}) exceeds the {os.cpu_count()} CPUs, other work "
               "took most of them, so req/s and latencies are those of a crowded machine; CPU per response, "
               "switches per request and the instruction counts of (p) move least with it."
               if load[0] > (os.cpu_count() or 1) else ""), ""]))
        for key, fn in SCENARIOS:
            if key in only:
                try:
                    fn(ctx, rep)
                except Exception as e:  # one failed scenario must not hide the others
                    log(f"scenario ({key}) failed: {e}")
                    rep.add(f"### ({key}) failed\n\n{type(e).__name__}: {e}\n")
                    rep.goal(f"({key})", "scenario ran", "failed: " + str(e)[:120], False)
        load = os.getloadavg()
        rep.add(f"Load at the end: {load[0]:.2f} {load[1]:.2f} {load[2]:.2f} (1, 5, 15 min); other work on "
                "the machine shares the cores with the servers and wrk.\n")
    finally:
        for n in ctx.nginx_empty:
            n.stop()
        for s in (ctx.limit, ctx.shape):
            if s:
                s.stop()
        shutil.rmtree(ctx.work, ignore_errors=True)

    text = rep.text()
    print("\n" + "\n".join(["## Goals", "", "| scenario | goal | measured | verdict |", "|---|---|---|---|"]
                            + rep.goals))
    if not args.quick and only == set(ALL):
        # Other benchmarks keep their sections (top-level headings) after this one.
        kept = ""
        if os.path.exists(RESULTS):
            old = open(RESULTS).read()
            other = old.find("\n# ")
            kept = "\n" + old[other + 1:] if other >= 0 else ""
        with open(RESULTS, "w") as f:
            f.write("# Blinket against nginx\n\n"
                    "Generated by `bench/vs-nginx`; never edited by hand. "
                    "Rerun it to refresh this section.\n\n" + text + kept)
        log(f"wrote {RESULTS}")
