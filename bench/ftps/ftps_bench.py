#!/usr/bin/python3
"""Encrypted uploads beside plain ones: one 1 GiB upload to ftpserve on loopback, plain FTP against FTPS
(AUTH TLS, PROT P, the certificate of ftpserve's own authority checked by the client), by two clients:

- curl, which makes a system call for each 16 KiB TLS record it sends;
- bench/ftps/ftps_client.py, which seals a MiB of records at a time and sends them together, as a
  camera's network stack gathers what it sends.

    make bench-ftps
    /usr/bin/python3 bench/ftps/ftps_bench.py --ftpserve build/release/tools/ftpserve/ftpserve \
        [--parent /var/tmp] [--rounds 3] [--size-mib 1024] [--clients curl,camera] [--rate 1gbit]

For each client, plain and encrypted runs alternate, after one warm-up pair; each run's folder is on the
real disk and emptied first, and the received file is compared with its input. Every run ends with the
226, which ftpserve sends once the file and its folder entry are flushed, so both sides include the
disk's time. Per client it prints the median MB/s (10^6 bytes per second) of each, their ratio (the goal
is at least 0.9), and the CPU time (user + system) per GiB of ftpserve and of the client. On loopback
the client encrypts on the same processors as the server decrypts, which a camera does not. With --rate
the client runs behind a camera's link instead: bench/link's two network namespaces joined by a veth
pair, the camera's side shaped to that rate (tc syntax), ftpserve bound to the servers' end.
"""

import argparse
import contextlib
import json
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "throughput"))
from throughput_bench import GIB, MB, MIB, cpuSeconds, jpegHeader, makeInput, sameContent  # noqa: E402

PORT = 40221
PASSIVE = "40240-40279"
USER, PASSWORD = "camera", "bench password"


def log(text):
    print(text, file=sys.stderr, flush=True)


class Place:
    """Where the server and the client run: both on loopback, or each in a network namespace of its own,
    joined by a veth pair whose camera side is shaped to a camera's link rate (bench/link's link)."""

    def __init__(self, rate=None, cleanup=None):
        self.rate = rate
        if rate is None:
            self.interface, self.host, self.serverLauncher, self.clientLauncher = "lo", "127.0.0.1", [], []
            return
        sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "link"))
        import link_bench
        link = link_bench.Link(f"ftps{os.getpid()}", cleanup)
        link.shape(rate)
        self.interface, self.host = link.interface, link_bench.SERVER
        self.serverLauncher, self.clientLauncher = link.servers.command(), link.camera.command()


class Server:
    def __init__(self, ftpserve, folder, tls, place):
        options = ["--tls", "required", "--tls-folder", str(tls)] if tls else []
        self.process = subprocess.Popen(
            [*place.serverLauncher, ftpserve, "--interface", place.interface, "--port", str(PORT), "--folder", str(folder), "--user", USER,
             "--password", PASSWORD, "--passive-ports", PASSIVE, "--minimum-free-space", "0", *options],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.log = []
        threading.Thread(target=lambda: self.log.extend(self.process.stderr), daemon=True).start()
        first = json.loads(self.process.stdout.readline())
        if first.get("event") != "listening":
            sys.exit(f"ftpserve did not start: {first}")

    def stop(self):
        self.process.stdin.write("stop\n")
        self.process.stdin.flush()
        self.process.wait(30)


def clientCommand(client, source, tls, root, place):
    if client == "curl":
        command = ["curl", "-sS", "--max-time", "600", "--user", f"{USER}:{PASSWORD}", "-T", str(source),
                   f"ftp://{place.host}:{PORT}/"]
        if tls:
            command[1:1] = ["--ssl-reqd", "--cacert", str(root)]
    else:
        command = [sys.executable, str(Path(__file__).resolve().parent / "ftps_client.py"), "--host", place.host,
                   "--port", str(PORT), "--user", USER, "--password", PASSWORD, str(source)]
        if tls:
            command[2:2] = ["--cafile", str(root)]
    return [*place.clientLauncher, *command]


def childrenCpuSeconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def upload(ftpserve, parent, client, source, tls, root, place):
    """Seconds, ftpserve's CPU seconds, the client's CPU seconds, and what ftpserve said of TLS."""
    folder = Path(tempfile.mkdtemp(prefix="ftps-bench-", dir=parent))
    server = Server(ftpserve, folder, tls, place)
    try:
        command = clientCommand(client, source, tls, root, place)
        cpuBefore = cpuSeconds(server.process.pid)
        clientBefore = childrenCpuSeconds()
        started = time.monotonic()
        subprocess.run(command, check=True)
        seconds = time.monotonic() - started
        clientCpu = childrenCpuSeconds() - clientBefore
        cpu = cpuSeconds(server.process.pid) - cpuBefore
        received = folder / source.name
        if not sameContent(received, source):
            sys.exit("the received file differs from its input")
        details = [line.strip() for line in server.log if "TLS on the data connection" in line]
    finally:
        server.stop()
        for entry in folder.iterdir():
            entry.unlink()
        folder.rmdir()
    return seconds, cpu, clientCpu, details


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ftpserve", required=True)
    parser.add_argument("--parent", default="/var/tmp")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--size-mib", type=int, default=1024)
    parser.add_argument("--clients", default="curl,camera", help="curl, camera or both, comma-separated")
    parser.add_argument("--rate", help="a camera's link instead of loopback, e.g. 1gbit (tc syntax)")
    args = parser.parse_args()

    work = Path(tempfile.mkdtemp(prefix="ftps-bench-input-", dir=args.parent))
    cleanup = contextlib.ExitStack()
    try:
        place = Place(args.rate, cleanup)
        where = f"over a {args.rate} link" if args.rate else "on loopback"
        size = args.size_mib * MIB
        source = makeInput(work / "BENCH.JPG", size, jpegHeader())
        tls = work / "authority"
        # Makes the authority and reads its root certificate (without the key) for curl.
        Server(args.ftpserve, work, tls, place).stop()
        text = (tls / "ftps-root.pem").read_text()
        root = work / "root.crt"
        root.write_text(text[text.index("-----BEGIN CERTIFICATE-----"):])
        for client in args.clients.split(","):
            results = {"plain": [], "ftps": []}
            details = []
            for round in range(args.rounds + 1):
                for name in ("plain", "ftps"):
                    seconds, cpu, clientCpu, said = upload(args.ftpserve, args.parent, client, source,
                                                           tls if name == "ftps" else None, root, place)
                    details += said
                    log(f"{client}, {'warm-up' if round == 0 else f'round {round}'} {name}: "
                        f"{size / MB / seconds:.0f} MB/s, CPU ftpserve {cpu:.2f} s, {client} {clientCpu:.2f} s")
                    if round > 0:
                        results[name].append((size / MB / seconds, cpu * GIB / size, clientCpu * GIB / size))

            def median(name, field):
                return statistics.median(r[field] for r in results[name])

            plain, ftps = median("plain", 0), median("ftps", 0)
            print(f"{client}: {args.size_mib} MiB upload {where}, median of {args.rounds}: plain {plain:.0f} MB/s, "
                  f"FTPS {ftps:.0f} MB/s, ratio {ftps / plain:.3f} (goal 0.9)")
            print(f"{client}: CPU s/GiB: ftpserve plain {median('plain', 1):.2f}, FTPS {median('ftps', 1):.2f}; "
                  f"{client} plain {median('plain', 2):.2f}, FTPS {median('ftps', 2):.2f}")
            if details:
                print(f"{client}: last data connection: {details[-1].split(': ', 1)[1]}")
    finally:
        cleanup.close()
        for path in sorted(work.rglob("*"), reverse=True):
            path.rmdir() if path.is_dir() else path.unlink()
        work.rmdir()


if __name__ == "__main__":
    main()
