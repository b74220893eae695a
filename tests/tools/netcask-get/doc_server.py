#!/usr/bin/env python3
"""A loopback HTTP server for the netcask-get tests.

Serves GET and HEAD for /doc.bin: a 20 MiB body (within the cache's size limit) with a fixed Last-Modified
time; /future.bin: a small body dated 2040; /bytes/N: N bytes; /endless: a
body without Content-Length that grows until the client stops reading
(1 GiB at most). After each request it appends "<method> <path> <bytes of
body sent>" to the log file, so a test can tell whether a client fetched the
body or stopped after the headers. Prints its port on stdout once listening.
"""
import http.server
import sys
import time

BODY_SIZE = 20 * 1024 * 1024
LAST_MODIFIED = "Tue, 15 Nov 1994 08:12:31 GMT"
CHUNK = b"0123456789abcdef" * 4096


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def record(self, sent):
        with open(sys.argv[1], "a") as log:
            log.write("%s %s %d\n" % (self.command, self.path, sent))

    def do_HEAD(self):
        self.send(False)

    def do_GET(self):
        self.send(True)

    def send(self, body):
        size, modified, paced = BODY_SIZE, LAST_MODIFIED, False
        if self.path == "/future.bin":
            size, modified = 1000, "Sun, 01 Jan 2040 00:00:00 GMT"
        elif self.path.startswith("/bytes/") and self.path[len("/bytes/"):].isdigit():
            size = int(self.path[len("/bytes/"):])
        elif self.path == "/endless":
            size, modified, paced = 1 << 30, None, True
        elif self.path != "/doc.bin":
            self.send_error(404)
            self.record(0)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if not paced:
            self.send_header("Content-Length", str(size))
        if modified:
            self.send_header("Last-Modified", modified)
        self.end_headers()
        sent = 0
        try:
            while body and sent < size:
                n = min(len(CHUNK), size - sent)
                self.wfile.write(CHUNK[:n])
                sent += n
                if paced:
                    time.sleep(0.001)
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.record(sent)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
