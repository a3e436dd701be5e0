#!/usr/bin/env python3
"""How long an HTTPS request with the local certificate authority takes from
the connect to the end of the answer, for a client that writes its request
after the handshake with Nagle's algorithm on (as this Python's ssl module
and most clients do). A TLS 1.3 handshake ends with the client's Finished and
nothing from the server; were the server's kernel to hold that
acknowledgement back (its delayed ACK, about 40 ms), the request would leave
only once it came, and no connection could be answered in less. The program
(BUILD_DIR/blinket) serves on a free port with a home of its own; one
connection after the other, each with a new name (a leaf minted) or one name
(the leaf from the cache).
Writes its section of bench/RESULTS.md unless --no-write.
Usage: bench/https_answer.py [--no-write] BUILD_DIR [CONNECTIONS]   (default 300)"""
import os
import socket
import ssl
import statistics
import sys
import time

import bench_results

sys.path.insert(0, os.path.join(bench_results.ROOT, "tests", "support"))
from blinket_process import Blinket  # noqa: E402 (the tests' support, found through the path above)

HEADING = "# HTTPS: connect to answer with the local certificate authority"
DELAYED_ACK_MS = 40


def answer_ms(port, context, name):
    """One connection: handshake, request, the whole answer; milliseconds."""
    started = time.perf_counter()
    with socket.create_connection(("127.0.0.1", port), timeout=60) as s, \
            context.wrap_socket(s, server_hostname=name) as tls:
        if tls.version() != "TLSv1.3":
            sys.exit(f"https_answer: the handshake ended in {tls.version()}, not TLS 1.3")
        tls.sendall(f"GET /b.gif HTTP/1.1\r\nHost: {name}\r\nConnection: close\r\n\r\n".encode())
        answer = b""
        while chunk := tls.recv(65536):
            answer += chunk
    if not answer.startswith(b"HTTP/1.1 200 OK\r\n"):
        sys.exit(f"https_answer: not served: {answer[:200]!r}")
    return (time.perf_counter() - started) * 1000


def main():
    write, args = bench_results.command_line(__doc__)
    if len(args) not in (1, 2):
        sys.exit(__doc__)
    build = bench_results.build_folder(args[0], "blinket")
    connections = int(args[1]) if len(args) == 2 else 300
    run = bench_results.Run()
    app = Blinket(exe=os.path.join(build, "blinket"), tls_bind="127.0.0.1:0", env={"BLINKET_TLS_CA": "on"})
    try:
        context = ssl.create_default_context(cafile=os.path.join(app.home, "blinket-ca.crt"))
        answer_ms(app.tls_port, context, "warm.example")
        figures = {"a new name each time (leaf minted)": [answer_ms(app.tls_port, context, f"n{i}.example")
                                                          for i in range(connections)],
                   "one name (leaf from the cache)": [answer_ms(app.tls_port, context, "cached.example")
                                                      for _ in range(connections)]}
    finally:
        app.close()
    run.ended()
    rows, goals = [], []
    for what, values in figures.items():
        median, quartiles = statistics.median(values), statistics.quantiles(values, n=4)
        waited = sum(value >= DELAYED_ACK_MS for value in values) / len(values)
        rows.append(f"| {what} | {median:.2f} | {quartiles[0]:.2f}–{quartiles[2]:.2f} | {min(values):.2f} | "
                    f"{max(values):.2f} | {waited:.1%} |")
        goals.append(f"| {what}: no wait for a delayed ACK | median < {DELAYED_ACK_MS} ms | {median:.2f} ms | "
                     f"{'met' if median < DELAYED_ACK_MS else 'NOT met'} |")
    run.report(HEADING, [
        f"{run.circumstances()} {connections:,} connections one after the other per row, the client's "
        "Nagle algorithm on; milliseconds from the connect until the server closed after its answer.", "",
        "| server name | median, ms | middle half, ms | fastest, ms | slowest, ms | "
        f"≥ {DELAYED_ACK_MS} ms |",
        "|---|---:|---:|---:|---:|---:|",
        *rows, "",
        "| goal | target | measured | verdict |", "|---|---|---|---|",
        *goals], write)


if __name__ == "__main__":
    main()
