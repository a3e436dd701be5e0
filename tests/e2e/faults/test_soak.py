"""A million requests from 50 clients with zero errors, counted exactly.
Takes minutes, so it runs only when asked: BLINKET_SOAK=1 (see README)."""
import multiprocessing
import os
import socket
import unittest
from concurrent.futures import ThreadPoolExecutor

from faultkit import DEADLINE, FaultCase, GET

TOTAL = int(os.environ.get("BLINKET_SOAK_REQUESTS", "1000000"))
PROCESSES, THREADS = 5, 10  # 50 clients


def client(port, count, image):
    errors = 0
    for _ in range(count):
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=DEADLINE) as s:
                s.sendall(GET)
                chunks = []
                while chunk := s.recv(65536):
                    chunks.append(chunk)
            raw = b"".join(chunks)
            if not (raw.startswith(b"HTTP/1.1 200 OK\r\n") and raw.endswith(image)):
                errors += 1
        except OSError:
            errors += 1
    return errors


def process(args):
    port, count, image = args
    with ThreadPoolExecutor(THREADS) as pool:
        return sum(pool.map(lambda n: client(port, n, image), [count // THREADS] * THREADS))


@unittest.skipUnless(os.environ.get("BLINKET_SOAK"), "set BLINKET_SOAK=1 to run the million-request soak")
class SoakTest(FaultCase, unittest.TestCase):

    def test_a_million_requests_from_fifty_clients(self):
        per_process = TOTAL // PROCESSES
        with multiprocessing.get_context("fork").Pool(PROCESSES) as pool:
            errors = sum(pool.map(process, [(self.app.port, per_process, self.image())] * PROCESSES))
        self.assertEqual(0, errors)
        self.expected = per_process // THREADS * THREADS * PROCESSES
        self.assertEqual(self.expected, self.app.wait_hits(self.expected, deadline=DEADLINE * 5))
        self.finish()


if __name__ == "__main__":
    unittest.main()
