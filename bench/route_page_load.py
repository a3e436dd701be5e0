#!/usr/bin/env python3
"""What each route of the block costs a page: a page of 20 images on 20
blocked hosts, loaded in headless Chromium and Firefox ESR through
  system:  the name-service module with the index of the installed EasyList
           and EasyPrivacy (written by `blinket hosts apply easylist
           easyprivacy`), Blinket on the browser address's port 80;
  browser: the proxy auto-config of the same lists, served by Blinket on
           127.0.0.1:3128 (its sources set by `blinket hosts browsers on
           easylist easyprivacy`), Blinket the proxy for the blocked hosts;
  hosts:   /etc/hosts naming the page's hosts ("hosts: files dns"), Blinket
           on the browser address's port 80, the floor.
Run as root: in network and mount namespaces of its own (the machine's files
are never touched, no lookup leaves the machine); each browser runs in a
mount namespace of its own with its route's nsswitch.conf and /etc/hosts.
The six browsers (two kinds, three routes) start once and their pages take
turns, so that a busy machine slows each route alike. Every page has 20 new
host names under 20 blocked domains, so that no browser answers from its
caches; the hosts route's file names every page's hosts before its browsers
start (Chromium reads the file itself and takes a change in its own time).
Domains that a browser upgrades to HTTPS (HSTS preloading) are left out:
Blinket listens on no HTTPS port here. The time is the page's own: from the
start of its navigation until its last image has loaded (all 20 from Blinket,
or the run stops). Median of the pages after 2 warm-up pages per browser;
goal: each route within 1.2 times the hosts file.
Writes its section of bench/RESULTS.md unless --no-write.
Usage: bench/route_page_load.py [--no-write] [--runs N] BUILD_DIR   (default 15 runs)"""
import contextlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import urllib.request

import bench_results

sys.path.insert(0, os.path.join(bench_results.ROOT, "tests", "support"))

import browsers  # noqa: E402 (the tests' support, found through the path above)
import name_service  # noqa: E402
import page_session  # noqa: E402
import private_network  # noqa: E402
from blinket_process import Blinket  # noqa: E402
from private_network import BROWSER_ADDRESS  # noqa: E402

HEADING = "# Page load through the blocking routes"
PAGE_ADDRESS = "198.51.100.10"
NOWHERE = "198.51.100.99"   # what DNS answers stray names: no one listens there
PROXY = "127.0.0.1:3128"
IMAGES = 20
WARM_UP = 2
GOAL = 1.2
ROUTES = ("system", "browser", "hosts")


def run(*command, env=None):
    result = subprocess.run(command, capture_output=True, text=True, env=env, stdin=subprocess.DEVNULL)
    if result.returncode != 0:
        sys.exit(f"route_page_load: {' '.join(command)}: {result.stdout}{result.stderr}")
    return result.stdout


def blocked_domains(names, pac, folder):
    """Domains of the lists (names: a file of them, one a line), spread over
    them, under which both the index and the auto-config (text) block every
    name."""
    with open(names) as f:
        listed = sorted(line.strip() for line in f if line.count(".") == 1)
    spread = [listed[i * len(listed) // (IMAGES * 3)] for i in range(IMAGES * 3)]
    script = os.path.join(folder, "check.js")
    with open(script, "w") as f:
        f.write(pac + "\nfor (const d of process.argv.slice(2))"
                " console.log(FindProxyForURL('http://img.' + d + '/', 'img.' + d));\n")
    answers = run("node", script, *spread).splitlines()
    chosen = [d for d, answer in zip(spread, answers)
              if answer == f"PROXY {PROXY}" and name_service.lookup(f"img.{d}") == [BROWSER_ADDRESS]]
    if len(chosen) < IMAGES:
        sys.exit(f"route_page_load: only {len(chosen)} of {len(spread)} domains are blocked by both routes")
    return chosen


def own_files(nsswitch, hosts):
    """A command prefix: a mount namespace of its own whose nsswitch.conf and
    /etc/hosts are the given files."""
    return ["unshare", "--mount", "--propagation", "private", "sh", "-c",
            'mount --bind "$1" /etc/nsswitch.conf && mount --bind "$2" /etc/hosts && shift 2 && exec "$@"',
            "sh", nsswitch, hosts]


def write(path, text):
    """Rewrites the file in place (it is bind-mounted: the inode must stay)."""
    with open(path, "w") as f:
        f.write(text)


class RouteBrowser:
    """One browser kind on one route, started once on a page session of its own."""

    def __init__(self, stack, kind, route, folder, pac_url, files_only, plain_hosts):
        self.kind, self.route = kind, route
        self.session = page_session.Session(stack.callback, PAGE_ADDRESS)
        prefix = {"system": (), "browser": own_files(files_only, plain_hosts),
                  "hosts": own_files(files_only, os.path.join(folder, "hosts-listed"))}[route]
        if kind == "chromium":
            extra = (f"--proxy-pac-url={pac_url}",) if route == "browser" else ("--no-proxy-server",)
            self.session.browser = browsers.start_chromium(stack.callback, self.session.url, extra=extra,
                                                           prefix=prefix)
        else:
            prefs = {"network.proxy.type": 2, "network.proxy.autoconfig_url": pac_url} if route == "browser" \
                else {"network.proxy.type": 0}
            self.session.browser = browsers.start_firefox(stack.callback, self.session.url, prefs=prefs,
                                                          prefix=prefix)

    def show(self, names):
        """The widths of a page of one image on each of the hosts names."""
        return self.session.show([f"http://{name}/banner{i}.gif" for i, name in enumerate(names)])


def start_browsers(stack, folder, pac_url, routes):
    """Both kinds on each of routes."""
    files_only, plain_hosts = os.path.join(folder, "nsswitch-files"), os.path.join(folder, "hosts-plain")
    with open("/etc/nsswitch.conf") as f:
        lines = [line for line in f.read().splitlines() if not line.lstrip().startswith("hosts:")]
    write(files_only, "\n".join(lines + ["hosts: files dns"]) + "\n")
    write(plain_hosts, "127.0.0.1 localhost\n")
    for path in (files_only, plain_hosts):
        os.chmod(path, 0o644)
    return [RouteBrowser(stack, kind, route, folder, pac_url, files_only, plain_hosts)
            for kind in ("chromium", "firefox") for route in routes]


def loading_everywhere(route_browsers, candidates):
    """IMAGES of the candidate domains whose images each browser loads from
    Blinket: a browser upgrades a domain it knows to be HTTPS-only (HSTS
    preloading), and Blinket listens on no HTTPS port here."""
    usable = list(candidates)
    for browser in route_browsers:
        widths = browser.show([f"probe.{domain}" for domain in candidates])
        usable = [d for d, width in zip(candidates, widths) if width == 1 and d in usable]
    if len(usable) < IMAGES:
        sys.exit(f"route_page_load: only {len(usable)} of {len(candidates)} blocked domains load from Blinket "
                 "in every browser on every route")
    return usable[:IMAGES]


def page_names(number, route, domains):
    """The hosts of page number of a route: new ones under each domain."""
    return [f"r{number}{route[0]}{i}.{domain}" for i, domain in enumerate(domains)]


def measure(route_browsers, domains, runs):
    """{(kind, route): [page load ms]}, the browsers' pages taking turns."""
    times = {(b.kind, b.route): [] for b in route_browsers}
    for number in range(WARM_UP + runs):
        for browser in route_browsers:
            names = page_names(number, browser.route, domains)
            widths = browser.show(names)
            if widths != [1] * IMAGES:
                sys.exit(f"route_page_load: {browser.kind}, {browser.route} route: {names}: the images' widths "
                         f"were {widths}, not {IMAGES} placeholders from Blinket")
            if number >= WARM_UP:
                times[(browser.kind, browser.route)].append(browser.session.load_ms)
    return times


def main():
    write_results, args = bench_results.command_line(__doc__)
    runs = 15
    if len(args) >= 2 and args[0] == "--runs":
        runs = int(args[1])
        args = args[2:]
    if len(args) != 1:
        sys.exit(__doc__)
    build = bench_results.build_folder(args[0], "blinket", "libnss_blinket.so.2", "bench/pac_driver")
    exe, module = os.path.join(build, "blinket"), os.path.join(build, "libnss_blinket.so.2")
    for tool in ("chromium", "firefox-esr"):
        if not shutil.which(tool):
            sys.exit(f"route_page_load: {tool} is not installed")
    measured = bench_results.Run()
    try:
        private_network.enter()
    except Exception as error:  # unittest.SkipTest: not root, or no namespaces
        sys.exit(f"route_page_load: {error}")
    for address in (BROWSER_ADDRESS, PAGE_ADDRESS):
        run("ip", "addr", "add", f"{address}/32", "dev", "lo")
    route = name_service.SystemRoute(module, NOWHERE)
    with contextlib.ExitStack() as stack:
        stack.callback(route.close)
        folder = tempfile.mkdtemp(prefix="blinket-route-bench-")
        stack.callback(shutil.rmtree, folder)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["BLINKET_HOME"] = os.path.join(folder, "home")
        applied = run(exe, "hosts", "apply", "easylist", "easyprivacy", env=env)
        if not os.path.exists(name_service.INDEX):
            sys.exit(f"route_page_load: blinket hosts apply wrote no index:\n{applied}")
        proxy_env = dict(env, BLINKET_HOME=os.path.join(folder, "proxy-home"), BLINKET_BIND=PROXY,
                         XDG_CURRENT_DESKTOP="")
        on = run(exe, "hosts", "browsers", "on", "easylist", "easyprivacy", env=proxy_env)
        pac_url = next(word for word in on.split() if "/blinket.pac" in word)
        for home, bind in ((os.path.join(folder, "home"), f"{BROWSER_ADDRESS}:80"),
                           (proxy_env["BLINKET_HOME"], PROXY)):
            app = Blinket((), home=home, bind=bind, exe=exe)
            stack.callback(app.close)
        with urllib.request.build_opener(urllib.request.ProxyHandler({})).open(pac_url, timeout=120) as answer:
            pac = answer.read().decode()
        # The lists' domains, as the program's builder sets them.
        names = os.path.join(folder, "names")
        run(os.path.join(build, "bench", "pac_driver"), "lists", os.path.join(folder, "block.pac"), names)
        domains = blocked_domains(names, pac, folder)
        route_browsers = start_browsers(stack, folder, pac_url, ("system", "browser"))
        domains = loading_everywhere(route_browsers, domains)
        # Chromium reads /etc/hosts itself (its own resolver, since
        # nsswitch.conf names only services it knows) and takes a change in
        # its own time: the file names every page's hosts before it starts.
        hosts = ["127.0.0.1 localhost"] + [f"{BROWSER_ADDRESS} {name}" for number in range(WARM_UP + runs)
                                           for name in page_names(number, "hosts", domains)]
        write(os.path.join(folder, "hosts-listed"), "\n".join(hosts) + "\n")
        os.chmod(os.path.join(folder, "hosts-listed"), 0o644)
        route_browsers += start_browsers(stack, folder, pac_url, ("hosts",))
        results = measure(route_browsers, domains, runs)
    measured.ended()

    rows, goals = [], []
    versions = {}
    for kind in ("chromium", "firefox"):
        # "Chromium 156.0… built on …", "Mozilla Firefox 153.9.0esr": up to the version.
        words = run(kind if kind == "chromium" else "firefox-esr", "--version").split()
        versions[kind] = " ".join(words[:next(i for i, w in enumerate(words) if w[0].isdigit()) + 1])
    for kind in ("chromium", "firefox"):
        floor = statistics.median(results[(kind, "hosts")])
        for name in ROUTES:
            values = results[(kind, name)]
            median = statistics.median(values)
            quartiles = statistics.quantiles(values, n=4)
            rows.append(f"| {versions[kind]} | {name} | {median:.0f} | {quartiles[0]:.0f}–{quartiles[2]:.0f} | "
                        f"{min(values):.0f}–{max(values):.0f} | {median / floor:.2f}× |")
            if name != "hosts":
                goals.append(f"| {kind}, {name} route | ≤ {GOAL}× the hosts file | {median / floor:.2f}× | "
                             f"{'met' if median / floor <= GOAL else 'NOT met'} |")
    first_line = next(line for line in applied.splitlines() if line.strip())
    measured.report(HEADING, [
        f"{measured.circumstances()} A page of {IMAGES} images on {IMAGES} new blocked hosts each time, "
        f"{runs} pages per route after {WARM_UP} warm-up pages, the routes' pages alternating; milliseconds from "
        "the start of the page's navigation until its last image had come from Blinket. System route: "
        f"`blinket hosts apply easylist easyprivacy` said \"{first_line.strip()}\". Browser route: the "
        "auto-config Blinket served, "
        f"{len(pac.encode()):,} bytes. Hosts route: /etc/hosts names each page's {IMAGES} hosts (every page's "
        f"at once, {len(hosts)} lines: Chromium reads the file itself and takes a change in its own time).", "",
        "| browser | route | median, ms | middle half, ms | range, ms | against the hosts file |",
        "|---|---|---:|---:|---:|---:|",
        *rows, "",
        "| goal | target | measured | verdict |", "|---|---|---|---|",
        *goals], write_results, as_root=True)


if __name__ == "__main__":
    main()
