#!/usr/bin/env python3
"""A loopback HTTP server for the netcask-get tests.

Serves GET and HEAD for /doc.bin: a 20 MiB body (within the cache's size limit) with a fixed Last-Modified
time, and after each request appends "<method> <path> <bytes of body sent>"
to the log file, so a test can tell whether a client fetched the body or
stopped after the headers. Prints its port on stdout once listening.
"""
import http.server
import sys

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
        if self.path != "/doc.bin":
            self.send_error(404)
            self.record(0)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(BODY_SIZE))
        self.send_header("Last-Modified", LAST_MODIFIED)
        self.end_headers()
        sent = 0
        try:
            while body and sent < BODY_SIZE:
                n = min(len(CHUNK), BODY_SIZE - sent)
                self.wfile.write(CHUNK[:n])
                sent += n
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.record(sent)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
