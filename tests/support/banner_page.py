"""A page of image banners for the browser tests: its title becomes
'loaded N failed M' once every image has loaded or failed; an image counts as
loaded only with a real size."""

import http.server
import threading


def serve(test, urls):
    """Serves the page of urls on a free loopback port until test ends; returns the port."""
    body = ("<!doctype html><html><head><title>waiting</title><script>"
            "var ok=0,bad=0;function done(img,loaded){loaded&&img.naturalWidth>0?ok++:bad++;"
            f"if(ok+bad=={len(urls)})document.title='loaded '+ok+' failed '+bad;}}</script></head><body>"
            + "".join(f'<img src="{url}" onload="done(this,true)" onerror="done(this,false)">' for url in urls)
            + "</body></html>").encode()

    class Page(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    pages = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
    test.addCleanup(pages.server_close)
    threading.Thread(target=pages.serve_forever, daemon=True).start()
    test.addCleanup(pages.shutdown)
    return pages.server_address[1]
