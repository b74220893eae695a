#!/usr/bin/env python3
"""The FTP server of the tests: pyftpdlib on 127.0.0.1 with a writable
anonymous login, passive ports 18100-18199, and a log of the passwords
anonymous clients sent (the tests check that the e-mail address arrives).
Usage: ftpd.py PORT ROOT PASSWORD_LOG"""
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


class RecordingAuthorizer(DummyAuthorizer):
    def __init__(self, log):
        super().__init__()
        self.log = log

    def validate_authentication(self, username, password, handler):
        if username == "anonymous":
            with open(self.log, "a") as f:
                f.write(password + "\n")
        return super().validate_authentication(username, password, handler)


def main():
    port, root, log = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    authorizer = RecordingAuthorizer(log)
    authorizer.add_anonymous(root, perm="elradfmwMT")
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.passive_ports = range(18100, 18200)
    server = FTPServer(("127.0.0.1", port), handler)
    server.serve_forever()


if __name__ == "__main__":
    main()
