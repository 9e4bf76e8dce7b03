#!/usr/bin/env python3
"""Fernwalk's development site: a stand-in for the companion site on this machine.

Serves a folder of site files (site/ by default) over plain HTTP on loopback, the address the
development build uses as its site (http://127.0.0.1:47800/). Tests put whatever files a case
needs into a folder of their own and serve it; a missing file answers 404, so a test makes the
site misbehave just by the files it leaves out or puts in.

    tools/devsite.py [--port N] [--root DIR] [--download DIR] [--extra DIR]
                     [--reports DIR] [--keep N] [--foreign-port N] [--report-as NAME]
                     [--steer] [--verbose]

--port 0 lets the system pick a free port. One line, "devsite: serving http://HOST:PORT/ from
ROOT", is printed (and flushed) once the server accepts requests; a caller reads the port from
it. Requests are logged only with --verbose. SIGTERM or Ctrl-C stops the server.

--download DIR serves DIR under /download/ instead of ROOT/download (another version file and
program for the updater). --extra DIR serves DIR under /test/, for pages a test brings along.

Version files (any "version.json" under /download/) are signed as a publisher signs them: one
without a "signature" member is served with the signature of its "version" and "sha256" made
with tools/test-only-update-key.pem (the key development builds trust; `openssl` makes it). One
whose "signature" is null is served without the member (an unsigned release); any other value
is served as written (another key's signature, a broken one).

Reports: a page opened with "?report=NAME" (site/app/report.js) sends what it saw as JSON:

    POST /report/NAME      body: one JSON value (at most 8 MiB)  -> 200 {"ok":true,"stored":N}
    GET /report/NAME       -> 200, a JSON array of the values stored under NAME, oldest first
                              ([] when none)
    DELETE /report/NAME    -> 200 {"ok":true}, forgets them

NAME is 1 to 64 letters, digits, ".", "_" or "-" (starting with a letter or digit); anything
else answers 400, as does a body that is not JSON. The last --keep values (100) per name are
kept in memory; with --reports DIR every value is also appended, as one line, to DIR/NAME.jsonl.

--foreign-port N serves the same files and reports on a second port, a second origin for pages
that must come from somewhere other than the site. A second line, "devsite: also serving
http://HOST:PORT/ as another origin", follows the first once it listens. Every request that port
gets is kept as a report under the name "foreign-requests" ({"method": ..., "path": ...}, before
it is answered), so a test sees whatever reached the other site, answered or not.

Steering (--steer): pages that report also ask the site, a few times a second, where to go
next (report.js does so when the "fernsteer" cookie that --steer sets is there). A test sends the
page that reports under NAME to another page of the same site:

    POST /steer/NAME       body: {"go": "/path?query"} -> 200 {"ok":true}
    GET /steer/NAME        -> 200 {"go": "/path?query"} once, then {} until the next POST

"go" must be a path of this site (starting with one "/"); anything else answers 400.

To add behaviour, subclass SiteHandler and add routes, or pass another handler class to
make_server.
"""

import argparse
import base64
import collections
import http.server
import json
import os
import posixpath
import re
import signal
import subprocess
import sys
import threading
import urllib.parse

REPO_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TEST_UPDATE_KEY = os.path.join(REPO_ROOT, "tools", "test-only-update-key.pem")


def update_signature(version, sha256, key=TEST_UPDATE_KEY):
    """The base64 signature a publisher's key gives a release: ECDSA P-256 with SHA-256 over
    "Fernwalk VERSION SHA256", by the same openssl command README.md gives publishers."""
    message = ("Fernwalk %s %s" % (version, sha256)).encode("utf-8")
    der = subprocess.run(["openssl", "dgst", "-sha256", "-sign", key], input=message,
                         stdout=subprocess.PIPE, check=True).stdout
    return base64.b64encode(der).decode("ascii")


def signed_version_file(body):
    """The version file as served: signed with the test key unless it says otherwise."""
    try:
        value = json.loads(body.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        return body
    if not isinstance(value, dict):
        return body
    if "signature" not in value:
        value["signature"] = update_signature(value.get("version", ""), value.get("sha256", ""))
    elif value["signature"] is None:
        del value["signature"]
    else:
        return body
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode("utf-8")
DEFAULT_PORT = 47800
REPORT_NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9._-]{0,63}\Z")
MAX_REPORT_BYTES = 8 * 1024 * 1024


class ReportStore:
    """What pages reported, by name: the last `keep` values in memory, and every value appended
    to NAME.jsonl in `folder` when one is given. Shared by every port of one devsite."""

    def __init__(self, keep=100, folder=None):
        self.keep = max(1, keep)
        self.folder = folder
        self.lock = threading.Lock()
        self.reports = {}

    def add(self, name, value):
        line = json.dumps(value, separators=(",", ":"), ensure_ascii=False)
        with self.lock:
            kept = self.reports.setdefault(name, collections.deque(maxlen=self.keep))
            kept.append(value)
            if self.folder is not None:
                os.makedirs(self.folder, exist_ok=True)
                with open(os.path.join(self.folder, name + ".jsonl"), "a", encoding="utf-8") as f:
                    f.write(line + "\n")
            return len(kept)

    def get(self, name):
        with self.lock:
            return list(self.reports.get(name, ()))

    def forget(self, name):
        with self.lock:
            self.reports.pop(name, None)


class SteerBoard:
    """The next address for each page that asks, by report name; each is handed out once."""

    def __init__(self):
        self.lock = threading.Lock()
        self.next = {}

    def put(self, name, address):
        with self.lock:
            self.next[name] = address

    def take(self, name):
        with self.lock:
            return self.next.pop(name, None)


class SiteHandler(http.server.SimpleHTTPRequestHandler):
    """Serves files from the site root, /download/ and /test/ from their own folders when they
    are set, and the report routes."""

    server_version = "FernwalkDevSite/1"
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".json": "application/json",
        ".html": "text/html; charset=utf-8",
        ".js": "text/javascript; charset=utf-8",
        "": "application/octet-stream",
    }

    def __init__(self, *args, site_root, download_root=None, extra_root=None, reports=None,
                 verbose=False, report_as=None, steer=None, record_requests_as=None, **kwargs):
        self.record_requests_as = record_requests_as
        self.report_as = report_as
        self.steer = steer
        self.site_root = site_root
        self.download_root = download_root
        self.extra_root = extra_root
        self.reports = reports
        self.verbose = verbose
        super().__init__(*args, directory=site_root, **kwargs)

    def parse_request(self):
        parsed = super().parse_request()
        if parsed and self.record_requests_as:
            self.reports.add(self.record_requests_as, {"method": self.command, "path": self.path})
        return parsed

    def translate_path(self, path):
        path = urllib.parse.urlsplit(path).path
        for prefix, root in (("/download", self.download_root), ("/test", self.extra_root)):
            if root is not None and (path == prefix or path.startswith(prefix + "/")):
                return self._inside(root, path[len(prefix):])
        return self._inside(self.site_root, path)

    # Reports. A path under /report/ is never a file.

    def _report_name(self, route="/report/"):
        """The NAME of a ROUTE+NAME request (/report/ or /steer/), "" when the path is not that
        route, None (after answering 400) when the name is not allowed."""
        path = urllib.parse.urlsplit(self.path).path
        store = self.reports if route == "/report/" else self.steer
        if not path.startswith(route) or store is None:
            return ""
        name = urllib.parse.unquote(path[len(route):])
        if not REPORT_NAME.match(name):
            self._send_json(400, {"ok": False, "error": "bad report name"})
            return None
        return name

    def _send_json(self, status, value):
        body = json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _read(self, serve_file):
        """GET and HEAD: a report route answers with the stored reports, anything else is a
        file of the site."""
        name = self._report_name()
        if name is None:
            return
        if name:
            self._send_json(200, self.reports.get(name))
            return
        name = self._report_name("/steer/")
        if name is None:
            return
        if name:
            address = self.steer.take(name)
            self._send_json(200, {"go": address} if address else {})
            return
        serve_file()

    def do_GET(self):
        self._read(self._serve_version_file if self._is_version_file() else super().do_GET)

    def _is_version_file(self):
        path = urllib.parse.urlsplit(self.path).path
        return path.startswith("/download/") and path.endswith("/version.json")

    def _serve_version_file(self):
        try:
            with open(self.translate_path(self.path), "rb") as file:
                body = signed_version_file(file.read())
        except OSError:
            self.send_error(404, "Not found")
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_HEAD(self):
        self._read(super().do_HEAD)

    def _report_route(self):
        """The NAME of a POST or DELETE to /report/NAME; None (the answer sent) for any other."""
        name = self._report_name()
        if name == "":
            self.send_error(404, "Not found")
        return name or None

    def do_POST(self):
        steer = self._report_name("/steer/")
        if steer is None:
            return
        name = steer or self._report_route()
        if name is None:
            return
        try:
            length = int(self.headers.get("Content-Length", ""))
        except ValueError:
            self.send_error(411, "Length required")
            return
        if length < 0 or length > MAX_REPORT_BYTES:
            self.send_error(413, "Report too large")
            return
        body = self.rfile.read(length)
        try:
            value = json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            self._send_json(400, {"ok": False, "error": "body is not JSON"})
            return
        if steer:
            address = value.get("go") if isinstance(value, dict) else None
            if not isinstance(address, str) or not address.startswith("/") or \
                    address.startswith("//"):
                self._send_json(400, {"ok": False, "error": "go must be a path of this site"})
                return
            self.steer.put(steer, address)
            self._send_json(200, {"ok": True})
            return
        try:
            stored = self.reports.add(name, value)
        except OSError as error:
            self._send_json(500, {"ok": False, "error": "cannot write the report file: %s"
                                  % error.strerror})
            return
        self._send_json(200, {"ok": True, "stored": stored})

    def do_DELETE(self):
        name = self._report_route()
        if name is None:
            return
        self.reports.forget(name)
        self._send_json(200, {"ok": True})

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
        if self.report_as:
            # Pages whose address the test cannot choose (the program's own start address)
            # report under this name: report.js reads the cookie when the query has no name.
            self.send_header("Set-Cookie", "fernreport=%s; Path=/; SameSite=Lax" % self.report_as)
        if self.steer is not None:
            self.send_header("Set-Cookie", "fernsteer=1; Path=/; SameSite=Lax")
        super().end_headers()

    def log_message(self, format, *args):
        if self.verbose:
            sys.stderr.write("devsite: %s %s\n" % (self.address_string(), format % args))


def make_server(host, port, site_root, download_root=None, verbose=False, handler=SiteHandler,
                extra_root=None, reports=None, report_as=None, steer=None,
                record_requests_as=None):
    if reports is None:
        reports = ReportStore()

    def build(*args, **kwargs):
        return handler(*args, site_root=site_root, download_root=download_root,
                       extra_root=extra_root, reports=reports, verbose=verbose,
                       report_as=report_as, steer=steer,
                       record_requests_as=record_requests_as, **kwargs)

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
    parser.add_argument("--extra", default=None,
                        help="folder served under /test/ (a test's own pages)")
    parser.add_argument("--reports", default=None,
                        help="folder where every report is also appended to NAME.jsonl")
    parser.add_argument("--keep", type=int, default=100,
                        help="reports kept in memory per name (100)")
    parser.add_argument("--foreign-port", type=int, default=None,
                        help="also serve everything on this port, as another origin (0 picks one)")
    parser.add_argument("--report-as", default=None, metavar="NAME",
                        help="pages opened without ?report= report under NAME (a cookie)")
    parser.add_argument("--steer", action="store_true",
                        help="let a test send reporting pages elsewhere (/steer/NAME)")
    parser.add_argument("--verbose", action="store_true", help="log every request to stderr")
    return parser.parse_args(argv)


def main(argv=None):
    options = parse_arguments(sys.argv[1:] if argv is None else argv)
    site_root = os.path.abspath(options.root)
    download_root = os.path.abspath(options.download) if options.download else None
    extra_root = os.path.abspath(options.extra) if options.extra else None
    for folder in (site_root, extra_root):
        if folder is not None and not os.path.isdir(folder):
            sys.stderr.write("devsite: no such folder: %s\n" % folder)
            return 2
    reports = ReportStore(options.keep,
                          os.path.abspath(options.reports) if options.reports else None)
    steer = SteerBoard() if options.steer else None
    servers = []
    for port, recorded in ((options.port, None), (options.foreign_port, "foreign-requests")):
        if port is None:
            continue
        try:
            servers.append(make_server(options.host, port, site_root, download_root,
                                       options.verbose, extra_root=extra_root, reports=reports,
                                       report_as=options.report_as, steer=steer,
                                       record_requests_as=recorded))
        except OSError as error:
            sys.stderr.write("devsite: cannot listen on %s:%d: %s\n"
                             % (options.host, port, error.strerror))
            for server in servers:
                server.server_close()
            return 2
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    server = servers[0]
    host, port = server.server_address[:2]
    print("devsite: serving http://%s:%d/ from %s" % (host, port, site_root), flush=True)
    for foreign in servers[1:]:
        threading.Thread(target=foreign.serve_forever, daemon=True).start()
        print("devsite: also serving http://%s:%d/ as another origin" % foreign.server_address[:2],
              flush=True)
    try:
        server.serve_forever()
    except (KeyboardInterrupt, SystemExit):
        pass
    finally:
        for each in servers:
            each.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
