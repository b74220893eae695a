#!/usr/bin/env python3
"""A minimal inetd for the test servers that speak over stdin/stdout
(gophernicus, efingerd): listens on 127.0.0.1:PORT and runs the command
for each connection with the socket as its standard input and output.
Usage: inetd.py PORT PIDFILE COMMAND [ARGS...]"""
import os
import signal
import socket
import sys


def main():
    port = int(sys.argv[1])
    pidfile = sys.argv[2]
    command = sys.argv[3:]
    signal.signal(signal.SIGCHLD, signal.SIG_IGN)   # children are reaped by the kernel
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port))
    s.listen(16)
    with open(pidfile, "w") as f:
        f.write(str(os.getpid()))
    while True:
        conn, _ = s.accept()
        if os.fork() == 0:
            s.close()
            os.dup2(conn.fileno(), 0)
            os.dup2(conn.fileno(), 1)
            devnull = os.open(os.devnull, os.O_WRONLY)
            os.dup2(devnull, 2)
            if os.getuid() == 0:
                # Gophernicus refuses to run as root; every child runs as nobody.
                os.setgroups([])
                os.setgid(65534)
                os.setuid(65534)
            os.execvp(command[0], command)
        conn.close()


if __name__ == "__main__":
    main()
