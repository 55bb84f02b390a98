#!/usr/bin/python3
"""A pyftpdlib FTP server on 127.0.0.1 for the FTP control's tests, with faults.

usage: ftp_server.py --port N --dir DIR [--user U --password P] [--log FILE]
                     [--extra-name NAME ...] [--cut NAME:BYTES ...] [--no-size]
--extra-name adds a name to every NLST reply (e.g. "../evil").
--cut sends only BYTES bytes of NAME on its first RETR, then closes the data
connection and still answers 226 (a peer that lies about a finished transfer).
--no-size answers SIZE with 502 (a server that gives no size, so a cut transfer
cannot be told by its length).
--slow N sends file data at N bytes per second.
--silent accepts connections and never answers (a peer that hangs).
Every command line received is appended to --log. Prints "READY" once listening;
ends when its standard input closes.
"""
import argparse
import os
import socket
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def silent(port):
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(8)
    held = []
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    print("READY", flush=True)
    while True:
        held.append(listener.accept()[0])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--user")
    parser.add_argument("--password", default="")
    parser.add_argument("--log")
    parser.add_argument("--extra-name", action="append", default=[])
    parser.add_argument("--cut", action="append", default=[])
    parser.add_argument("--silent", action="store_true")
    parser.add_argument("--no-size", action="store_true")
    parser.add_argument("--slow", type=int, default=0)
    args = parser.parse_args()
    if args.silent:
        silent(args.port)
        return

    cuts = {}
    for item in args.cut:
        name, count = item.rsplit(":", 1)
        cuts[name] = int(count)
    log = open(args.log, "a", buffering=1) if args.log else None

    authorizer = DummyAuthorizer()
    if args.user:
        authorizer.add_user(args.user, args.password, args.dir, perm="elr")
    else:
        authorizer.add_anonymous(args.dir, perm="elr")

    class Handler(FTPHandler):
        def pre_process_command(self, line, cmd, arg):
            if log:
                log.write(line + "\n")
            return super().pre_process_command(line, cmd, arg)

        def ftp_NLST(self, path):
            try:
                names = sorted(self.run_as_current_user(self.fs.listdir, path))
            except OSError as err:
                self.respond("550 %s." % err)
                return
            data = "".join(n + "\r\n" for n in names + args.extra_name)
            self.push_dtp_data(data.encode("utf-8"), cmd="NLST")
            return path

        def ftp_SIZE(self, path):
            if args.no_size:
                self.respond("502 Command not implemented.")
                return
            return super().ftp_SIZE(path)

        def ftp_RETR(self, file):
            name = os.path.basename(file)
            if name in cuts:
                count = cuts.pop(name)
                with open(file, "rb") as f:
                    data = f.read(count)
                self.push_dtp_data(data, cmd="RETR")
                return file
            return super().ftp_RETR(file)

    if args.slow:
        class Slow(ThrottledDTPHandler):
            write_limit = args.slow
        Handler.dtp_handler = Slow
    Handler.authorizer = authorizer
    Handler.permit_foreign_addresses = False
    Handler.banner = "test server ready"
    server = FTPServer(("127.0.0.1", args.port), Handler)
    threading.Thread(target=lambda: (sys.stdin.read(), server.close_all(), os._exit(0)),
                     daemon=True).start()
    print("READY", flush=True)
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
