"""Bad and hostile input to the running program: over-long lines and header
blocks, absurd and malformed body lengths, binary garbage, bytes above 127 in
credentials, CR LF smuggled into the path. Whatever arrives, the program keeps
serving, counts exactly the requests it answered, and exits cleanly."""
import base64
import os
import socket
import unittest

from faultkit import FaultCase, GET, connect, exchange, read_all, split_response, wait_until


MIB = 1 << 20


def request(line=b"GET /ad.gif HTTP/1.1", headers=(b"Host: ads.example",), body=b""):
    return line + b"\r\n" + b"".join(h + b"\r\n" for h in headers) + b"\r\n" + body


def header_block(size):
    """Header lines of size bytes in all, line ends not counted."""
    lines = [b"X-H%04d: " % i + b"f" * (4096 - 9) for i in range(size // 4096 - 1)]
    return lines + [b"X-Last: " + b"g" * (size - 4096 * len(lines) - 8)]


class BadInputTest(FaultCase, unittest.TestCase):

    def test_input_over_the_limits_closes_the_connection_without_an_answer(self):
        cases = [
            ("request line one byte over the limit", request(b"GET /" + b"a" * 16370 + b" HTTP/1.1")),
            ("request line without end", b"GET /" + b"b" * 100000),
            ("header line over the limit", request(headers=(b"Host: x", b"X-Big: " + b"c" * 17000))),
            ("1,026 header lines", request(headers=[b"X-H%d: v" % i for i in range(1026)])),
            ("5,000 header lines", request(headers=[b"X-H%d: v" % i for i in range(5000)])),
            ("header block one byte over 1 MiB", request(headers=header_block(MIB + 1))),
            ("header block of 4 MB", request(headers=[b"X-H%d: " % i + b"f" * 4000 for i in range(1000)])),
        ]
        for name, data in cases:
            with self.subTest(name):
                # The client does not close its side: the server must end the
                # connection on its own.
                self.assertEqual(b"", exchange(self.app.port, data))
        self.finish()

    def test_requests_just_inside_the_limits_are_served(self):
        line = b"GET /" + b"d" * (16384 - len(b"GET / HTTP/1.1\r")) + b" HTTP/1.1"
        self.assertEqual(16384, len(line) + 1)  # the CR counts against the limit
        cases = [
            ("request line of 16,384 bytes", request(line)),
            ("1,025 header lines", request(headers=[b"X-H%d: v" % i for i in range(1025)])),
            ("header line of 16,384 bytes", request(headers=(b"X-Big: " + b"e" * (16384 - 8),))),
            ("header block of 1 MiB", request(headers=header_block(MIB))),
        ]
        for name, data in cases:
            with self.subTest(name):
                self.assert_served(exchange(self.app.port, data))
                self.expected += 1
        self.assertEqual(self.expected, self.app.wait_hits(self.expected))
        self.finish()

    def test_malformed_content_length_on_get_is_ignored(self):
        for value in (b"-1", b"-5", b"abc", b"12x", b"", b"0x10", b"99999999999999999999"):
            with self.subTest(value=value):
                self.assert_served(exchange(self.app.port, request(
                    headers=(b"Host: x", b"Content-Length: " + value))))
                self.expected += 1
        self.assertEqual(self.expected, self.app.wait_hits(self.expected))
        self.finish()

    def test_post_without_a_usable_length_reads_until_the_client_closes(self):
        # No usable length: the body runs until the client closes its side. The
        # handler then runs (a hit), but a client that has closed gets no answer.
        for value in (b"-5", b"abc"):
            with self.subTest(value=value), connect(self.app.port) as s:
                s.sendall(request(b"POST /collect HTTP/1.1", (b"Host: x", b"Content-Length: " + value), b"a=1&b=2"))
                s.shutdown(socket.SHUT_WR)
                self.assertEqual(b"", read_all(s))
                self.expected += 1
        self.assertEqual(self.expected, self.app.wait_hits(self.expected))
        self.finish()

    def test_content_length_of_two_billion_without_a_body_keeps_memory_flat(self):
        baseline = self.app.rss_kib()
        clients = []
        for _ in range(3):
            s = connect(self.app.port)
            s.sendall(request(b"POST /upload HTTP/1.1", (b"Host: x", b"Content-Length: 2000000000"), b"x" * 65536))
            clients.append(s)
        # Another request is answered meanwhile, so the three have been read.
        self.assert_still_serving()
        peak = max(self.app.rss_kib() for _ in range(20))
        self.assertLess(peak - baseline, 256 * 1024,
                        f"resident memory grew from {baseline} KiB to {peak} KiB")
        for s in clients:
            s.close()
        self.finish()

    def test_binary_garbage_and_nul_bytes(self):
        garbage = bytes((i * 37 + 11) % 256 for i in range(3000))
        refused = [
            ("garbage without a line end", garbage.replace(b"\n", b"")),
            ("NUL bytes only", b"\0" * 5000),
            ("empty request line", b"\r\n\r\n"),
            ("request line without a space", b"GARBAGE\r\n\r\n"),
            ("TLS client hello", bytes.fromhex("16030100a5010000a10303") + bytes(range(11, 75))),
        ]
        for name, data in refused:
            with self.subTest(name), connect(self.app.port) as s:
                s.sendall(data)
                s.shutdown(socket.SHUT_WR)
                self.assertEqual(b"", read_all(s))
        # Lines with spaces parse as some method other than HEAD, GET and POST:
        # answered or not, they are no hits.
        for name, data in [("garbage lines", garbage), ("binary method", b"\x00\xff\x10 /\x80 \x01\r\n\r\n")]:
            with self.subTest(name), connect(self.app.port) as s:
                s.sendall(data)
                s.shutdown(socket.SHUT_WR)
                raw = read_all(s)
                self.assertFalse(raw.startswith(b"HTTP/1.1 200 OK") and raw.endswith(self.image()), raw[:200])
        served = [
            ("NUL in path and headers", request(b"GET /a\0b.gif HTTP/1.1", (b"Host: ex\0ample", b"Referer: \0\0\0"))),
            ("bytes above 127 everywhere", request(b"GET /\xe4\xf6\xfc\xff HTTP/1.1", (b"Host: \xc3\xa4.example", b"User-Agent: \xff\xfe"))),
            ("LF line ends only", b"GET /lf.gif HTTP/1.0\nHost: x\n\n"),
        ]
        for name, data in served:
            with self.subTest(name):
                self.assert_served(exchange(self.app.port, data))
                self.expected += 1
        self.assertEqual(self.expected, self.app.wait_hits(self.expected))
        self.finish()

    def test_authorization_values(self):
        refused = [
            ("bytes above 127", b"Authorization: Basic \xc3\xa4\xc3\xb6\xff\xfe\x80\x81\x82\x83"),
            ("NUL in credentials", b"Authorization: Basic YW\0jYWJj"),  # trailing NULs would be trimmed
            ("another scheme", b"Authorization: Digest username=\"u\""),
        ]
        for name, header in refused:
            with self.subTest(name):
                self.assertEqual(b"", exchange(self.app.port, request(headers=(b"Host: x", header))))
        served = [
            ("user and password", b"Basic " + base64.b64encode(b"user:secret")),
            ("bytes above 127 inside the Base64", b"Basic " + base64.b64encode("b\u00e4r:p\u00e4ss".encode())),
            ("no colon", b"basic " + base64.b64encode(b"justauser")),
            ("not Base64 at all", b"Basic !!!!@@@@"),
            ("scheme alone", b"Basic"),
        ]
        for name, value in served:
            with self.subTest(name):
                self.assert_served(exchange(self.app.port, request(headers=(b"Host: x", b"Authorization: " + value))))
                self.expected += 1
        self.assertEqual(self.expected, self.app.wait_hits(self.expected))
        self.finish()


class HitLogInjectionTest(FaultCase, unittest.TestCase):
    app_args = ("l",)  # logging on

    def test_crlf_in_the_path_keeps_one_hit_per_log_entry(self):
        targets = [b"/a%0d%0aRequested:%20evil.example/x.gif", b"/b%0aBy:%20nobody", b"/c%0d", b"/plain.gif"]
        for target in targets:
            self.assert_served(exchange(self.app.port, request(
                b"GET " + target + b" HTTP/1.1", (b"Host: ads.example", b"Referer: http://r.example/\rBy: x"))))
        self.assertEqual(len(targets), self.app.wait_hits(len(targets)))
        self.app.send("Export Screen Log")
        path = os.path.join(self.app.home, "Hitlog.txt")
        self.app.hits()  # the export ran before this answer: commands run in order
        with open(path, "rb") as f:
            text = f.read()
        entries = text.split(b"\r\n\r\n")
        self.assertEqual(b"", entries[-1])
        entries = entries[:-1]
        self.assertEqual(len(targets), len(entries), text)
        for entry in entries:
            lines = entry.split(b"\r\n")
            self.assertEqual(2, len(lines), entry)
            self.assertTrue(lines[0].startswith(b"Requested: ads.example/"), entry)
            self.assertTrue(lines[1].startswith(b"By: "), entry)
            for line in lines:
                self.assertNotIn(b"\r", line)
                self.assertNotIn(b"\n", line)
        # The export cleared the counter.
        self.expected = 0
        self.finish()


if __name__ == "__main__":
    unittest.main()
