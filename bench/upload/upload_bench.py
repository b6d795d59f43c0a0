#!/usr/bin/python3
"""Whole-upload benchmark: ftpserve on the loopback interface, curl as the cameras.

    /usr/bin/python3 bench/upload/upload_bench.py --ftpserve build/default/tools/ftpserve/ftpserve \
        [--parent /tmp]

Measures, on a folder of the real disk (the parent must not be a tmpfs):
  - the disk's own write speed: dd if=/dev/zero of=<folder>/x bs=1M count=1024 conv=fsync, before and
    after the uploads (a virtual disk with a write cache on its host can give very different figures);
  - one upload of 1 GiB;
  - 200 uploads of 5 MB over one control connection (and the same from Python's ftplib: curl 7.88
    at times idles up to a second before it opens a data connection, which is its own time);
  - four cameras uploading 256 MiB each at the same time;
and the server's resident memory (VmRSS) when idle and while the four uploads run.
Speeds are MB/s (10^6 bytes). Every file it makes is deleted at the end. Run by hand, not by ctest.
"""

import argparse
import ftplib
import json
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

USER, PASSWORD = "bench", "bench"
MB = 1_000_000
MIB = 1 << 20


def jpeg(path, size):
    """A file the server's check takes for a JPEG: the start of a JFIF header, zeros, FF D9."""
    header = bytes.fromhex("FFD8FFE000104A46494600010100000100010000")
    with open(path, "wb") as out:
        out.write(header)
        out.truncate(size - 2)
        out.seek(size - 2)
        out.write(b"\xff\xd9")
    return path


def fileSystemType(path):
    return subprocess.run(["df", "--output=fstype", str(path)], capture_output=True, text=True,
                          check=True).stdout.split()[-1]


class Server:
    def __init__(self, ftpserve, folder):
        self.process = subprocess.Popen(
            [ftpserve, "--interface", "lo", "--port", "0", "--folder", str(folder), "--user", USER, "--password",
             PASSWORD], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.events = []
        self.changed = threading.Condition()
        threading.Thread(target=self.read, daemon=True).start()
        first = self.waitFor(lambda: self.events and self.events[0])
        if first.get("event") != "listening":
            sys.exit(f"ftpserve did not start: {first}")
        self.port = first["port"]

    def read(self):
        for line in self.process.stdout:
            with self.changed:
                self.events.append(json.loads(line))
                self.changed.notify_all()

    def waitFor(self, condition, timeout=600):
        with self.changed:
            if not self.changed.wait_for(condition, timeout):
                sys.exit(f"timed out; last events {self.events[-3:]}")
            return condition()

    def count(self, kind):
        return sum(1 for event in self.events if event.get("event") == kind)

    def idle(self):
        """Waits until every session has ended."""
        self.waitFor(lambda: self.count("connected") == self.count("disconnected"))

    def rss(self):
        for line in Path(f"/proc/{self.process.pid}/status").read_text().splitlines():
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
        return 0

    def stop(self):
        self.process.stdin.write("stop\n")
        self.process.stdin.flush()
        self.process.wait(30)


def curl(port, pairs):
    """One curl process uploading (source, remote name) pairs over one connection."""
    arguments = ["curl", "-sS", "--user", f"{USER}:{PASSWORD}"]
    for source, name in pairs:
        arguments += ["-T", str(source), f"ftp://127.0.0.1:{port}/{name}"]
    return subprocess.Popen(arguments)


def timed(server, clients, expectedFiles):
    """Runs curl processes at once; seconds until all have ended and every file is received."""
    before = server.count("received")
    start = time.monotonic()
    processes = [curl(server.port, pairs) for pairs in clients]
    for process in processes:
        if process.wait() != 0:
            sys.exit("curl failed")
    server.waitFor(lambda: server.count("received") - before == expectedFiles)
    seconds = time.monotonic() - start
    if server.count("rejected"):
        sys.exit(f"rejected: {[e for e in server.events if e.get('event') == 'rejected']}")
    server.idle()
    return seconds


def timedFtplib(server, source, names):
    """The same uploads from Python's ftplib over one connection: a client without curl's
    idle waits before it opens each data connection."""
    before = server.count("received")
    start = time.monotonic()
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", server.port, timeout=60)
        ftp.login(USER, PASSWORD)
        for name in names:
            with open(source, "rb") as data:
                ftp.storbinary(f"STOR {name}", data, blocksize=1 << 20)
        ftp.quit()
    server.waitFor(lambda: server.count("received") - before == len(names))
    seconds = time.monotonic() - start
    server.idle()
    return seconds


def ddSpeed(folder):
    """MB/s of dd writing 1 GiB of zeros into the folder and flushing it."""
    started = time.monotonic()
    subprocess.run(["dd", "if=/dev/zero", f"of={folder / 'x'}", "bs=1M", "count=1024", "conv=fsync"],
                   check=True, capture_output=True)
    seconds = time.monotonic() - started
    (folder / "x").unlink()
    return 1024 * MIB / seconds / MB


def emptied(folder):
    for entry in folder.iterdir():
        entry.unlink()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--ftpserve", required=True)
    parser.add_argument("--parent", default="/tmp", help="where the folders go (a real disk, not tmpfs)")
    options = parser.parse_args()
    parent = Path(options.parent)
    if fileSystemType(parent) == "tmpfs":
        sys.exit(f"{parent} is a tmpfs: choose a folder on a disk with --parent")

    sources = Path(tempfile.mkdtemp(prefix="upload-bench-sources-", dir=parent))
    folder = Path(tempfile.mkdtemp(prefix="upload-bench-folder-", dir=parent))
    server = None
    try:
        disk = ddSpeed(folder)

        big = jpeg(sources / "big.jpg", 1024 * MIB)
        five = jpeg(sources / "five.jpg", 5 * MB)
        quarter = jpeg(sources / "quarter.jpg", 256 * MIB)

        server = Server(options.ftpserve, folder)
        time.sleep(0.5)
        idleRSS = server.rss()

        rows = []
        seconds = timed(server, [[(big, "IMG_0001.JPG")]], 1)
        rows.append(("one upload of 1 GiB", 1024 * MIB, seconds))
        emptied(folder)

        connectionsBefore = server.count("connected")
        seconds = timed(server, [[(five, f"IMG_{i:04d}.JPG") for i in range(200)]], 200)
        assert server.count("connected") == connectionsBefore + 1, "curl used more than one connection"
        rows.append(("200 uploads of 5 MB, one connection", 200 * 5 * MB, seconds))
        emptied(folder)
        seconds = timedFtplib(server, five, [f"IMG_{i:04d}.JPG" for i in range(200)])
        rows.append(("the same from Python's ftplib", 200 * 5 * MB, seconds))
        emptied(folder)

        peak = [0]
        sampling = threading.Event()

        def sample():
            while not sampling.is_set():
                peak[0] = max(peak[0], server.rss())
                time.sleep(0.05)

        sampler = threading.Thread(target=sample)
        sampler.start()
        seconds = timed(server, [[(quarter, f"CAM{c}_0001.JPG")] for c in range(4)], 4)
        sampling.set()
        sampler.join()
        rows.append(("four cameras, 256 MiB each at once", 4 * 256 * MIB, seconds))
        emptied(folder)
        diskAfter = ddSpeed(folder)

        print(f"folder {folder} on {fileSystemType(folder)}")
        print(f"{'disk write, dd bs=1M count=1024 conv=fsync':45} {'':>9} {disk:8.1f} MB/s  (again at the end: "
              f"{diskAfter:.1f} MB/s)")
        for name, size, seconds in rows:
            print(f"{name:45} {seconds:8.2f}s {size / seconds / MB:8.1f} MB/s")
        print(f"{'server VmRSS idle':45} {idleRSS / MIB:8.1f} MiB")
        print(f"{'server VmRSS peak, four uploads running':45} {peak[0] / MIB:8.1f} MiB")
    finally:
        if server:
            server.stop()
        shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(sources, ignore_errors=True)


if __name__ == "__main__":
    main()
