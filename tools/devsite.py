#!/usr/bin/env python3
"""Fernwalk's development site: a stand-in for the companion site on this machine.

Serves a folder of site files (site/ by default) over plain HTTP on loopback, the address the
development build uses as its site (http://127.0.0.1:47800/). Tests put whatever files a case
needs into a folder of their own and serve it; a missing file answers 404, so a test makes the
site misbehave just by the files it leaves out or puts in.

    tools/devsite.py [--port N] [--root DIR] [--download DIR] [--verbose]

--port 0 lets the system pick a free port. One line, "devsite: serving http://HOST:PORT/ from
ROOT", is printed (and flushed) once the server accepts requests; a caller reads the port from
it. Requests are logged only with --verbose. SIGTERM or Ctrl-C stops the server.

To add behaviour (for example pages that report what they saw), subclass SiteHandler and add
routes, or pass another handler class to make_server.
"""

import argparse
import http.server
import os
import posixpath
import signal
import sys
import urllib.parse

REPO_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_PORT = 47800


class SiteHandler(http.server.SimpleHTTPRequestHandler):
    """Serves files from the site root, and /download/ from its own folder when one is set."""

    server_version = "FernwalkDevSite/1"
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".json": "application/json",
        ".html": "text/html; charset=utf-8",
        ".js": "text/javascript; charset=utf-8",
        "": "application/octet-stream",
    }

    def __init__(self, *args, site_root, download_root=None, verbose=False, **kwargs):
        self.site_root = site_root
        self.download_root = download_root
        self.verbose = verbose
        super().__init__(*args, directory=site_root, **kwargs)

    def translate_path(self, path):
        path = urllib.parse.urlsplit(path).path
        if self.download_root is not None and (path == "/download" or path.startswith("/download/")):
            return self._inside(self.download_root, path[len("/download"):])
        return self._inside(self.site_root, path)

    @staticmethod
    def _inside(root, url_path):
        # Only plain names: "..", "." and empty parts are dropped, so nothing outside root is
        # ever reached.
        parts = [p for p in posixpath.normpath(urllib.parse.unquote(url_path)).split("/")
                 if p not in ("", ".", "..")]
        return os.path.join(root, *parts)

    def list_directory(self, path):
        # A folder without index.html is not a page of the site.
        self.send_error(404, "Not found")
        return None

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, format, *args):
        if self.verbose:
            sys.stderr.write("devsite: %s %s\n" % (self.address_string(), format % args))


def make_server(host, port, site_root, download_root=None, verbose=False, handler=SiteHandler):
    def build(*args, **kwargs):
        return handler(*args, site_root=site_root, download_root=download_root,
                       verbose=verbose, **kwargs)

    server = http.server.ThreadingHTTPServer((host, port), build)
    server.daemon_threads = True
    return server


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description="Serve Fernwalk's development site on loopback.")
    parser.add_argument("--host", default="127.0.0.1", help="address to listen on (127.0.0.1)")
    parser.add_argument("--port", type=int, default=DEFAULT_PORT,
                        help="port (%d; 0 picks a free one)" % DEFAULT_PORT)
    parser.add_argument("--root", default=os.path.join(REPO_ROOT, "site"),
                        help="folder of site files (the repository's site/)")
    parser.add_argument("--download", default=None,
                        help="folder served under /download/ instead of ROOT/download")
    parser.add_argument("--verbose", action="store_true", help="log every request to stderr")
    return parser.parse_args(argv)


def main(argv=None):
    options = parse_arguments(sys.argv[1:] if argv is None else argv)
    site_root = os.path.abspath(options.root)
    download_root = os.path.abspath(options.download) if options.download else None
    if not os.path.isdir(site_root):
        sys.stderr.write("devsite: no such folder: %s\n" % site_root)
        return 2
    try:
        server = make_server(options.host, options.port, site_root, download_root, options.verbose)
    except OSError as error:
        sys.stderr.write("devsite: cannot listen on %s:%d: %s\n"
                         % (options.host, options.port, error.strerror))
        return 2
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    host, port = server.server_address[:2]
    print("devsite: serving http://%s:%d/ from %s" % (host, port, site_root), flush=True)
    try:
        server.serve_forever()
    except (KeyboardInterrupt, SystemExit):
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
