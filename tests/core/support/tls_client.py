#!/usr/bin/python3
"""A TLS client on Python's ssl module, for the core's TLS tests.

Connects to 127.0.0.1, verifying the server's certificate and its IP address
against --cafile, reads one line, sends --send-bytes bytes (byte i is i % 251)
and ends as --end says: "notify" sends close_notify (unwrap) and waits for the
server's, "abrupt" closes the socket without one, "garbage" writes a record
the server cannot decrypt under the TLS layer and then closes. With --resume
it first opens a second connection that offers the first one's session and
reads a line on it, as an FTPS client does with its data connection. Prints
one JSON object per connection.
"""

import argparse
import json
import os
import socket
import ssl
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--cafile", required=True)
    parser.add_argument("--version", choices=["1.2", "1.3"])
    parser.add_argument("--send-bytes", type=int, default=0)
    parser.add_argument("--end", choices=["notify", "abrupt", "garbage"], default="notify")
    parser.add_argument("--resume", action="store_true")
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.load_verify_locations(args.cafile)
    if args.version:
        version = ssl.TLSVersion.TLSv1_2 if args.version == "1.2" else ssl.TLSVersion.TLSv1_3
        context.minimum_version = version
        context.maximum_version = version

    def connect(session=None):
        raw = socket.create_connection(("127.0.0.1", args.port), timeout=20)
        return context.wrap_socket(raw, server_hostname="127.0.0.1", session=session)

    def read_line(connection):
        line = b""
        while not line.endswith(b"\n"):
            chunk = connection.recv(1)
            if not chunk:
                break
            line += chunk
        return line.decode()

    def report(connection, line):
        print(json.dumps({"version": connection.version(), "cipher": connection.cipher()[0],
                          "resumed": connection.session_reused, "line": line}), flush=True)

    first = connect()
    report(first, read_line(first))
    if args.resume:
        second = connect(session=first.session)
        report(second, read_line(second))
        second.unwrap().close()

    pattern = bytes(i % 251 for i in range(251))
    left = args.send_bytes
    while left > 0:
        block = (pattern * (65536 // 251 + 1))[: min(left, 65536 // 251 * 251)]
        first.sendall(block)
        left -= len(block)

    if args.end == "notify":
        first.unwrap().close()
    elif args.end == "abrupt":
        first.close()
    else:
        # An application-data record of 16 zero bytes: its tag cannot verify.
        os.write(first.fileno(), b"\x17\x03\x03\x00\x20" + bytes(32))
        first.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
