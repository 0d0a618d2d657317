#!/usr/bin/env python3
"""A loopback HTTPS server for the tests of the update check and download.

It makes its own certificate authority and a certificate for 127.0.0.1 with
openssl when it starts (--untrusted: a self-signed certificate that the
authority did not sign), serves the files of FOLDER/files, and behaves per
path as FOLDER/routes.json says, read again at every request so a test can
change it between cases. Every request is appended to FOLDER/requests.jsonl
as one JSON object per line, written before the answer's body. When it
listens it writes "READY <port>" followed by a line break to --ready-fd.

routes.json maps a path (without the query) to an object; every key is
optional, and a list holds one value per request to that path (the first
request takes the first value, the last value repeats):

  status   an HTTP status, or a list; 3xx answers carry "location"
  location the Location header of a 3xx answer
  range    "honour" (default): a Range "bytes=N-" gets 206 with its
           Content-Range; "ignore": always 200 with the whole file;
           "wrong": 206 whose Content-Range and body start at 0
  drop     a number of body bytes after which the connection is closed while
           the declared length promises more; null sends the whole body
  length   "declared" (default), "none" (no Content-Length: the end of the
           body is the end of the connection) or a number to declare instead
           of the true length (nothing of the body is then sent)
  stall    true: read the request and never answer until the server ends
  body     the body as text, instead of the file of that name
  epoch    any value; a route with a new epoch counts its requests from 0
"""

import argparse
import http.server
import json
import os
import socket
import ssl
import subprocess
import sys
import threading

ROUTES = "routes.json"
LOG = "requests.jsonl"


def run_openssl(arguments, folder):
    subprocess.run(["openssl"] + arguments, cwd=folder, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(folder, untrusted):
    """ca.pem is what the client trusts; server.pem and server.key are ours."""
    os.makedirs(folder, exist_ok=True)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run_openssl(["req", "-x509"] + ec + [
        "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
        "-subj", "/CN=Loopback test authority",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign"], folder)
    if untrusted:
        run_openssl(["req", "-x509"] + ec + [
            "-keyout", "server.key", "-out", "server.pem", "-days", "2",
            "-subj", "/CN=127.0.0.1",
            "-addext", "subjectAltName=IP:127.0.0.1"], folder)
    else:
        with open(os.path.join(folder, "server.ext"), "w") as ext:
            ext.write("subjectAltName=IP:127.0.0.1\n"
                      "basicConstraints=CA:FALSE\n"
                      "keyUsage=critical,digitalSignature\n"
                      "extendedKeyUsage=serverAuth\n")
        run_openssl(["req"] + ec + [
            "-keyout", "server.key", "-out", "server.csr",
            "-subj", "/CN=127.0.0.1"], folder)
        run_openssl(["x509", "-req", "-in", "server.csr", "-CA", "ca.pem",
                     "-CAkey", "ca.key", "-CAcreateserial", "-out", "server.pem",
                     "-days", "2", "-extfile", "server.ext"], folder)
    os.chmod(os.path.join(folder, "ca.pem"), 0o644)


def pick(value, index):
    """One value of a per-request list; plain values hold for every request."""
    if isinstance(value, list):
        if not value:
            return None
        return value[min(index, len(value) - 1)]
    return value


def parse_range(header):
    """The start of "bytes=N-", or None for anything else."""
    if not header or not header.startswith("bytes="):
        return None
    wanted = header[len("bytes="):]
    if not wanted.endswith("-") or not wanted[:-1].isdigit():
        return None
    return int(wanted[:-1])


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, folder, context):
        super().__init__(("127.0.0.1", 0), Handler)
        self.folder = folder
        self.context = context
        self.lock = threading.Lock()
        self.counts = {}
        self.sequence = 0
        self.ending = threading.Event()

    def get_request(self):
        connection, address = super().get_request()
        # The handshake runs in the handler's thread, so a client that never
        # finishes it holds up nobody.
        return self.context.wrap_socket(connection, server_side=True,
                                        do_handshake_on_connect=False), address

    def routes(self):
        try:
            with open(os.path.join(self.folder, ROUTES)) as file:
                loaded = json.load(file)
            return loaded if isinstance(loaded, dict) else {}
        except (OSError, ValueError):
            return {}

    def count(self, path):
        with self.lock:
            index = self.counts.get(path, 0)
            self.counts[path] = index + 1
            self.sequence += 1
            return index, self.sequence

    def log(self, entry):
        with self.lock:
            with open(os.path.join(self.folder, LOG), "a") as file:
                file.write(json.dumps(entry) + "\n")
                file.flush()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def handle(self):
        try:
            self.request.do_handshake()
        except (ssl.SSLError, OSError):
            return  # a client that refused our certificate, or went away
        try:
            super().handle()
        except (ssl.SSLError, ConnectionError):
            pass  # the client ended the connection mid-answer

    def log_message(self, format, *args):  # the request log is ours
        pass

    def do_GET(self):
        server = self.server
        path, _, query = self.path.partition("?")
        route = server.routes().get(path, {})
        if not isinstance(route, dict):
            route = {}
        index, sequence = server.count((path, json.dumps(route.get("epoch"))))
        status = pick(route.get("status"), index)
        range_header = self.headers.get("Range")
        entry = {"n": sequence, "path": path, "query": query, "range": range_header,
                 "userAgent": self.headers.get("User-Agent"), "index": index}

        if pick(route.get("stall"), index):
            entry["status"] = 0
            server.log(entry)
            server.ending.wait()
            self.close_connection = True
            return

        if "body" in route:
            body = str(route["body"]).encode()
        else:
            name = os.path.basename(path)
            try:
                with open(os.path.join(server.folder, "files", name), "rb") as file:
                    body = file.read()
            except OSError:
                body = None
                if status is None:
                    status = 404

        if status is not None and not (200 <= status <= 299):
            self.send_plain(entry, status, route)
            return

        body = body or b""
        headers = []
        mode = pick(route.get("range"), index) or "honour"
        start = parse_range(range_header)
        code = status or 200
        if start is not None and mode != "ignore" and code == 200:
            if mode == "wrong":
                start = 0
            if start >= len(body) and mode != "wrong":
                self.send_plain(entry, 416, route)
                return
            headers.append(("Content-Range", "bytes %d-%d/%d" % (start, len(body) - 1, len(body))))
            body = body[start:]
            code = 206

        length = pick(route.get("length"), index) or "declared"
        drop = pick(route.get("drop"), index)
        entry["status"] = code
        server.log(entry)
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        if length == "none":
            self.close_connection = True
            self.send_header("Connection", "close")
        elif isinstance(length, int):
            self.send_header("Content-Length", str(length))
            self.end_headers()
            self.close_connection = True
            return
        else:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if drop is not None:
            self.wfile.write(body[:int(drop)])
            self.wfile.flush()
            self.close_connection = True
            self.drop()
            return
        self.wfile.write(body)

    def send_plain(self, entry, status, route):
        entry["status"] = status
        self.server.log(entry)
        body = ("status %d\n" % status).encode()
        self.send_response(status)
        if 300 <= status <= 399 and route.get("location"):
            self.send_header("Location", route["location"])
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def drop(self):
        """Ends the connection without TLS's closing message, as a broken line does."""
        try:
            self.request.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--ready-fd", type=int, required=True)
    parser.add_argument("--untrusted", action="store_true")
    options = parser.parse_args()

    tls = os.path.join(options.folder, "tls")
    make_certificates(tls, options.untrusted)
    os.makedirs(os.path.join(options.folder, "files"), exist_ok=True)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(tls, "server.pem"), os.path.join(tls, "server.key"))

    server = Server(options.folder, context)
    with os.fdopen(options.ready_fd, "w") as ready:
        ready.write("READY %d\n" % server.server_address[1])
    try:
        server.serve_forever()
    finally:
        server.ending.set()


if __name__ == "__main__":
    sys.exit(main())
