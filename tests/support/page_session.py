"""Pages of images shown one after another in one running browser, so that a
test starts its browser once and can change what the browser meets between
pages (a new block, a stopped server) without a restart.

The browser opens url, a waiting page. show(images) makes a new page of those
images; the waiting page goes to it. Once every image has loaded or failed the
page reports each one's width (0 for a failed image), synchronously, then asks
for the next page and waits for it. Blinket's placeholder is 1 pixel wide,
OWN_IMAGE 3: the widths tell which server answered. An image of retry is
loaded again (a new address each time) until it comes OWN_WIDTH wide or
RETRY_FOR_MS have passed since the page started: that is how a test waits for
a running browser to take a change it is told about in the background. Every address gets a query
r=<page> so that no page is answered from an earlier one's cache. Standard
library only."""
import http.server
import struct
import threading
import urllib.parse
import zlib

OWN_WIDTH = 3
# Generous: a browser loads a changed auto-config in its own time, slowly on a busy machine.
RETRY_FOR_MS = 180000
RETRY_PAUSE_MS = 100
# How long a browser's request for the next page is held before it asks again.
HOLD = 20


def _png(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    rows = b"".join(b"\0" + b"\x20\x60\xa0" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


# What a host's own server answers (see own_server): 3 by 2 pixels.
OWN_IMAGE = _png(OWN_WIDTH, 2)

_SCRIPT = """
var page=%(page)d, sizes=new Array(%(count)d).fill(0), tries=new Array(%(count)d).fill(0), left=%(count)d;
function address(url, n) { return url + (url.indexOf('?') < 0 ? '?' : '&') + 'r=' + page + (n ? '&try=' + n : ''); }
function settle(i, width) {
  sizes[i] = width;
  if (--left == 0) {
    document.title = 'page ' + page + ' done';
    var ms = performance.now(), r = new XMLHttpRequest();
    r.open('GET', '/report/' + page + '?sizes=' + sizes.join(',') + '&tries=' + tries.join(',') + '&ms=' + ms, false);
    r.send();
    next();
  }
}
function loaded(img, i, retry, ok) {
  var width = ok ? img.naturalWidth : 0;
  tries[i]++;
  if (retry && width != %(own)d && performance.now() < %(retry_for)d) {
    setTimeout(function () { img.src = address(img.dataset.url, tries[i]); }, %(pause)d);
    return;
  }
  settle(i, width);
}
function next() {
  fetch('/next/' + page).then(function (r) {
    if (r.status == 200) r.text().then(function (u) { location.href = u; }); else next();
  }, function () { setTimeout(next, 1000); });
}
"""


class Session:
    """The page server on host until cleanup (addCleanup or addClassCleanup)
    stops it. url: the waiting page the browser is started on; browser: set it
    to the browsers.Running on it, so that a failure shows what it said."""

    def __init__(self, cleanup, host="127.0.0.1"):
        self._cond = threading.Condition()
        self._pages = {}     # page number: (urls, retry)
        self._reports = {}   # page number: (sizes, tries)
        self._shown = 0
        self.browser = None
        session = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                path, _, query = self.path.partition("?")
                parts = path.strip("/").split("/")
                if path == "/":
                    self.answer(session._html(0), "text/html")
                elif len(parts) == 2 and parts[0] == "page" and parts[1].isdigit():
                    self.answer(session._html(int(parts[1])), "text/html")
                elif len(parts) == 2 and parts[0] == "report" and parts[1].isdigit():
                    fields = urllib.parse.parse_qs(query)
                    numbers = [[int(v) for v in fields.get(k, [""])[0].split(",") if v] for k in ("sizes", "tries")]
                    with session._cond:
                        session._reports[int(parts[1])] = (*numbers, float(fields.get("ms", ["0"])[0]))
                        session._cond.notify_all()
                    self.answer(b"", "text/plain")
                elif len(parts) == 2 and parts[0] == "next" and parts[1].isdigit():
                    wanted = int(parts[1]) + 1
                    with session._cond:
                        session._cond.wait_for(lambda: wanted in session._pages, HOLD)
                        ready = wanted in session._pages
                    if ready:
                        self.answer(f"/page/{wanted}".encode(), "text/plain")
                    else:
                        self.send_response(204)
                        self.end_headers()
                else:
                    self.send_error(404)

            def answer(self, data, kind):
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        server = http.server.ThreadingHTTPServer((host, 0), Handler)
        server.daemon_threads = True
        cleanup(server.server_close)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        cleanup(server.shutdown)
        self.url = f"http://{host}:{server.server_address[1]}/"

    def _html(self, page):
        with self._cond:
            urls, retry = self._pages.get(page, ([], ()))
        script = _SCRIPT % {"page": page, "count": len(urls), "own": OWN_WIDTH, "retry_for": RETRY_FOR_MS,
                            "pause": RETRY_PAUSE_MS}
        images = "".join(
            f'<img data-url="{url}" src="{url}{"&" if "?" in url else "?"}r={page}" '
            f'onload="loaded(this,{i},{"true" if url in retry else "false"},true)" '
            f'onerror="loaded(this,{i},{"true" if url in retry else "false"},false)">'
            for i, url in enumerate(urls))
        start = "" if urls else "next();"
        return (f"<!doctype html><html><head><title>page {page}</title><script>{script}</script></head>"
                f"<body>{images}<script>{start}</script></body></html>").encode()

    def show(self, urls, retry=(), deadline=300):
        """Shows a page of the images at urls; retry: those of them to load
        again until they come from their own server. Returns each image's
        width in order (0: failed); then tries says how often each was
        loaded, and load_ms when the last one settled (milliseconds from the
        start of the page's navigation, as the page measured it)."""
        with self._cond:
            self._shown += 1
            page = self._shown
            self._pages[page] = (list(urls), set(retry))
            self._cond.notify_all()
            self._cond.wait_for(lambda: page in self._reports, deadline)
            report = self._reports.get(page)
        if report is None:
            said = self.browser.output() if self.browser else "(no browser given)"
            raise AssertionError(f"page {page} reported nothing within {deadline} s; the browser said:\n{said}")
        self.tries, self.load_ms = report[1], report[2]
        return report[0]


class OwnServer:
    """A host's own web server on address:port until cleanup stops it: it
    answers every GET with OWN_IMAGE and notes (Host, path); a failure to
    bind says so."""

    def __init__(self, cleanup, address, port=80):
        self._lock = threading.Lock()
        self._requests = []
        own = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                with own._lock:
                    own._requests.append((self.headers.get("Host", ""), self.path))
                self.send_response(200)
                self.send_header("Content-Type", "image/png")
                self.send_header("Content-Length", str(len(OWN_IMAGE)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(OWN_IMAGE)

            def log_message(self, *args):
                pass

        server = http.server.ThreadingHTTPServer((address, port), Handler)
        server.daemon_threads = True
        cleanup(server.server_close)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        cleanup(server.shutdown)

    def hosts(self):
        """The host names asked for so far (without a port), in order."""
        with self._lock:
            return [host.rsplit(":", 1)[0] if host.count(":") == 1 else host for host, _ in self._requests]

    def clear(self):
        with self._lock:
            self._requests.clear()
