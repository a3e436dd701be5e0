"""wrk runs with a Lua reporter, and rounds of A B A B with their medians."""

import json
import os
import re
import statistics
import subprocess

from .procs import log


WRK_DONE = r"""
done = function(summary, latency, requests)
  local e = summary.errors
  io.write(string.format(
    'WRKJSON {"requests": %d, "duration_us": %d, "bytes": %d, "connect": %d, "read": %d, ' ..
    '"write": %d, "status": %d, "timeout": %d, "p50_us": %d, "p99_us": %d, "max_us": %d}\n',
    summary.requests, summary.duration, summary.bytes, e.connect, e.read, e.write, e.status,
    e.timeout, latency:percentile(50), latency:percentile(99), latency.max))
end
"""

# Paced load: each request claims the next slot of a fixed per-thread schedule, and
# carries its own send time (CLOCK_MONOTONIC, microseconds) in the path so the logged
# row tells how long it waited in the UI-thread queue.
WRK_PACED = r"""
local ffi = require("ffi")
ffi.cdef[[
typedef struct { long tv_sec; long tv_nsec; } bk_timespec;
int clock_gettime(int clk, bk_timespec *tp);
]]
local ts = ffi.new("bk_timespec")
local function now_us()
  ffi.C.clock_gettime(1, ts)
  return tonumber(ts.tv_sec) * 1000000 + tonumber(ts.tv_nsec) / 1000
end
local interval_us = 100
local next_slot = 0
init = function(args)
  interval_us = 1000000 / (tonumber(args[1]) / tonumber(args[2]))
end
delay = function()
  local now = now_us()
  if next_slot < now then next_slot = now end
  local slot = next_slot
  next_slot = slot + interval_us
  return (slot - now) / 1000
end
request = function()
  return wrk.format("GET", string.format("/e/%d", now_us()), {["Connection"] = "close", ["Host"] = "bench"})
end
""" + WRK_DONE


class Wrk:
    def __init__(self, workdir):
        self.done = os.path.join(workdir, "done.lua")
        self.paced = os.path.join(workdir, "paced.lua")
        with open(self.done, "w") as f:
            f.write(WRK_DONE)
        with open(self.paced, "w") as f:
            f.write(WRK_PACED)

    def run(self, server, seconds, connections, close=True, threads=2, path="/", script=None,
            script_args=()):
        """One wrk run; returns its figures plus the server's CPU seconds spent."""
        argv = ["wrk", "-t", str(threads), "-c", str(connections), "-d", f"{seconds}s",
                "--timeout", "10s", "-s", script or self.done]
        # Blinket's server keeps a connection only when the request asks for it
        # by name; without the header every request would cost a connection.
        argv += ["-H", "Connection: close" if close else "Connection: keep-alive"]
        argv.append(f"http://127.0.0.1:{server.port}{path}")
        if script_args:
            argv += ["--"] + [str(a) for a in script_args]
        r = measured_run(server, argv, "WRKJSON", "wrk")
        r["errors"] = r["connect"] + r["read"] + r["write"] + r["status"] + r["timeout"]
        return r


def measured_run(server, argv, marker, tool):
    """Runs a load generator that prints 'MARKER {json}' with requests, bytes
    and duration_us; returns its figures plus rates and the server's CPU
    seconds and context switches spent, per request."""
    cpu0, kernel0, switches0 = server.cpu(), server.cpu(kernel_only=True), server.switches()
    out = subprocess.run(argv, capture_output=True, text=True)
    cpu, switches = server.cpu() - cpu0, server.switches() - switches0
    kernel = server.cpu(kernel_only=True) - kernel0
    m = re.search(rf"^{marker} (.*)$", out.stdout, re.M)
    if not m:
        raise RuntimeError(f"{tool} failed against {server.name}: {out.stdout}{out.stderr}")
    r = json.loads(m.group(1))
    secs = r["duration_us"] / 1e6
    r["rps"] = r["requests"] / secs
    r["mbps"] = r["bytes"] / secs / 1e6
    r["cpu"] = cpu
    r["cpu_per_100k"] = cpu / r["requests"] * 100000 if r["requests"] else float("nan")
    r["kernel_per_100k"] = kernel / r["requests"] * 100000 if r["requests"] else float("nan")
    r["switches_per_req"] = switches / r["requests"] if r["requests"] else float("nan")
    return r


def median_of(runs, key):
    return statistics.median(r[key] for r in runs)


def summarise(runs):
    return {
        "rps": median_of(runs, "rps"),
        "mbps": median_of(runs, "mbps"),
        "p50_ms": median_of(runs, "p50_us") / 1000,
        "p99_ms": median_of(runs, "p99_us") / 1000,
        "cpu_per_100k": median_of(runs, "cpu_per_100k"),
        "kernel_per_100k": median_of(runs, "kernel_per_100k"),
        "switches_per_req": median_of(runs, "switches_per_req"),
        "errors": sum(r["errors"] for r in runs),
        "requests": sum(r["requests"] for r in runs),
        "rounds": len(runs),
    }


def alternate(wrk, servers, rounds, seconds, **kw):
    """Rounds of A B A B...: each server once per round; per-server summaries."""
    for s in servers:  # warm-up, not counted
        wrk.run(s, 1, kw.get("connections", 50), **{k: v for k, v in kw.items() if k != "connections"})
    runs = {s.name: [] for s in servers}
    for i in range(rounds):
        for s in servers:
            r = wrk.run(s, seconds, **kw)
            runs[s.name].append(r)
            log(f"  round {i + 1}/{rounds} {s.name}: {r['rps']:.0f} req/s, {r['mbps']:.1f} MB/s, "
                f"p99 {r['p99_us'] / 1000:.2f} ms, errors {r['errors']}, "
                f"CPU {r['cpu_per_100k']:.2f} s/100k, {r['switches_per_req']:.2f} switches/req")
    return {name: summarise(rs) for name, rs in runs.items()}
