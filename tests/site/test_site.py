#!/usr/bin/env python3
"""Local stand-in for the reservation site, for tests and demos.

Serves the booking host and the landing host on loopback addresses, and
optionally a small forward HTTP proxy, from one process. Every request that a
server receives is logged as it came off the wire: the request line, every
header line in order and as written, and the body. Paths under /__test/ are
control routes and are never logged:

  GET /__test/log     the log, as records "=== <server> <length>\\r\\n"
                      followed by <length> raw request bytes and "\\r\\n"
  GET /__test/reset   empties the log (and sets the captcha answer back to png)
  GET /__test/captcha?mode=M   how the captcha endpoint answers from now on:
                      png (the image), 404 (an HTML error page), hangup
                      (closes the connection without an answer), hold
                      (keeps the request unanswered until the mode changes,
                      at most 30 s, then answers as the new mode says)
  GET /__test/captcha-png?item=N   the image the endpoint serves for item N

Test routes (on both hosts), configured by their query:

  /t/echo[/...]                 200, the raw request as the body
  /t/redirect?to=PATH           302 to PATH (default /t/echo), sets redir=1
  /t/status?code=N              status N with a small HTML body
  /t/header[/...]?h=LINE&h=...  200 with each LINE added as a raw header line
  /t/cookies?n=N                N Set-Cookie lines in mixed letter case
  /t/big?mib=N                  N MiB streamed (pattern: see pattern_chunk)
  /t/cut?total=N&send=M         announces N bytes, sends M, then hangs up
  /t/slow?ms=T&parts=K          K body parts with T ms between them
  anything else                 404 with an HTML body

Standard library only. Every address it serves or forwards to is loopback.
"""

import argparse
import ipaddress
import os
import socket
import socketserver
import struct
import sys
import threading
import time
import zlib
from urllib.parse import parse_qs, urlsplit

BOOKING_PAGE = "/productv2/book/a/7"
BOOKING_FRAME = "/productv2/book/frame/7"
LANDING_PAGE = "/webfile/zt/open/cn/index.html"
CAPTCHA_PREFIX = "/productv2/codeverify/operate/authcode/a/"
CONTROL_PREFIX = "/__test/"
CHUNK = 65536
MAX_HEADER_BYTES = 256 * 1024
MAX_BODY_BYTES = 256 * 1024 * 1024


class RequestLog:
    def __init__(self):
        self._lock = threading.Lock()
        self._records = []

    def add(self, server, raw):
        with self._lock:
            self._records.append((server, raw))

    def reset(self):
        with self._lock:
            self._records.clear()

    def dump(self):
        with self._lock:
            records = list(self._records)
        out = bytearray()
        for server, raw in records:
            out += b"=== %s %d\r\n" % (server.encode(), len(raw))
            out += raw + b"\r\n"
        return bytes(out)


LOG = RequestLog()
# How the captcha endpoint answers; set through /__test/captcha.
CAPTCHA_MODE = ["png"]


def pattern_base():
    return bytes(((m * 31 + m // 251) & 0xFF) for m in range(CHUNK))


PATTERN_BASE = pattern_base()


def pattern_chunk(k):
    """Chunk k of a big body: the base block rotated left by k % CHUNK bytes,
    so a lost, repeated or reordered chunk shows."""
    r = k % CHUNK
    return PATTERN_BASE[r:] + PATTERN_BASE[:r]


def make_png(item):
    """A small real PNG (40 x 16, RGB) whose stripes depend on the item."""
    width, height = 40, 16
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            on = ((x + y + item) // 4) % 2 == 0
            rows += bytes((item * 37 & 0xFF, 200, 40)) if on else b"\xff\xff\xff"

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows))) + chunk(b"IEND", b"")


class Request:
    def __init__(self, line, headers, body):
        self.line = line            # bytes, without CRLF
        self.headers = headers      # list of raw header lines (bytes)
        self.body = body
        parts = line.split(b" ")
        self.method = parts[0].decode("latin-1") if parts else ""
        self.target = parts[1].decode("latin-1") if len(parts) > 1 else "/"
        self.version = parts[2].decode("latin-1") if len(parts) > 2 else "HTTP/1.0"

    def raw(self):
        return self.line + b"\r\n" + b"".join(h + b"\r\n" for h in self.headers) + b"\r\n" + self.body

    def header(self, name):
        for h in self.headers:
            key, _, value = h.partition(b":")
            if key.strip().lower() == name.lower().encode():
                return value.strip().decode("latin-1")
        return None

    def wants_close(self):
        conn = (self.header("Connection") or self.header("Proxy-Connection") or "").lower()
        return conn == "close" or (self.version == "HTTP/1.0" and conn != "keep-alive")


class BadRequest(Exception):
    pass


def read_line(rfile):
    line = rfile.readline(MAX_HEADER_BYTES)
    if not line:
        return None
    if not line.endswith(b"\n"):
        raise BadRequest("line too long or cut")
    return line[:-2] if line.endswith(b"\r\n") else line[:-1]


def read_request(rfile):
    line = read_line(rfile)
    while line == b"":          # tolerate stray blank lines between requests
        line = read_line(rfile)
    if line is None:
        return None
    headers = []
    total = 0
    while True:
        h = read_line(rfile)
        if h is None:
            raise BadRequest("headers cut")
        if h == b"":
            break
        total += len(h)
        if total > MAX_HEADER_BYTES:
            raise BadRequest("headers too long")
        headers.append(h)
    req = Request(line, headers, b"")
    length = req.header("Content-Length")
    if length is not None:
        n = int(length)
        if n < 0 or n > MAX_BODY_BYTES:
            raise BadRequest("bad length")
        req.body = rfile.read(n)
    elif (req.header("Transfer-Encoding") or "").lower() == "chunked":
        body = bytearray()
        while True:
            size = int((read_line(rfile) or b"0").split(b";")[0], 16)
            if size == 0:
                while read_line(rfile):
                    pass
                break
            body += rfile.read(size)
            read_line(rfile)
            if len(body) > MAX_BODY_BYTES:
                raise BadRequest("body too long")
        req.body = bytes(body)
    return req


REASONS = {200: "OK", 302: "Found", 403: "Forbidden", 404: "Not Found", 500: "Internal Server Error",
           502: "Bad Gateway"}


def next_request(rfile):
    """The next request on a connection, or None when it ends or is garbled."""
    try:
        return read_request(rfile)
    except (BadRequest, ValueError, OSError):
        return None


def head_bytes(status, lines):
    out = b"HTTP/1.1 %d %s\r\n" % (status, REASONS.get(status, "Status").encode())
    for line in lines:
        out += (line.encode("latin-1") if isinstance(line, str) else line) + b"\r\n"
    return out + b"\r\n"


def html(title, inner):
    return ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%s</title></head>\n"
            "<body>%s</body></html>\n" % (title, inner)).encode()


class SiteHandler(socketserver.StreamRequestHandler):
    """One connection: requests in turn until the client or a route closes it."""

    timeout = 60

    def handle(self):
        while True:
            req = next_request(self.rfile)
            if req is None:
                return
            if not req.target.startswith(CONTROL_PREFIX):
                LOG.add(self.server.label, req.raw())
            try:
                keep = self.respond(req)
            except OSError:
                return
            if not keep or req.wants_close():
                return

    # -- helpers --------------------------------------------------------
    def send(self, req, status, body=b"", lines=(), content_type="text/html"):
        lines = list(lines)
        if content_type:
            lines.insert(0, "Content-Type: " + content_type)
        lines.append("Content-Length: %d" % len(body))
        lines.append("Connection: " + ("close" if req.wants_close() else "keep-alive"))
        self.connection.sendall(head_bytes(status, lines) + body)
        return True

    def host_url(self, label):
        return "http://" + self.server.hosts[label]

    # -- routes ---------------------------------------------------------
    def respond(self, req):
        url = urlsplit(req.target)
        path, query = url.path, parse_qs(url.query, keep_blank_values=True)
        label = self.server.label

        if path == CONTROL_PREFIX + "log":
            return self.send(req, 200, LOG.dump(), content_type="application/octet-stream")
        if path == CONTROL_PREFIX + "reset":
            LOG.reset()
            CAPTCHA_MODE[0] = "png"
            return self.send(req, 200, b"reset", content_type="text/plain")
        if path == CONTROL_PREFIX + "captcha":
            CAPTCHA_MODE[0] = query.get("mode", ["png"])[0]
            return self.send(req, 200, CAPTCHA_MODE[0].encode(), content_type="text/plain")
        if path == CONTROL_PREFIX + "captcha-png":
            item = int(query.get("item", ["0"])[0])
            return self.send(req, 200, make_png(item & 0xFF), content_type="image/png")

        if label == "booking" and path == BOOKING_PAGE:
            expires = time.strftime("%a, %d %b %Y %H:%M:%S GMT", time.gmtime(time.time() + 365 * 86400))
            body = html("Booking", (
                "<h1>Booking</h1>\n<iframe src=\"%s\" width=\"300\" height=\"80\"></iframe>\n"
                "<p><a id=\"open\" href=\"%s%s\" target=\"_blank\">Open the landing page</a></p>"
            ) % (BOOKING_FRAME, self.host_url("landing"), LANDING_PAGE))
            return self.send(req, 200, body, ["Set-Cookie: tavrel_visit=%d; expires=%s; path=/"
                                              % (int(time.time()), expires)])
        if label == "booking" and path == BOOKING_FRAME:
            return self.send(req, 200, html("Frame", "<p>Frame</p>"))
        if label == "landing" and path == LANDING_PAGE:
            return self.send(req, 200, html("Landing", "<h1>Landing</h1>"))
        if label == "booking" and path.startswith(CAPTCHA_PREFIX):
            rest = path[len(CAPTCHA_PREFIX):].split("/")
            if len(rest) == 2 and rest[0].lstrip("-").isdigit():
                item = int(rest[0])
                held_until = time.monotonic() + 30
                while CAPTCHA_MODE[0] == "hold" and time.monotonic() < held_until:
                    time.sleep(0.05)
                if CAPTCHA_MODE[0] == "404":
                    return self.send(req, 404, html("Not Found", "<h1>No captcha</h1><p>item %d</p>" % item))
                if CAPTCHA_MODE[0] in ("hangup", "hold"):
                    self.connection.shutdown(socket.SHUT_RDWR)
                    return False
                return self.send(req, 200, make_png(item & 0xFF), [
                    "Set-Cookie: captcha_item=%d; path=/" % item,
                    "Set-Cookie: captcha_stamp=%s; path=/; HttpOnly" % rest[1],
                ], content_type="image/png")

        if path == "/t/echo" or path.startswith("/t/echo/"):
            return self.send(req, 200, req.raw(), content_type="text/plain")
        if path == "/t/redirect":
            to = query.get("to", ["/t/echo"])[0]
            return self.send(req, 302, b"redirect body", ["Location: " + to, "Set-Cookie: redir=1; path=/"],
                             content_type="text/plain")
        if path == "/t/status":
            code = int(query.get("code", ["500"])[0])
            return self.send(req, code, html("Status %d" % code, "<p>status %d</p>" % code))
        if path == "/t/header" or path.startswith("/t/header/"):
            return self.send(req, 200, b"headers", query.get("h", []), content_type="text/plain")
        if path == "/t/cookies":
            spellings = ["Set-Cookie", "set-cookie", "SET-COOKIE", "sEt-CoOkIe"]
            n = int(query.get("n", ["80"])[0])
            lines = ["%s: c%03d=%s; path=/" % (spellings[i % 4], i, "v%03d" % i * 10) for i in range(n)]
            return self.send(req, 200, b"cookies", lines, content_type="text/plain")
        if path == "/t/big":
            size = int(float(query.get("mib", ["1"])[0]) * 1024 * 1024)
            lines = ["Content-Type: application/octet-stream", "Content-Length: %d" % size,
                     "Connection: " + ("close" if req.wants_close() else "keep-alive")]
            self.connection.sendall(head_bytes(200, lines))
            k, sent = 0, 0
            while sent < size:
                block = pattern_chunk(k)[: size - sent]
                self.connection.sendall(block)
                sent += len(block)
                k += 1
            return True
        if path == "/t/cut":
            total = int(query.get("total", ["100000"])[0])
            send = min(int(query.get("send", ["5000"])[0]), total)
            self.connection.sendall(head_bytes(200, ["Content-Type: application/octet-stream",
                                                     "Content-Length: %d" % total]))
            self.connection.sendall(b"x" * send)
            self.connection.shutdown(socket.SHUT_RDWR)
            return False
        if path == "/t/slow":
            ms = min(int(query.get("ms", ["200"])[0]), 5000)
            parts = min(int(query.get("parts", ["5"])[0]), 50)
            piece = b"slow\n"
            self.connection.sendall(head_bytes(200, ["Content-Type: text/plain",
                                                     "Content-Length: %d" % (len(piece) * parts)]))
            for _ in range(parts):
                time.sleep(ms / 1000.0)
                self.connection.sendall(piece)
            return True

        return self.send(req, 404, html("Not Found", "<h1>Not Found</h1><p>%s</p>" % path.replace("<", "")))


def is_loopback(host):
    if host == "localhost":
        return True
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return False


class ProxyHandler(socketserver.StreamRequestHandler):
    """A forward proxy for plain HTTP to loopback hosts: one request per
    client connection, forwarded with "Connection: close", the answer relayed
    as it comes. CONNECT is logged and refused."""

    timeout = 60

    def handle(self):
        req = next_request(self.rfile)
        if req is None:
            return
        LOG.add("proxy", req.raw())
        if req.method == "CONNECT":
            self.connection.sendall(head_bytes(502, ["Content-Length: 0", "Connection: close"]))
            return
        url = urlsplit(req.target)
        if url.scheme != "http" or not url.hostname or not is_loopback(url.hostname):
            self.connection.sendall(head_bytes(403, ["Content-Length: 0", "Connection: close"]))
            return
        path = (url.path or "/") + ("?" + url.query if url.query else "")
        skip = (b"connection", b"proxy-connection", b"keep-alive")
        lines = [h for h in req.headers if h.partition(b":")[0].strip().lower() not in skip]
        upstream = b"%s %s %s\r\n" % (req.method.encode(), path.encode("latin-1"), req.version.encode())
        upstream += b"".join(h + b"\r\n" for h in lines) + b"Connection: close\r\n\r\n" + req.body
        try:
            with socket.create_connection((url.hostname, url.port or 80), timeout=30) as up:
                up.sendall(upstream)
                while True:
                    data = up.recv(CHUNK)
                    if not data:
                        break
                    self.connection.sendall(data)
        except OSError:
            pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def address(text, default_port):
    host, _, port = text.partition(":")
    if not is_loopback(host):
        raise SystemExit("test_site: %s is not a loopback address" % host)
    return host, int(port) if port else default_port


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--booking", default="127.0.0.2", help="booking host[:port] (default 127.0.0.2:80)")
    ap.add_argument("--landing", default="127.0.0.3", help="landing host[:port] (default 127.0.0.3:80)")
    ap.add_argument("--proxy", default="", help="host:port of the forward proxy (none when empty)")
    ap.add_argument("--ready-file", default="", help="written once every listener is bound")
    args = ap.parse_args()

    hosts = {"booking": args.booking, "landing": args.landing}
    servers = []
    for label in ("booking", "landing"):
        srv = Server(address(hosts[label], 80), SiteHandler)
        srv.label, srv.hosts = label, hosts
        servers.append(srv)
    if args.proxy:
        servers.append(Server(address(args.proxy, 8080), ProxyHandler))
    for srv in servers:
        threading.Thread(target=srv.serve_forever, daemon=True).start()
    if args.ready_file:
        with open(args.ready_file + ".tmp", "w") as f:
            f.write("%d\n" % os.getpid())
        os.replace(args.ready_file + ".tmp", args.ready_file)
    print("test_site: serving booking %s, landing %s%s" % (
        args.booking, args.landing, ", proxy " + args.proxy if args.proxy else ""), flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
