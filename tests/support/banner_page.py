"""A page of image banners for the browser tests. Once every image has loaded
or failed, its title becomes 'loaded N failed M' and it reports the same
figures to the server that gave the page (a synchronous request, so that the
report is in before the page's load event: a browser told to end after the
load, as Firefox's --screenshot, cannot cut it off). An image counts as loaded
only with a real size."""

import http.server
import threading
import urllib.parse


class Page:
    """The page served until the test ends: url, and the browser's report."""

    def __init__(self, test, urls, host):
        body = ("<!doctype html><html><head><title>waiting</title><script>"
                "var ok=0,bad=0;function done(img,loaded){loaded&&img.naturalWidth>0?ok++:bad++;"
                f"if(ok+bad=={len(urls)}){{document.title='loaded '+ok+' failed '+bad;"
                "var r=new XMLHttpRequest();r.open('GET','/report?loaded='+ok+'&failed='+bad,false);r.send();}"
                "}</script></head><body>"
                + "".join(f'<img src="{url}" onload="done(this,true)" onerror="done(this,false)">' for url in urls)
                + "</body></html>").encode()
        self._reported = threading.Event()
        self.report = None
        page = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                path, _, query = self.path.partition("?")
                if path == "/report":
                    fields = urllib.parse.parse_qs(query)
                    page.report = (int(fields["loaded"][0]), int(fields["failed"][0]))
                    page._reported.set()
                    self.answer(b"", "text/plain")
                elif path == "/":
                    self.answer(body, "text/html")
                else:
                    self.send_error(404)

            def answer(self, data, kind):
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        server = http.server.ThreadingHTTPServer((host, 0), Handler)
        test.addCleanup(server.server_close)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        test.addCleanup(server.shutdown)
        self.port = server.server_address[1]
        self.url = f"http://{host}:{self.port}/"

    def wait_report(self, timeout):
        """(loaded, failed) as the page reported them; None when no report came in time."""
        self._reported.wait(timeout)
        return self.report


def serve(test, urls, host="127.0.0.1"):
    """Serves the page of urls on a free port of host until test ends."""
    return Page(test, urls, host)
