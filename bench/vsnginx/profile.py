"""(p) Where Blinket's time goes in scenario (a).

Two views of the same load (one request per connection, Connection: close, the
43-byte GIF), each as a table of the top symbols by self cost:
- callgrind: a fixed number of requests, one client after the other, counted in
  instructions (Ir) between a zeroing and a dump of the counters, so the figure
  per request repeats on a busy machine;
- perf: `perf record -g` on the cpu-clock event while wrk (50 clients) runs, the
  share of samples per symbol (wall-clock based, so it moves with the load);
- system calls: `perf stat` on the system-call tracepoints while wrk (50 clients)
  runs, per request, for Blinket and for the thread-per-connection shape.
"""

import os
import re
import shutil
import socket
import subprocess
import time

from .procs import log
from .servers import Blinket
from .homes import make_home

TOP = 20
# Frames open across the zeroing of the counters (thread and process entries)
# are dumped with their callees' costs as their own: not self cost.
OPEN_FRAMES = re.compile(r"^(start_thread|clone3?|TThreadCache::ThreadMain\(void\*\)|main|\(below main\)|"
                         r"__libc_start_main.*|\(anonymous namespace\)::Main\(int, char\*\*\)|0x[0-9a-f]+)$")


def one_request(port):
    with socket.create_connection(("127.0.0.1", port), timeout=60) as s:
        s.sendall(f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n".encode())
        while s.recv(65536):
            pass


def callgrind_costs(work, blinket, home, requests):
    """Blinket (argv) under callgrind for requests one-request connections after a
    warm-up: (self Ir per symbol as {symbol: (Ir, object)}, total Ir, seconds)."""
    work = os.path.join(work, f"callgrind-{time.monotonic_ns()}")
    os.makedirs(work)
    out = os.path.join(work, "callgrind.out")
    bl = Blinket(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}.%p", "--dump-instr=no",
                  "--separate-threads=no", blinket[0]], home, name="Blinket under callgrind")
    try:
        for _ in range(200):  # warm: threads parked, caches filled
            one_request(bl.port)
        subprocess.run(["callgrind_control", "-z", str(bl.proc.pid)], check=True, capture_output=True)
        t0 = time.monotonic()
        for _ in range(requests):
            one_request(bl.port)
        secs = time.monotonic() - t0
        subprocess.run(["callgrind_control", "-d", "measured", str(bl.proc.pid)], check=True, capture_output=True)
        dumps = sorted(f for f in os.listdir(work) if f.startswith("callgrind.out.") and f.count(".") >= 3)
    finally:
        bl.exit()
    if not dumps:
        raise RuntimeError("callgrind wrote no dump")
    text = subprocess.run(["callgrind_annotate", "--inclusive=no", "--auto=no", "--threshold=100",
                           os.path.join(work, dumps[0])], capture_output=True, text=True, check=True).stdout
    total = int(re.search(r"^\s*([\d,]+) .*PROGRAM TOTALS", text, re.M).group(1).replace(",", ""))
    # One row per function: inlined code is listed under each file it came from.
    costs = {}
    for m in re.finditer(r"^\s*([\d,]+) \([^)]*\)\s+(\S.*?)\s*$", text, re.M):
        if "PROGRAM TOTALS" in m.group(2):
            continue
        where = re.match(r"(?:[^:]*:)?(.*?)(?: \[(.*)\])?$", m.group(2))
        sym = short(where.group(1))
        if OPEN_FRAMES.search(sym):
            continue
        ir, obj = costs.get(sym, (0, ""))
        costs[sym] = (ir + int(m.group(1).replace(",", "")), obj or os.path.basename(where.group(2) or ""))
    return costs, total, secs


def callgrind(ctx, home, requests):
    costs, total, secs = callgrind_costs(ctx.work, ctx.blinket, home, requests)
    rows = sorted(((ir, sym, obj) for sym, (ir, obj) in costs.items()), reverse=True)
    lines = [f"callgrind, {requests} requests one after the other (Connection: close): "
             f"{total / requests:,.0f} instructions per request in Blinket's process "
             f"({secs:.1f} s under valgrind)", "",
             "| self Ir / request | share | object | symbol |", "|---:|---:|---|---|"]
    for ir, sym, obj in rows[:TOP]:
        lines.append(f"| {ir / requests:,.0f} | {ir / total * 100:.1f} % | {obj} | `{sym}` |")
    return "\n".join(lines) + "\n", costs, total


def callgrind_beside(ctx, home, requests, baseline, after, total_after):
    """The baseline build's self costs per request beside this build's (after,
    total_after from callgrind): the top symbols of either."""
    before, total_before, _ = callgrind_costs(ctx.work, baseline, home, requests)
    top = set()
    for costs in (before, after):
        top.update(sym for _, sym in sorted(((ir, sym) for sym, (ir, _) in costs.items()), reverse=True)[:TOP])
    rows = sorted(top, key=lambda sym: -max(before.get(sym, (0,))[0], after.get(sym, (0,))[0]))
    lines = [f"callgrind, {requests} requests each, the build of `--baseline` ({baseline[0]}) beside this one: "
             f"{total_before / requests:,.0f} → {total_after / requests:,.0f} instructions per request "
             f"({(total_after - total_before) / total_before * 100:+.1f} %)", "",
             "| before: self Ir / request | after | symbol |", "|---:|---:|---|"]
    for sym in rows:
        b, a = before.get(sym, (0,))[0] / requests, after.get(sym, (0,))[0] / requests
        lines.append(f"| {b:,.0f} | {a:,.0f} | `{sym}` |")
    return "\n".join(lines) + "\n"


def perf(ctx, home, seconds):
    data = os.path.join(ctx.work, "perf.data")
    bl = Blinket(ctx.blinket, home)
    try:
        one_request(bl.port)
        rec = subprocess.Popen(["perf", "record", "-g", "-e", "cpu-clock", "-o", data, "-p", str(bl.proc.pid)],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        time.sleep(0.5)
        r = ctx.wrk.run(bl, seconds, connections=50, close=True)
        rec.send_signal(2)
        rec.wait(60)
    finally:
        bl.exit()
    text = subprocess.run(["perf", "report", "-i", data, "--no-children", "--sort", "dso,symbol", "--stdio",
                           "-g", "none", "--percent-limit", "0.3"], capture_output=True, text=True).stdout
    rows = []
    for m in re.finditer(r"^\s+([\d.]+)%\s+(\S+)\s+\[[.k]\]\s+(\S.*?)\s*$", text, re.M):
        # perf pads the symbol and ends the row with two empty columns ("-  -").
        rows.append((float(m.group(1)), m.group(2), re.sub(r"(\s+-)*$", "", m.group(3))))
    objects = {}
    for share, dso, _ in rows:
        objects[dso] = objects.get(dso, 0.0) + share
    load = os.getloadavg()
    lines = [f"perf record -g -e cpu-clock, wrk -c50 -d{seconds}s Connection: close: {r['rps']:.0f} req/s, "
             f"{r['switches_per_req']:.2f} switches/req, CPU {r['cpu_per_100k']:.2f} s / 100k; "
             f"load {load[0]:.1f} at the end; by object (symbols of 0.3 % and more): "
             + ", ".join(f"{dso} {share:.0f} %" for dso, share in sorted(objects.items(), key=lambda x: -x[1])), "",
             "| self share | object | symbol |", "|---:|---|---|"]
    for share, dso, sym in rows[:TOP]:
        lines.append(f"| {share:.1f} % | {dso} | `{short(sym)}` |")
    return "\n".join(lines) + "\n"


# The calls a server makes per request here, each counted on its own; the rest
# are summed as "other".
SYSCALLS = ("accept4", "poll", "futex", "recvfrom", "sendto", "close", "setsockopt")


def system_calls(ctx, home, seconds):
    """System calls per request under (a) for Blinket and the shape, counted by
    perf stat on the tracepoints while wrk runs (counting slows the server a
    little; the counts do not depend on it)."""
    events = ",".join([f"syscalls:sys_enter_{name}" for name in SYSCALLS] + ["raw_syscalls:sys_enter"])
    rows = []
    bl = Blinket(ctx.blinket, home)
    try:
        for server in (bl, ctx.shape):
            one_request(server.port)
            out = os.path.join(ctx.work, f"perf-stat-{time.monotonic_ns()}.txt")
            stat = subprocess.Popen(["perf", "stat", "-e", events, "-x", ",", "-o", out, "-p", str(server.proc.pid)],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            time.sleep(0.5)
            r = ctx.wrk.run(server, seconds, connections=50, close=True)
            stat.send_signal(2)
            stat.wait(60)
            counts = {}
            with open(out) as f:
                for line in f:
                    fields = line.split(",")
                    if len(fields) > 2 and fields[0].isdigit():
                        counts[fields[2].split(":")[-1].replace("sys_enter_", "")] = int(fields[0])
            per = {name: counts.get(name, 0) / r["requests"] for name in SYSCALLS}
            total = counts.get("sys_enter", 0) / r["requests"]
            rows.append((server.name, total, per, total - sum(per.values())))
    finally:
        bl.exit()
    lines = [f"System calls per request, perf stat on the system-call tracepoints, wrk -c50 -d{seconds}s "
             "Connection: close:", "",
             "| server | all | " + " | ".join(SYSCALLS) + " | other |",
             "|---|---:|" + "---:|" * (len(SYSCALLS) + 1)]
    for name, total, per, other in rows:
        lines.append(f"| {name} | {total:.2f} | " + " | ".join(f"{per[n]:.2f}" for n in SYSCALLS) + f" | {other:.2f} |")
    return "\n".join(lines) + "\n"


def short(symbol):
    """A symbol without namespace, argument list and ABI tags, kept readable."""
    symbol = symbol.replace("blinket::", "").replace("[abi:cxx11]", "").replace("std::__cxx11::", "std::")
    symbol = re.sub(r"std::basic_string<char, std::char_traits<char>, std::allocator<char> >", "std::string", symbol)
    symbol = re.sub(r"std::basic_string_view<char, std::char_traits<char> >", "std::string_view", symbol)
    return symbol if len(symbol) <= 100 else symbol[:97] + "..."


def scenario_profile(ctx, rep):
    """(p) where Blinket's own time goes under (a): top symbols by callgrind and perf."""
    home = make_home(ctx.work, "home-p", "empty.gif", ctx.gif)
    parts = ["### (p) Profile of Blinket under (a) (top symbols by self cost)", ""]
    log(f"(p) profile: callgrind, {ctx.profile_requests} requests")
    text, costs, total = callgrind(ctx, home, ctx.profile_requests)
    parts.append(text)
    if getattr(ctx, "baseline", None):
        log(f"(p) profile: callgrind of the baseline, {ctx.profile_requests} requests")
        parts.append(callgrind_beside(ctx, home, ctx.profile_requests, ctx.baseline, costs, total))
    log(f"(p) profile: perf record, wrk {ctx.seconds} s")
    parts.append(perf(ctx, home, ctx.seconds))
    log(f"(p) profile: system calls, wrk {ctx.seconds} s each")
    parts.append(system_calls(ctx, home, ctx.seconds))
    rep.add("\n".join(parts))
