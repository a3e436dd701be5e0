"""The HTTPS scenarios: (f) one request per connection with the local
certificate authority on, 50 clients over a few hundred server names, against
nginx with ssl and empty_gif on a certificate of the same key type (ECDSA
P-256); (g) the cost of minting a leaf certificate for a new name."""

import json
import os
import subprocess

from .procs import log
from .report import best_nginx
from .servers import Blinket, Nginx
from .wrk import alternate, measured_run

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NAMES = 300


def built(ctx, rep, target, scenario, goal):
    """The path of a program of the bench build, built now when missing from
    a build this run made; None (and the goal reported as not run) otherwise."""
    exe = os.path.join(ctx.build, "bench", target)
    if not os.path.exists(exe) and os.path.basename(ctx.build) == "release":
        subprocess.run([os.path.join(ROOT, "scripts", "build"), "release", target], check=True,
                       stdout=subprocess.DEVNULL)
    if os.path.exists(exe):
        return exe
    rep.add(f"### {scenario}\n\nNot run: bench/{target} was not built.\n")
    rep.goal(scenario, goal, "not run", None)
    return None


class HttpsLoad:
    """bench/https_load in the place of wrk: each request a new connection and
    a full handshake; the same figures as Wrk.run."""

    def __init__(self, exe, names):
        self.exe = exe
        self.names = names

    def run(self, server, seconds, connections, **_):
        port = getattr(server, "tls_port", None) or server.port
        return measured_run(server, [self.exe, str(port), str(connections), str(seconds), str(self.names)],
                            "LOADJSON", "https_load")


def scenario_https(ctx, rep):
    """(f) HTTPS, one request per connection, CA on, 50 clients over NAMES names."""
    goal = "req/s ≥ 0.9 × nginx (ssl), moonshot 1.0 ×"
    exe = built(ctx, rep, "https_load", "(f)", goal)
    if exe is None:
        return
    log(f"(f) HTTPS, one request per connection, certificate authority on, 50 clients over {NAMES} names")
    home = os.path.join(ctx.work, "home-f")
    os.makedirs(os.path.join(home, "images"), exist_ok=True)
    with open(os.path.join(home, "images", "empty.gif"), "wb") as f:
        f.write(ctx.gif)
    bl = Blinket(ctx.blinket, home, name="Blinket HTTPS", tls_bind="127.0.0.1:0", env={"BLINKET_TLS_CA": "on"})
    nginxes = []
    try:
        # nginx serves the authority's own ECDSA P-256 key and certificate:
        # the same key type and signature as Blinket's leaves.
        ssl = (os.path.join(home, "blinket-ca.crt"), os.path.join(home, "blinket-ca.key"))
        nginxes = [Nginx(ctx.work + "/f", w, "empty_gif;", ssl=ssl) for w in ("1", "auto")]
        res = alternate(HttpsLoad(exe, NAMES), [bl] + nginxes, ctx.rounds, ctx.seconds, connections=50)
        # One client, one connection at a time: what a single request waits for.
        log("(f) the same with a single client")
        single = alternate(HttpsLoad(exe, NAMES), [bl] + nginxes, ctx.rounds, ctx.seconds, connections=1)
    finally:
        hits = bl.exit()
        for n in nginxes:
            n.stop()
    b, n, _ = rep.table(f"(f) HTTPS, one request per connection (certificate authority on, 50 clients, "
                     f"{NAMES} server names, no session reuse)", res, bl.name)
    rep.add("CPU per handshake (a whole connection: handshake, request, answer): " + ", ".join(
        f"{name} {r['cpu_per_100k'] * 10:.0f} µs" for name, r in res.items()) + ".\n")
    rep.add("Single client, one connection at a time, p50 per request: " + ", ".join(
        f"{name} {r['p50_ms']:.2f} ms ({r['rps']:.0f} req/s)" for name, r in single.items()) + ".\n")
    rep.add(f"Hits counted by Blinket at exit: {hits}.\n")
    rep.goal("(f)", goal, f"{b['rps']:.0f} vs {n['rps']:.0f} = {b['rps'] / n['rps']:.2f} ×",
             b["rps"] >= 0.9 * n["rps"])
    _, ns = best_nginx(single)
    bs = single[bl.name]
    rep.goal("(f) one client", "p50 ≤ 1.5 × nginx's (no fixed wait)",
             f"{bs['p50_ms']:.2f} vs {ns['p50_ms']:.2f} ms", bs["p50_ms"] <= 1.5 * ns["p50_ms"])


def scenario_leaf(ctx, rep):
    """(g) the CPU cost of minting a leaf certificate for a new name."""
    goal = "leaf for a new name ≤ 2 ms"
    exe = built(ctx, rep, "tls_bench", "(g)", goal)
    if exe is None:
        return
    log("(g) minting a leaf certificate for a new name")
    seconds = 0.5 if ctx.seconds < 5 else 2
    out = subprocess.run([exe, "--benchmark_filter=BM_MintLeafForNewName|BM_LeafFromCache",
                          f"--benchmark_min_time={seconds}", "--benchmark_format=json"],
                         capture_output=True, text=True, check=True)
    runs = {b["name"]: b for b in json.loads(out.stdout)["benchmarks"]}
    mint, cached = runs["BM_MintLeafForNewName"], runs["BM_LeafFromCache"]
    rep.add("\n".join([
        "### (g) Leaf certificate for a new name (Blinket only, bench/tls_bench)", "",
        f"- minted (ECDSA P-256, signed by the authority): {mint['real_time']:.0f} µs wall, "
        f"{mint['cpu_time']:.0f} µs CPU each ({mint['iterations']} leaves)",
        f"- found in the cache: {cached['cpu_time']:.2f} µs CPU each", ""]))
    rep.goal("(g)", goal, f"{mint['cpu_time'] / 1000:.2f} ms CPU", mint["cpu_time"] <= 2000)
