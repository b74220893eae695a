#!/usr/bin/env python3
"""The fault server: an HTTP server on loopback that misbehaves on demand,
for what real servers will not do. Paths:
  /stall            headers with Content-Length 100000, 10 bytes, then silence
  /stall-headers    accepts and sends nothing
  /cut              Content-Length 1000, 100 bytes, then the connection closes
  /bad-status       a status line that is not HTTP
  /status/NNN       an empty response with status NNN (any three digits)
  /long-length      Content-Length 10 but 20 bytes sent
  /lastmod/EPOCH    "hello" with that Last-Modified time
  /lastmod-bad      "hello" with an unreadable Last-Modified value
  /no-lastmod       "hello" without Last-Modified
  /zero-lastmod/EPOCH  an empty body with Content-Length 0 and that Last-Modified
  /no-length        "x" * 5000 without Content-Length, closed at the end
  /bytes/N          N bytes of a repeating pattern
  /bad-header-line  a header line without a colon
  /bad-length       Content-Length that is not a number
  /negative-length  Content-Length -5
  /huge-header      a header line of 300 KiB
  /redirect-local   302 to /no-lastmod on this server
  /redirect-file    302 to file:///etc/hostname (a client must not follow it)
Usage: faultd.py PORT [PIDFILE]"""
import email.utils
import os
import socket
import socketserver
import sys
import threading
import time

PATTERN = bytes(range(256)) * 256


def send(conn, status, headers, body=b""):
    head = "HTTP/1.1 %s\r\n" % status
    for k, v in headers:
        head += "%s: %s\r\n" % (k, v)
    conn.sendall(head.encode() + b"\r\n" + body)


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        conn = self.request
        conn.settimeout(30)
        data = b""
        try:
            while b"\r\n\r\n" not in data:
                chunk = conn.recv(4096)
                if not chunk:
                    return
                data += chunk
        except OSError:
            return
        line = data.split(b"\r\n", 1)[0].decode("latin-1")
        parts = line.split(" ")
        path = parts[1] if len(parts) > 1 else "/"
        method = parts[0]
        try:
            self.answer(conn, method, path)
        except OSError:
            pass

    def answer(self, conn, method, path):
        body_ok = method != "HEAD"
        if path == "/stall":
            send(conn, "200 OK", [("Content-Length", "100000")], b"0123456789")
            time.sleep(60)
        elif path == "/stall-headers":
            time.sleep(60)
        elif path == "/cut":
            send(conn, "200 OK", [("Content-Length", "1000")], b"c" * 100)
        elif path == "/bad-status":
            conn.sendall(b"GARBAGE 12 what\r\n\r\nxx")
        elif path.startswith("/status/"):
            code = path[len("/status/"):][:3]
            send(conn, "%s Status" % code, [("Content-Length", "0"), ("Connection", "close")])
        elif path == "/long-length":
            send(conn, "200 OK", [("Content-Length", "10"), ("Connection", "close")], b"x" * 20)
        elif path.startswith("/lastmod/"):
            t = int(path[len("/lastmod/"):])
            send(conn, "200 OK", [("Content-Length", "5"), ("Connection", "close"),
                                  ("Last-Modified", email.utils.formatdate(t, usegmt=True))],
                 b"hello" if body_ok else b"")
        elif path == "/lastmod-bad":
            send(conn, "200 OK", [("Content-Length", "5"), ("Connection", "close"),
                                  ("Last-Modified", "not a date at all")], b"hello" if body_ok else b"")
        elif path == "/no-lastmod":
            send(conn, "200 OK", [("Content-Length", "5"), ("Connection", "close")],
                 b"hello" if body_ok else b"")
        elif path.startswith("/zero-lastmod/"):
            t = int(path[len("/zero-lastmod/"):])
            send(conn, "200 OK", [("Content-Length", "0"), ("Connection", "close"),
                                  ("Last-Modified", email.utils.formatdate(t, usegmt=True))])
        elif path == "/no-length":
            send(conn, "200 OK", [("Connection", "close")], b"x" * 5000 if body_ok else b"")
        elif path.startswith("/bytes/"):
            n = int(path[len("/bytes/"):])
            send(conn, "200 OK", [("Content-Length", str(n)), ("Connection", "close")])
            if body_ok:
                while n > 0:
                    k = min(n, len(PATTERN))
                    conn.sendall(PATTERN[:k])
                    n -= k
        elif path == "/bad-header-line":
            conn.sendall(b"HTTP/1.1 200 OK\r\nNoColonHere\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello")
        elif path == "/bad-length":
            send(conn, "200 OK", [("Content-Length", "abc"), ("Connection", "close")], b"hello")
        elif path == "/negative-length":
            send(conn, "200 OK", [("Content-Length", "-5"), ("Connection", "close")], b"hello")
        elif path == "/huge-header":
            send(conn, "200 OK", [("X-Huge", "h" * 300 * 1024), ("Content-Length", "5"), ("Connection", "close")],
                 b"hello")
        elif path == "/redirect-local":
            send(conn, "302 Found", [("Location", "/no-lastmod"), ("Content-Length", "3"), ("Connection", "close")],
                 b"mov")
        elif path == "/redirect-file":
            send(conn, "302 Found", [("Location", "file:///etc/hostname"), ("Content-Length", "0"),
                                     ("Connection", "close")])
        else:
            send(conn, "404 Not Found", [("Content-Length", "0"), ("Connection", "close")])


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    port = int(sys.argv[1])
    server = Server(("127.0.0.1", port), Handler)
    if len(sys.argv) > 2:
        with open(sys.argv[2], "w") as f:
            f.write(str(os.getpid()))
    server.serve_forever()


if __name__ == "__main__":
    main()
