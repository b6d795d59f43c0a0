#!/usr/bin/python3
"""One upload as a camera sends it, for bench/ftps: passive (EPSV), binary, one file, with TLS (AUTH TLS,
PBSZ 0, PROT P, the server's certificate checked against a root certificate and the address) or without.

    ftps_client.py [--host ADDRESS] --port PORT --user USER --password PASSWORD [--cafile ROOT.pem] FILE

The file is read a MiB at a time. With TLS, each MiB is sealed into records in memory and the records go
out in one send, as a camera's network stack gathers what it sends; curl makes a system call for each
16 KiB record, which on loopback costs about as much as the encryption itself. The data connection ends
with close_notify. Exits 0 once the server has answered 226, and 1 with the reply otherwise.
"""

import argparse
import ctypes
import os
import socket
import ssl
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from ftp_control import Control  # noqa: E402

STEP = 1 << 20


def keepFreedMemory():
    """Blocks of a MiB from the heap, kept there once freed. By default glibc maps each such block afresh
    and unmaps it when freed, and the page faults of three new MiB for every MiB sent cost this client,
    in a virtual machine, several times what the encryption costs (7 s of CPU per GiB against 0.6 s)."""
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    trimThreshold, mmapThreshold = -1, -3  # M_TRIM_THRESHOLD, M_MMAP_THRESHOLD from <malloc.h>
    if libc.mallopt(mmapThreshold, 64 << 20) != 1 or libc.mallopt(trimThreshold, 256 << 20) != 1:
        sys.exit("mallopt failed")


def handshake(sock, tls, incoming, outgoing):
    """The client's side of the handshake over `sock`, through the memory BIOs of `tls`."""
    while True:
        try:
            tls.do_handshake()
            break
        except ssl.SSLWantReadError:
            pass
        if pending := outgoing.read():
            sock.sendall(pending)
        received = sock.recv(65536)
        if not received:
            raise ConnectionError("the server closed the data connection during the handshake")
        incoming.write(received)
    if pending := outgoing.read():
        sock.sendall(pending)


def send(data, source, context, host):
    with open(source, "rb") as file:
        if context is None:
            while chunk := file.read(STEP):
                data.sendall(chunk)
            return
        incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
        tls = context.wrap_bio(incoming, outgoing, server_hostname=host)
        handshake(data, tls, incoming, outgoing)
        while chunk := file.read(STEP):
            tls.write(chunk)
            data.sendall(outgoing.read())
        try:
            tls.unwrap()  # close_notify; the server's own is not waited for
        except ssl.SSLWantReadError:
            pass
        data.sendall(outgoing.read())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--cafile")
    parser.add_argument("file")
    args = parser.parse_args()

    keepFreedMemory()
    context = ssl.create_default_context(cafile=args.cafile) if args.cafile else None
    sock = socket.create_connection((args.host, args.port), timeout=600)
    control = Control(sock)
    try:
        control.reply()
        if context is not None:
            control.command("AUTH TLS", "234")
            control.sock = context.wrap_socket(sock, server_hostname=args.host)
            control.command("PBSZ 0", "200")
            control.command("PROT P", "200")
        control.command(f"USER {args.user}", "331")
        control.command(f"PASS {args.password}", "230")
        control.command("TYPE I", "200")
        data = socket.create_connection((args.host, control.passive()))
        with data:
            control.command("STOR " + os.path.basename(args.file), "150")
            send(data, args.file, context, args.host)
        reply = control.reply()
        if not reply.startswith("226"):
            sys.exit(f"STOR: {reply}")
        control.command("QUIT")
    finally:
        control.close()


if __name__ == "__main__":
    main()
