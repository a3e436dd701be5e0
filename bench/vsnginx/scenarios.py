"""The scenarios, each measuring Blinket against nginx (or Blinket alone) and
adding its table and goals to the report."""

import os
import re
import time

from .herd import Herd
from .homes import make_home
from .https import scenario_https, scenario_leaf
from .profile import scenario_profile
from .procs import http_get, log, status_field
from .servers import Blinket, Nginx
from .report import of_limit
from .wrk import alternate

ONE_MIB = 1024 * 1024


def scenario_close(ctx, rep):
    """(a) one request per connection, 50 clients."""
    log("(a) one request per connection, Connection: close, 50 clients")
    home = make_home(ctx.work, "home-a", "empty.gif", ctx.gif)
    bl = Blinket(ctx.blinket, home)
    try:
        status, headers, body = http_get(bl.port, "/check")
        if status != 200 or body != ctx.gif:
            raise RuntimeError(f"Blinket does not serve the 43-byte GIF (status {status}, {len(body)} bytes)")
        servers = [bl] + ctx.nginx_empty + [ctx.limit, ctx.shape]
        res = alternate(ctx.wrk, servers, ctx.rounds, ctx.seconds, connections=50, close=True)
    finally:
        bl.exit()
    b, n, lim = rep.table("(a) One request per connection (Connection: close, 50 clients, 43-byte GIF)", res,
                          bl.name, limit_name=ctx.limit.name)
    shape = res[ctx.shape.name]
    rep.goal("(a)", "req/s ≥ 0.70 × nginx (moonshot ≥ 0.85 ×)",
             f"{b['rps']:.0f} vs {n['rps']:.0f} = {b['rps'] / n['rps']:.2f} ×; Blinket{of_limit(b['rps'], lim)}, "
             f"nginx{of_limit(n['rps'], lim)}, shape{of_limit(shape['rps'], lim)}", b["rps"] >= 0.70 * n["rps"])
    rep.goal("(a)", "CPU per response ≤ 2.2 × nginx's",
             f"{b['cpu_per_100k']:.2f} vs {n['cpu_per_100k']:.2f} CPU s / 100k = "
             f"{b['cpu_per_100k'] / n['cpu_per_100k']:.2f} × (shape {shape['cpu_per_100k']:.2f}); "
             f"kernel {b['kernel_per_100k']:.2f} vs shape {shape['kernel_per_100k']:.2f}, "
             f"user {b['cpu_per_100k'] - b['kernel_per_100k']:.2f} vs shape "
             f"{shape['cpu_per_100k'] - shape['kernel_per_100k']:.2f}",
             b["cpu_per_100k"] <= 2.2 * n["cpu_per_100k"])
    rep.goal("(a)", "≤ 2.2 context switches per request in Blinket",
             f"{b['switches_per_req']:.2f} (nginx {n['switches_per_req']:.2f}, limit {lim['switches_per_req']:.2f}, "
             f"shape {shape['switches_per_req']:.2f})",
             b["switches_per_req"] <= 2.2)


def scenario_keepalive(ctx, rep):
    """(b) keep-alive through the bench server on TBkHTTPServer with KeepAlive true."""
    log("(b) keep-alive, 50 clients")
    exe = os.path.join(ctx.build, "bench", "keepalive_server")
    if not os.path.exists(exe):
        rep.add("### (b) Keep-alive\n\nNot run: bench/keepalive_server was not built "
                "(the HTTP server or the request handler is missing).\n")
        rep.goal("(b)", "req/s ≥ 0.70 × the best nginx keep-alive", "not run", None)
        return
    home = make_home(ctx.work, "home-b", "empty.gif", ctx.gif)
    ka = Blinket([exe], home, name="Blinket keep-alive",
                 listening=r"^Keep-alive server listening on 127\.0\.0\.1:(\d+)")
    try:
        servers = [ka] + ctx.nginx_empty + [ctx.limit, ctx.shape]
        res = alternate(ctx.wrk, servers, ctx.rounds, ctx.seconds, connections=50, close=False)
    finally:
        ka.exit()
    b, n, lim = rep.table("(b) Keep-alive (50 clients asking Connection: keep-alive, 43-byte GIF)", res, ka.name,
                          limit_name=ctx.limit.name)
    rep.goal("(b)", "req/s ≥ 0.70 × the best nginx keep-alive",
             f"{b['rps']:.0f} vs {n['rps']:.0f} = {b['rps'] / n['rps']:.2f} ×; Blinket{of_limit(b['rps'], lim)}, "
             f"nginx{of_limit(n['rps'], lim)}, shape{of_limit(res[ctx.shape.name]['rps'], lim)}",
             b["rps"] >= 0.70 * n["rps"])


def scenario_large(ctx, rep):
    """(c) 1 MiB image, one request per connection."""
    log("(c) 1 MiB image, Connection: close, 50 clients")
    big = ctx.gif[:-1] + bytes(ONE_MIB - len(ctx.gif)) + ctx.gif[-1:]
    home = make_home(ctx.work, "home-c", "big.gif", big)
    files = os.path.join(ctx.work, "files-c")
    os.makedirs(files, exist_ok=True)
    with open(os.path.join(files, "big.gif"), "wb") as f:
        f.write(big)
    location = f"root {files}; try_files /big.gif =404;"
    nginxes = [Nginx(ctx.work + "/c", w, location) for w in ("1", "auto")]
    bl = Blinket(ctx.blinket, home)
    try:
        for s in [bl] + nginxes:
            status, _, body = http_get(s.port, "/x")
            if status != 200 or body != big:
                raise RuntimeError(f"{s.name} does not serve the 1 MiB file (status {status}, {len(body)} bytes)")
        res = alternate(ctx.wrk, [bl] + nginxes, ctx.rounds, ctx.seconds, connections=50, close=True)
    finally:
        bl.exit()
        for n in nginxes:
            n.stop()
    b, n, _ = rep.table("(c) 1 MiB image, one request per connection (50 clients)", res, bl.name, throughput=True)
    rep.goal("(c)", "throughput ≥ 0.8 × nginx",
             f"{b['mbps']:.0f} vs {n['mbps']:.0f} MB/s = {b['mbps'] / n['mbps']:.2f} ×", b["mbps"] >= 0.8 * n["mbps"])


def scenario_herd(ctx, rep):
    """(d) 10,000 held connections, then a request on each; switching off with 10,000 open."""
    n = ctx.herd
    log(f"(d) {n} connections held, then one request each; then switch-off with {n} open")
    home = make_home(ctx.work, "home-d", "empty.gif", ctx.gif)
    bl = Blinket(ctx.blinket, home)
    pid = bl.proc.pid
    try:
        base = status_field(pid, "Threads")
        t0 = time.monotonic()
        herd = Herd(bl.port, n)
        t_open = time.monotonic() - t0
        opened = len(herd.socks)
        threads = status_field(pid, "Threads")
        rss_held = status_field(pid, "VmRSS")
        t0 = time.monotonic()
        served = herd.request_all(ctx.gif)
        t_serve = time.monotonic() - t0
        herd.close()
        hwm_serve = status_field(pid, "VmHWM")

        herd2 = Herd(bl.port, n)
        herd2.begin_requests()
        waited = time.monotonic() + 60
        while status_field(pid, "Threads") < base + len(herd2.socks) and time.monotonic() < waited:
            time.sleep(0.1)
        threads2 = status_field(pid, "Threads")
        at = bl.mark()
        t0 = time.monotonic()
        bl.send("Enable Server")
        bl.send("status")
        answered = bl.search(ctx.status_answer, 120, start=at)
        t_switch = time.monotonic() - t0
        switched_lines = bl.stdout[at:bl.mark()]
        closed = herd2.count_closed()
        herd2.close()
        hwm = status_field(pid, "VmHWM")
        bl.send("Enable Server")  # back on, so Exit finds it as started
    finally:
        hits = bl.exit()
    lines = [
        f"### (d) {n:,} held connections (Blinket only)", "",
        f"- {opened} connections opened in {t_open:.2f} s "
        f"({herd.failed} failed); Blinket threads then: {threads} (base {base}); RSS while held: "
        f"{rss_held / 1024:.0f} MiB",
        f"- one request on each: {served} of {n} complete 200 responses in {t_serve:.2f} s; "
        f"peak RSS (VmHWM) {hwm_serve / 1024:.0f} MiB",
        f"- second herd, each with a request begun (request line sent, no blank line): threads {threads2}; "
        f"\"Enable Server\" (off) with them open returned, "
        f"seen through `status`, after {t_switch:.2f} s"
        + ("" if answered else " (NO status answer seen)")
        + f"; connections closed by the server: {closed} of {n}",
        f"- peak RSS over the whole scenario: {hwm / 1024:.0f} MiB; hits counted at exit: {hits}",
        f"- front output during the switch: {' | '.join(l for l in switched_lines if l)[:300]}", ""]
    rep.add("\n".join(lines))
    rep.goal("(d)", f"all {n} served", f"{served} of {n}", served == n)
    rep.goal("(d)", "peak RSS ≤ 256 MiB", f"{hwm / 1024:.0f} MiB", hwm <= 256 * 1024)
    rep.goal("(d)", "switch-off ≤ 1 s", f"{t_switch:.2f} s" + ("" if answered else " (no answer)"),
             bool(answered) and t_switch <= 1.0)


def scenario_logging(ctx, rep):
    """(e) logging on, a paced 20,000 hits/s for 30 s; how long rows wait to be shown."""
    rate, seconds = ctx.paced_rate, ctx.paced_seconds
    log(f"(e) logging on, paced {rate} hits/s for {seconds} s")
    home = make_home(ctx.work, "home-e", "empty.gif", ctx.gif)
    stats = {"rows": 0, "max_lag_us": 0.0, "last_row": 0.0, "lags": []}
    row = re.compile(r"\t/e/(\d+)")

    def on_line(line):
        m = row.search(line)
        if m:
            now = time.monotonic()
            lag = now * 1e6 - int(m.group(1))
            stats["rows"] += 1
            stats["last_row"] = now
            if lag > stats["max_lag_us"]:
                stats["max_lag_us"] = lag
            stats["lags"].append(lag)

    bl = Blinket(ctx.blinket, home, on_line=on_line)
    try:
        bl.send("Log to Screen")
        time.sleep(0.5)
        r = ctx.wrk.run(bl, seconds, connections=100, close=True, path="/", script=ctx.wrk.paced,
                        script_args=(rate, 2))
        wrk_end = time.monotonic()
        # Rows still queued show up after the last response; wait for them to stop.
        quiet = time.monotonic()
        seen = stats["rows"]
        while time.monotonic() - quiet < 2.0 and time.monotonic() - wrk_end < 60:
            time.sleep(0.1)
            if stats["rows"] != seen:
                seen, quiet = stats["rows"], time.monotonic()
        tail = max(0.0, stats["last_row"] - wrk_end)
    finally:
        hits = bl.exit()
    lags = sorted(stats["lags"]) or [0.0]
    p99 = lags[int(len(lags) * 0.99) - 1 if len(lags) > 1 else 0]
    achieved = r["rps"]
    max_lag = stats["max_lag_us"] / 1e6
    # wrk does not count the responses still in flight when it stops (at most one per connection).
    counted = hits is not None and r["requests"] <= hits <= r["requests"] + 100 + r["errors"]
    lines = [
        f"### (e) Logging on, paced {rate} hits/s for {seconds} s (Blinket only)", "",
        f"- achieved {achieved:.0f} responses/s ({r['requests']} responses, {r['errors']} errors, "
        f"p99 latency {r['p99_us'] / 1000:.2f} ms); CPU {r['cpu_per_100k']:.2f} s / 100k",
        f"- logged rows seen on stdout: {stats['rows']}; hits counted at exit: {hits}"
        + ("" if stats["rows"] == hits else " (rows and hits differ: each row printed more than once?)"),
        f"- queue wait of a row (request sent → row printed): max {max_lag * 1000:.0f} ms, "
        f"p99 {p99 / 1000:.0f} ms; last row came {tail * 1000:.0f} ms after the load ended",
        f"- largest backlog ≈ max wait × rate = {max_lag * achieved:.0f} rows "
        f"({max_lag:.2f} s of work)", ""]
    rep.add("\n".join(lines))
    rep.goal("(e)", f"sustained {rate} hits/s", f"{achieved:.0f} responses/s", achieved >= 0.95 * rate)
    rep.goal("(e)", "backlog never above 1 s of work", f"max queue wait {max_lag:.2f} s", max_lag <= 1.0)
    rep.goal("(e)", "every hit counted",
             f"{hits} hits counted, {stats['rows']} rows, {r['requests']} responses seen by wrk", counted)


# The scenarios by key, in the order they run.
SCENARIOS = (("a", scenario_close), ("b", scenario_keepalive), ("c", scenario_large),
             ("d", scenario_herd), ("e", scenario_logging), ("f", scenario_https), ("g", scenario_leaf),
             ("p", scenario_profile))
