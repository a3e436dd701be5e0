#!/usr/bin/env python3
"""What the browsers' route costs a browser: the proxy auto-config Blinket
builds (bench/pac_driver, the program's own builder) for the installed
EasyList and EasyPrivacy and for 200,000 and 500,000 generated domains, its
size against Chromium's limit of 1,048,576 bytes (a larger one is refused
without a word: the builder refuses it too and says how large it would be),
and in nodejs (V8, the engine of Chromium's auto-config resolver) the time to
load it (compile and run it, which decodes the set; first load and median of
5) and FindProxyForURL per address, for hosts under blocked domains and hosts
under none (median of 5 rounds of 100,000 each).
Writes its section of bench/RESULTS.md unless --no-write.
Usage: bench/pac_size.py [--no-write] BUILD_DIR"""
import json
import os
import subprocess
import sys
import tempfile

import bench_results

HEADING = "# The proxy auto-config: size and time"
LIMIT = 1048576
CALLS = 100000

# Loads the auto-config five times, then times FindProxyForURL; prints JSON.
NODE = r"""
const fs = require('fs');
const [pacPath, namesPath, calls] = process.argv.slice(2);
const text = fs.readFileSync(pacPath, 'utf8');
const names = fs.readFileSync(namesPath, 'utf8').split('\n').filter(Boolean);
const median = a => a.slice().sort((x, y) => x - y)[a.length >> 1];
const loads = [];
let find;
for (let i = 0; i < 5; i++) {
  const start = process.hrtime.bigint();
  find = new Function(text + '\nreturn FindProxyForURL;')();
  find('http://warm.example/', 'warm.example');
  loads.push(Number(process.hrtime.bigint() - start) / 1e6);
}
let seed = 12345;
const random = n => (seed = (seed * 1103515245 + 12345) & 0x7fffffff) % n;
const blocked = [], other = [];
for (let i = 0; i < 4096; i++) {
  blocked.push('img' + i + '.' + names[random(names.length)]);
  other.push('www.site' + i + '.cdn' + (i % 53) + '.example.org');
}
function time(hosts) {
  const rounds = [];
  let sent = 0;
  for (let r = 0; r < 5; r++) {
    const start = process.hrtime.bigint();
    for (let i = 0; i < calls; i++) {
      const h = hosts[i & 4095];
      if (find('http://' + h + '/banner.gif', h) != 'DIRECT') sent++;
    }
    rounds.push(Number(process.hrtime.bigint() - start) / calls);
  }
  return [median(rounds), sent / 5 / calls];
}
const [blockedNs, blockedSent] = time(blocked), [otherNs, otherSent] = time(other);
console.log(JSON.stringify({first_ms: loads[0], load_ms: median(loads), blocked_ns: blockedNs,
                            blocked_sent: blockedSent, other_ns: otherNs, other_sent: otherSent}));
"""


def main():
    write, args = bench_results.command_line(__doc__)
    if len(args) != 1:
        sys.exit(__doc__)
    build = bench_results.build_folder(args[0], "bench/pac_driver")
    run = bench_results.Run()
    rows, goals = [], []
    with tempfile.TemporaryDirectory(prefix="blinket-pac-bench-") as folder:
        script = os.path.join(folder, "time.js")
        with open(script, "w") as f:
            f.write(NODE)
        for what, arguments in (("EasyList + EasyPrivacy", ["lists"]), ("200,000 generated", ["generate", "200000"]),
                                ("500,000 generated", ["generate", "500000"])):
            pac, names = os.path.join(folder, "block.pac"), os.path.join(folder, "names")
            made = bench_results.driver(build, "pac_driver", *arguments, pac, names)
            domains = int(made["domains"]) + int(made["exact"])
            if "refused_bytes" in made:
                size = int(made["refused_bytes"])
                rows.append(f"| {what} | {domains:,} | {size:,} (refused) | no: {size / LIMIT:.2f}× the limit | "
                            f"{made['build_ms']} | – | – | – |")
                goals.append(f"| {what}: refused with its size | > {LIMIT:,} bytes | {size:,} bytes | "
                             f"{'met' if size > LIMIT else 'NOT met'} |")
                continue
            size = int(made["pac_bytes"])
            timed = json.loads(subprocess.run(["node", script, pac, names, str(CALLS)], check=True,
                                              capture_output=True, text=True).stdout)
            rows.append(f"| {what} | {domains:,} | {size:,} | yes: {size / LIMIT:.2f}× the limit | {made['build_ms']} | "
                        f"{timed['first_ms']:.0f} / {timed['load_ms']:.0f} | "
                        f"{timed['blocked_ns']:.0f} ({timed['blocked_sent']:.0%} sent to Blinket) | "
                        f"{timed['other_ns']:.0f} ({timed['other_sent']:.4%} sent to Blinket) |")
            goals.append(f"| {what}: fits | ≤ {LIMIT:,} bytes | {size:,} bytes | {'met' if size <= LIMIT else 'NOT met'} |")
    run.ended()
    node = subprocess.run(["node", "--version"], capture_output=True, text=True).stdout.strip()
    run.report(HEADING, [
        f"{run.circumstances()} nodejs {node}. Load: compiling and running the auto-config (which decodes "
        "the set), the first time and the median of 5; FindProxyForURL: median of 5 rounds of "
        f"{CALLS:,} calls, for hosts under blocked domains and for hosts under none.", "",
        "| block | domains | bytes | under Chromium's 1,048,576 | build, ms | load in nodejs, ms (first / median) | "
        "FindProxyForURL, blocked host, ns | FindProxyForURL, other host, ns |",
        "|---|---:|---:|---|---:|---:|---:|---:|",
        *rows, "",
        "| goal | target | measured | verdict |", "|---|---|---|---|",
        *goals], write)


if __name__ == "__main__":
    main()
