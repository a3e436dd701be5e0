"""The program under load: 1,000 slow clients that send a header byte per
second while 10,000 normal requests are served (each slow one answered, or
closed without an answer once its head is past the server's time-out); switching the server off and
on while clients keep asking. Afterwards its threads and descriptors return to
their idle counts. (Labelled notsan: ThreadSanitizer would only repeat, far
more slowly, what the threaded unit and integration suites check.)"""
import re
import selectors
import socket
import threading
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

from faultkit import DEADLINE, FaultCase, GET, LISTENING, connect, exchange, read_all, settle, split_response, wait_until

SLOW = b"GET /slow.gif HTTP/1.1\r\nHost: slow.example\r\nUser-Agent: drip\r\n\r\n"


def run_requests(port, count, workers=16):
    """count normal requests from workers threads; returns the answers."""
    with ThreadPoolExecutor(workers) as pool:
        return list(pool.map(lambda _: exchange(port, GET), range(count)))


class LoadTest(FaultCase, unittest.TestCase):

    def test_slow_clients_do_not_hold_up_normal_requests(self):
        idle_threads, idle_fds = self.app.thread_count(), self.app.fd_count()
        slow = []
        for _ in range(1000):
            slow.append(connect(self.app.port))
        sent = [0] * len(slow)
        stop = threading.Event()

        def drip():
            # One more header byte per client each second, until the server
            # closes a client whose head took longer than its time-out.
            while not stop.wait(1.0):
                for i, s in enumerate(slow):
                    if 0 <= sent[i] < len(SLOW) - 1:
                        try:
                            s.send(SLOW[sent[i]:sent[i] + 1])
                            sent[i] += 1
                        except (BrokenPipeError, ConnectionResetError):
                            sent[i] = -1 - sent[i]

        dripper = threading.Thread(target=drip)
        dripper.start()
        try:
            answers = run_requests(self.app.port, 10000)
        finally:
            stop.set()
            dripper.join()
        image = self.image()
        failed = [a[:100] for a in answers if not (a.startswith(b"HTTP/1.1 200 OK\r\n") and a.endswith(image))]
        self.assertEqual([], failed[:5])
        self.expected += len(answers)
        self.assertTrue(all(n >= 1 or n <= -2 for n in sent), sent[:20])

        # The slow ones finish their requests: each is answered whole, or,
        # when its head took longer than the server's time-out, closed
        # without an answer; never anything in between.
        for i, s in enumerate(slow):
            try:
                s.sendall(SLOW[max(sent[i], 0):])
            except (BrokenPipeError, ConnectionResetError):
                pass  # closed by the time-out; read_all below sees it
        answered = 0
        for s in slow:
            raw = read_all(s)
            if raw:
                self.assert_served(raw)
                answered += 1
            s.close()
        self.expected += answered
        self.assertEqual(self.expected, self.app.wait_hits(self.expected))

        # Back to idle: every connection's descriptor is closed at once, and
        # parked worker threads end after the thread cache's idle time-out.
        wait_until(lambda: self.app.fd_count() <= idle_fds, "descriptors to return to their idle count")
        wait_until(lambda: self.app.thread_count() <= idle_threads, "threads to return to their idle count",
                   deadline=DEADLINE + 60, pause=0.5)
        self.finish()

    def test_switching_the_server_off_and_on_under_load(self):
        port = [self.app.port]
        stop = threading.Event()
        counts = {"ok": 0, "cut": 0, "refused": 0}
        lock = threading.Lock()
        image = self.image()

        def client():
            while not stop.is_set():
                try:
                    s = connect(port[0], timeout=DEADLINE)
                except OSError:
                    with lock:
                        counts["refused"] += 1
                    time.sleep(0.01)
                    continue
                with s:
                    try:
                        s.sendall(GET)
                        raw = read_all(s)
                    except OSError:
                        raw = b""
                kind = "ok" if raw.startswith(b"HTTP/1.1 200 OK\r\n") and raw.endswith(image) else "cut"
                with lock:
                    counts[kind] += 1

        clients = [threading.Thread(target=client) for _ in range(8)]
        for t in clients:
            t.start()
        try:
            for _ in range(6):
                ok_before = counts["ok"]
                wait_until(lambda: counts["ok"] >= ok_before + 200, "requests to be served")
                self.app.send("Enable Server")  # off
                self.app.send("status")
                self.app.wait_line(r"^Server Status:")
                self.app.send("Enable Server")  # on again, possibly on another port
                port[0] = int(LISTENING.match(self.app.wait_line(LISTENING)).group(2))
            ok_before = counts["ok"]
            wait_until(lambda: counts["ok"] >= ok_before + 200, "requests to be served after the last switch")
        finally:
            stop.set()
            for t in clients:
                t.join()
        self.app.port = port[0]
        # Every answered request is a hit; a request cut by the switch may have
        # been counted before its answer was cut off.
        hits = self.app.wait_hits(counts["ok"])
        hits = settle(self.app)
        self.assertGreaterEqual(hits, counts["ok"], counts)
        self.assertLessEqual(hits, counts["ok"] + counts["cut"], counts)
        self.expected = hits
        self.finish()


if __name__ == "__main__":
    unittest.main()
