#!/usr/bin/env python3
"""An SMTP sink on loopback for the mail modules' tests: accepts every
message and stores it as DIR/<sequence>.eml, headed by the envelope
("X-Envelope-From:", "X-Envelope-To:").
Usage: smtpsink.py PORT DIR"""
import os
import sys
import warnings

warnings.filterwarnings("ignore", category=DeprecationWarning)
import asyncore  # noqa: E402
import smtpd  # noqa: E402


class Sink(smtpd.SMTPServer):
    def __init__(self, port, directory):
        super().__init__(("127.0.0.1", port), None, decode_data=False)
        self.directory = directory
        self.count = 0

    def process_message(self, peer, mailfrom, rcpttos, data, **kwargs):
        self.count += 1
        name = os.path.join(self.directory, "%d-%d.eml" % (os.getpid(), self.count))
        with open(name + ".tmp", "wb") as f:
            f.write(("X-Envelope-From: %s\r\nX-Envelope-To: %s\r\n" % (mailfrom, ",".join(rcpttos))).encode())
            f.write(data)
        os.rename(name + ".tmp", name)
        return None


def main():
    port = int(sys.argv[1])
    directory = sys.argv[2]
    os.makedirs(directory, exist_ok=True)
    Sink(port, directory)
    asyncore.loop()


if __name__ == "__main__":
    main()
