"""The Markdown report: one table per scenario, then the goals."""


def best_nginx(results):
    """The better nginx setting by median requests per second."""
    names = [n for n in results if n.startswith("nginx")]
    best = max(names, key=lambda n: results[n]["rps"])
    return best, results[best]


def of_limit(value, lim):
    """' = 0.62 × limit' for a req/s figure, empty without a limit run."""
    return f" = {value / lim['rps']:.2f} × limit" if lim else ""


class Report:
    def __init__(self):
        self.parts = []
        self.goals = []

    def add(self, text):
        self.parts.append(text)
        print(text, flush=True)

    def goal(self, scenario, text, figure, met):
        verdict = "n/a" if met is None else ("met" if met else "NOT met")
        self.goals.append(f"| {scenario} | {text} | {figure} | {verdict} |")

    def table(self, title, results, blinket_name, throughput=False, limit_name=None):
        """A scenario's table; with limit_name, req/s also as a fraction of that server's."""
        nginx_name, ng = best_nginx(results)
        bl = results[blinket_name]
        lim = results[limit_name] if limit_name else None
        rows = [f"### {title}", "",
                "| server | req/s | × limit | MB/s | p50 ms | p99 ms | CPU s / 100k resp | of it kernel "
                "| switches / req | errors | rounds |",
                "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
        for name, r in results.items():
            mark = " (best nginx)" if name == nginx_name else ""
            share = f"{r['rps'] / lim['rps']:.2f}" if lim else "–"
            rows.append(f"| {name}{mark} | {r['rps']:.0f} | {share} | {r['mbps']:.1f} | {r['p50_ms']:.2f} | "
                        f"{r['p99_ms']:.2f} | {r['cpu_per_100k']:.2f} | {r['kernel_per_100k']:.2f} | "
                        f"{r['switches_per_req']:.2f} | "
                        f"{r['errors']} | {r['rounds']} |")
        key = "mbps" if throughput else "rps"
        rows += ["", f"Ratio {blinket_name}/nginx: {key} {bl[key] / ng[key]:.2f}, "
                 f"p99 {bl['p99_ms'] / ng['p99_ms']:.2f}, "
                 f"CPU per response {bl['cpu_per_100k'] / ng['cpu_per_100k']:.2f}", ""]
        self.add("\n".join(rows))
        return bl, ng, lim

    def text(self):
        out = list(self.parts)
        out += ["## Goals", "", "| scenario | goal | measured | verdict |", "|---|---|---|---|"]
        out += self.goals
        return "\n".join(out) + "\n"
