#!/usr/bin/python3
"""Encrypted uploads beside plain ones: one 1 GiB upload by curl to ftpserve on loopback, plain FTP
against FTPS (AUTH TLS, PROT P, the certificate of ftpserve's own authority checked by curl).

    make bench-ftps
    /usr/bin/python3 bench/ftps/ftps_bench.py --ftpserve build/default/tools/ftpserve/ftpserve \
        [--parent /var/tmp] [--rounds 3] [--size-mib 1024]

Plain and encrypted runs alternate, after one warm-up pair; each run's folder is on the real disk and
emptied first, and the received file is compared with its input. Every run ends with the 226, which
ftpserve sends once the file and its folder entry are flushed, so both sides include the disk's time.
It prints the median MB/s (10^6 bytes per second) of each, their ratio (the goal is at least 0.9), the
TLS version and cipher that were used, and ftpserve's CPU time (user + system) per GiB received.
"""

import argparse
import json
import os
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


class Server:
    def __init__(self, ftpserve, folder, tls):
        options = ["--tls", "required", "--tls-folder", str(tls)] if tls else []
        self.process = subprocess.Popen(
            [ftpserve, "--interface", "lo", "--port", str(PORT), "--folder", str(folder), "--user", USER,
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


def upload(ftpserve, parent, source, tls, root):
    folder = Path(tempfile.mkdtemp(prefix="ftps-bench-", dir=parent))
    server = Server(ftpserve, folder, tls)
    try:
        command = ["curl", "-sS", "--max-time", "600", "--user", f"{USER}:{PASSWORD}", "-T", str(source),
                   f"ftp://127.0.0.1:{PORT}/"]
        if tls:
            command[1:1] = ["--ssl-reqd", "--cacert", str(root)]
        cpuBefore = cpuSeconds(server.process.pid)
        started = time.monotonic()
        subprocess.run(command, check=True)
        seconds = time.monotonic() - started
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
    return seconds, cpu, details


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ftpserve", required=True)
    parser.add_argument("--parent", default="/var/tmp")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--size-mib", type=int, default=1024)
    args = parser.parse_args()

    work = Path(tempfile.mkdtemp(prefix="ftps-bench-input-", dir=args.parent))
    try:
        size = args.size_mib * MIB
        source = makeInput(work / "BENCH.JPG", size, jpegHeader())
        tls = work / "authority"
        # Makes the authority and reads its root certificate (without the key) for curl.
        Server(args.ftpserve, work, tls).stop()
        text = (tls / "ftps-root.pem").read_text()
        root = work / "root.crt"
        root.write_text(text[text.index("-----BEGIN CERTIFICATE-----"):])
        results = {"plain": [], "ftps": []}
        details = []
        for round in range(args.rounds + 1):
            for name in ("plain", "ftps"):
                seconds, cpu, said = upload(args.ftpserve, args.parent, source, tls if name == "ftps" else None,
                                            root)
                details += said
                log(f"{'warm-up' if round == 0 else f'round {round}'} {name}: {size / MB / seconds:.0f} MB/s, "
                    f"CPU {cpu:.2f} s")
                if round > 0:
                    results[name].append((size / MB / seconds, cpu * GIB / size))
        plain = statistics.median(r[0] for r in results["plain"])
        ftps = statistics.median(r[0] for r in results["ftps"])
        print(f"1 GiB upload on loopback, median of {args.rounds}: plain {plain:.0f} MB/s, FTPS {ftps:.0f} MB/s, "
              f"ratio {ftps / plain:.3f} (goal 0.9)")
        print(f"ftpserve CPU s/GiB: plain {statistics.median(r[1] for r in results['plain']):.2f}, "
              f"FTPS {statistics.median(r[1] for r in results['ftps']):.2f}")
        if details:
            print(f"last data connection: {details[-1].split(': ', 1)[1]}")
    finally:
        for path in sorted(work.rglob("*"), reverse=True):
            path.rmdir() if path.is_dir() else path.unlink()
        work.rmdir()


if __name__ == "__main__":
    main()
