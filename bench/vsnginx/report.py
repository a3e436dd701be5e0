"""The Markdown report: one table per scenario, then the goals."""


def best_nginx(results):
    """The better nginx setting by median requests per second."""
    names = [n for n in results if n.startswith("nginx")]
    best = max(names, key=lambda n: results[n]["rps"])
    return best, results[best]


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

    def table(self, title, results, blinket_name, throughput=False):
        nginx_name, ng = best_nginx(results)
        bl = results[blinket_name]
        rows = [f"### {title}", "",
                "| server | req/s | MB/s | p50 ms | p99 ms | CPU s / 100k resp | errors | rounds |",
                "|---|---:|---:|---:|---:|---:|---:|---:|"]
        for name, r in results.items():
            mark = " (best nginx)" if name == nginx_name else ""
            rows.append(f"| {name}{mark} | {r['rps']:.0f} | {r['mbps']:.1f} | {r['p50_ms']:.2f} | "
                        f"{r['p99_ms']:.2f} | {r['cpu_per_100k']:.2f} | {r['errors']} | {r['rounds']} |")
        key = "mbps" if throughput else "rps"
        rows += ["", f"Ratio {blinket_name}/nginx: {key} {bl[key] / ng[key]:.2f}, "
                 f"p99 {bl['p99_ms'] / ng['p99_ms']:.2f}, "
                 f"CPU per response {bl['cpu_per_100k'] / ng['cpu_per_100k']:.2f}", ""]
        self.add("\n".join(rows))
        return bl, ng

    def text(self):
        out = list(self.parts)
        out += ["## Goals", "", "| scenario | goal | measured | verdict |", "|---|---|---|---|"]
        out += self.goals
        return "\n".join(out) + "\n"
