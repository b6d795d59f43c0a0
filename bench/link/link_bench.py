#!/usr/bin/python3
"""Durable uploads over a camera's own link: ftpserve against vsftpd followed by `sync`.

    make bench-link
    /usr/bin/python3 bench/link/link_bench.py --ftpserve build/release/tools/ftpserve/ftpserve \
        [--parent /var/tmp] [--rounds 3] [--rates 1gbit,2500mbit] [--files 40] [--size 25000000]

A camera sends its photos one after another over one control connection and waits for each 226
before it sends the next; its Ethernet port (1 Gbit/s, 2.5 Gbit/s on newer bodies) is slower than
the computer's disk. So the question is not how fast a server writes, but what a durable 226 costs
on that link. ftpserve answers 226 once the file's data and its folder entry are on stable storage;
vsftpd answers as soon as the data is in the page cache, so each of its runs is followed by `sync`
of the files it received and of its folder, counted in its time, as in bench/throughput (whose
vsftpd set-up this one uses: its own configuration, a local test user removed at the end).

Two network namespaces joined by a veth pair: the servers' end at 10.1.0.1/24, the camera's at
10.1.0.2/24, its sending side shaped by `tc qdisc ... tbf` to each --rates rate in turn. The client
is the camera: one control connection, for each file EPSV, STOR, the bytes sent with sendfile, the
data connection shut down, the 226 awaited. The folders are on the real disk (the parent must not be
a tmpfs). Each file is a real JPEG (an ImageMagick header, random scan data, the end marker), all
different; every received file is compared with its input after every run.

Runs are interleaved (the order of the two servers alternates by round): one warm-up round, then
--rounds timed rounds; medians. It prints, for each rate:
  - the time of all uploads for each side and the ratio (vsftpd + sync) / ftpserve, that is
    ftpserve's speed as a fraction of vsftpd + sync;
  - the median (and 90th percentile) wait, seen by the camera, between the moment its last byte
    (and its end of data) is acknowledged by the server's host and the 226: for ftpserve this is
    the flush, the check, the rename and the folder's flush;
and, measured in the same run on the same file system, the disk's own `dd ... conv=fsync` rate and
the cost of the journal commits alone: fsync of a file whose data is already written back
(sync_file_range), and fsync of the folder after renaming it into place. The wait after the last
byte cannot come below these two commits. Also the load average, and the shaper's drops (there
should be none: its queue is larger than TCP puts into it).

Must run as root. The namespaces, the user, the folders and every process it started are removed at
the end, also on Ctrl-C or SIGTERM.
"""

import argparse
import contextlib
import ctypes
import fcntl
import os
import select
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "throughput"))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import ftp_control  # noqa: E402  (the control connection)
import throughput_bench as throughput  # noqa: E402  (vsftpd, inputs, comparison)

MB = 1_000_000
MIB = 1 << 20
SERVER = "10.1.0.1"
CAMERA = "10.1.0.2"
WAIT = 120.0  # the bound of every single network wait

_libc = ctypes.CDLL(None, use_errno=True)
_libc.sync_file_range.argtypes = [ctypes.c_int, ctypes.c_int64, ctypes.c_int64, ctypes.c_uint]
_CLONE_NEWNET = 0x40000000
SYNC_FILE_RANGE_WAIT_BEFORE, SYNC_FILE_RANGE_WRITE, SYNC_FILE_RANGE_WAIT_AFTER = 1, 2, 4


def log(text):
    print(text, file=sys.stderr, flush=True)


def run(*command):
    result = subprocess.run(command, capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed ({result.returncode}): {result.stderr.strip()}")
    return result.stdout


# The link.

class Namespace:
    def __init__(self, name):
        self.name = name
        run("ip", "netns", "add", name)
        run("ip", "-n", name, "link", "set", "lo", "up")

    def command(self, *command):
        return ["ip", "netns", "exec", self.name, *command]

    def call(self, function):
        """function() on a thread of its own inside the namespace; its result, or its exception."""
        outcome = {}

        def body():
            try:
                with open(f"/run/netns/{self.name}", "rb") as target:
                    if _libc.setns(target.fileno(), _CLONE_NEWNET) != 0:
                        error = ctypes.get_errno()
                        raise OSError(error, os.strerror(error))
                outcome["value"] = function()
            except BaseException as error:  # handed to the caller
                outcome["error"] = error

        thread = threading.Thread(target=body)
        thread.start()
        thread.join()
        if "error" in outcome:
            raise outcome["error"]
        return outcome["value"]

    def delete(self):
        subprocess.run(["ip", "netns", "delete", self.name], capture_output=True)


class Link:
    """The servers' namespace and the camera's, joined by a veth pair; the camera's side shaped."""

    def __init__(self, tag, cleanup):
        self.servers = Namespace(f"{tag}-srv")
        cleanup.callback(self.servers.delete)
        self.camera = Namespace(f"{tag}-cam")
        cleanup.callback(self.camera.delete)
        self.interface = tag[:15]
        run("ip", "-n", self.servers.name, "link", "add", self.interface, "type", "veth", "peer", "name", "cam0",
            "netns", self.camera.name)
        run("ip", "-n", self.servers.name, "addr", "add", f"{SERVER}/24", "dev", self.interface)
        run("ip", "-n", self.camera.name, "addr", "add", f"{CAMERA}/24", "dev", "cam0")
        run("ip", "-n", self.servers.name, "link", "set", self.interface, "up")
        run("ip", "-n", self.camera.name, "link", "set", "cam0", "up")

    def shape(self, rate):
        """The camera's sending side at `rate` (tc syntax, e.g. 1gbit). The bucket holds about a
        millisecond of the rate (at least 64 KiB, the largest segment the veth hands over at once);
        the queue is far longer than the 4 MiB TCP keeps queued per socket, so the shaper delays
        but never drops."""
        bits = parseRate(rate)
        burst = max(64 * 1024, bits // 8 // 1000)
        run("tc", "-n", self.camera.name, "qdisc", "replace", "dev", "cam0", "root", "tbf", "rate", rate,
            "burst", str(burst), "limit", str(32 * MIB))

    def drops(self):
        """Packets the shaper dropped since it was last set."""
        text = run("tc", "-s", "-n", self.camera.name, "qdisc", "show", "dev", "cam0")
        words = text.split()
        return int(words[words.index("dropped") + 1].rstrip(",")) if "dropped" in words else 0


def parseRate(text):
    units = {"kbit": 10**3, "mbit": 10**6, "gbit": 10**9, "bit": 1}
    for unit, factor in units.items():
        if text.endswith(unit):
            return int(float(text[: -len(unit)]) * factor)
    raise ValueError(f"not a rate: {text} (e.g. 1gbit, 2500mbit)")


def rateText(text):
    bits = parseRate(text)
    return f"{bits / 10**9:g} Gbit/s" if bits >= 10**9 else f"{bits / 10**6:g} Mbit/s"


# The camera.

def connectControl(port):
    return ftp_control.Control(socket.create_connection((SERVER, port), timeout=WAIT))


def unacknowledged(sock):
    """Bytes the socket has sent or queued that the peer has not yet acknowledged (SIOCOUTQ); the
    end of data counts as one."""
    return struct.unpack("i", fcntl.ioctl(sock.fileno(), termios.TIOCOUTQ, b"\0\0\0\0"))[0]


def uploadAll(server, jobs):
    """One control connection; each (source, name) sent and its 226 awaited. Returns, for each file,
    the seconds between its last byte being acknowledged and its 226 arriving."""
    control = connectControl(server.port)
    waits = []
    try:
        control.reply()  # the greeting
        control.command(f"USER {server.user}", "331")
        control.command(f"PASS {server.password}", "230")
        control.command("TYPE I", "200")
        for source, name in jobs:
            dataPort = control.passive()
            with socket.create_connection((SERVER, dataPort), timeout=WAIT) as data:
                control.command(f"STOR {name}", "150")
                with open(source, "rb") as content:
                    data.sendfile(content)
                data.shutdown(socket.SHUT_WR)
                acknowledged = None
                deadline = time.monotonic() + WAIT
                # Until the 226 is there: notice when the last byte is acknowledged (polled every
                # 0.2 ms while sendfile's tail drains) and when the reply arrives (select).
                while not control.waiting():
                    if acknowledged is None and unacknowledged(data) == 0:
                        acknowledged = time.monotonic()
                    if time.monotonic() > deadline:
                        raise TimeoutError(f"no reply to STOR {name}")
                    ready, _, _ = select.select([control.sock], [], [], 0.0002 if acknowledged is None else 1.0)
                    if ready:
                        control.receive()
                replied = time.monotonic()
                if acknowledged is None:  # acknowledged between the last poll and the reply
                    acknowledged = replied
            reply = control.reply()
            if not reply.startswith("226"):
                raise ConnectionError(f"{server.name} answered {reply!r} to {name}")
            waits.append(replied - acknowledged)
        control.command("QUIT", "221")
    finally:
        control.close()
    return waits


# The disk.

def ddRate(folder):
    """MB/s of dd writing 1 GiB of zeros into the folder and flushing it."""
    target = folder / "dd"
    started = time.monotonic()
    subprocess.run(["dd", "if=/dev/zero", f"of={target}", "bs=1M", "count=1024", "conv=fsync"], check=True,
                   capture_output=True)
    seconds = time.monotonic() - started
    target.unlink()
    return 1024 * MIB / seconds / MB


def journalCommits(folder, size, count):
    """Seconds of fsync of a file of `size` bytes whose data is already on disk (written back with
    sync_file_range and waited for), and of fsync of the folder after the file was renamed into it:
    the journal's commits alone. Lists of `count` measurements each."""
    content = os.urandom(size)
    files, folders = [], []
    directory = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for index in range(count):
            temporary, final = folder / f".commit-{index}.tmp", folder / f"commit-{index}.jpg"
            file = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
            try:
                view = memoryview(content)
                while view:
                    view = view[os.write(file, view):]
                flags = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER
                if _libc.sync_file_range(file, 0, 0, flags) != 0:
                    error = ctypes.get_errno()
                    raise OSError(error, os.strerror(error))
                started = time.monotonic()
                os.fsync(file)
                files.append(time.monotonic() - started)
            finally:
                os.close(file)
            os.rename(temporary, final)
            started = time.monotonic()
            os.fsync(directory)
            folders.append(time.monotonic() - started)
    finally:
        os.close(directory)
    emptyAndFlush(folder)
    return files, folders


# One run.

def emptyAndFlush(folder):
    for entry in folder.iterdir():
        entry.unlink()
    subprocess.run(["sync", "--file-system", str(folder)], check=True)


def measure(link, server, inputs):
    """All uploads to one server; (seconds, waits). Every received file is compared with its input."""
    emptyAndFlush(server.folder)
    server.settle()
    jobs = [(source, f"IMG_{index + 1:04d}.JPG") for index, source in enumerate(inputs)]
    started = time.monotonic()
    waits = link.camera.call(lambda: uploadAll(server, jobs))
    server.afterClients([server.folder / name for _, name in jobs])
    seconds = time.monotonic() - started
    server.settle()
    present = {entry.name for entry in server.folder.iterdir()}
    expected = {name for _, name in jobs}
    if present != expected:
        sys.exit(f"{server.name}: the folder holds {sorted(present - expected)[:5]}, "
                 f"misses {sorted(expected - present)[:5]}")
    for source, name in jobs:
        if not throughput.sameContent(server.folder / name, source):
            sys.exit(f"{server.name}: {name} differs from its input")
    return seconds, waits


def milliseconds(values, fraction=0.5):
    """The median (or another fraction's value, nearest rank) of seconds, in milliseconds."""
    if fraction == 0.5:
        return 1000 * statistics.median(values)
    ordered = sorted(values)
    return 1000 * ordered[min(len(ordered) - 1, round(fraction * (len(ordered) - 1)))]


def benchRun(options, cleanup):
    parent = Path(options.parent)
    fileSystem = run("df", "--output=fstype", str(parent)).split()[-1]
    if fileSystem == "tmpfs":
        sys.exit(f"{parent} is a tmpfs: choose a folder on a disk with --parent")
    rates = options.rates.split(",")
    for rate in rates:
        parseRate(rate)
    throughput.installVsftpd()
    loadBefore = os.getloadavg()

    work = Path(tempfile.mkdtemp(prefix="link-bench-", dir=parent))
    work.chmod(0o755)
    cleanup.callback(shutil.rmtree, work, ignore_errors=True)
    log(f"making {options.files} JPEGs of {options.size} bytes in {work}")
    header = throughput.jpegHeader()
    (work / "inputs").mkdir()
    inputs = [throughput.makeInput(work / "inputs" / f"{index + 1:04d}.jpg", options.size, header)
              for index in range(options.files)]
    for source in inputs:
        source.chmod(0o644)
    ourFolder, theirFolder, commitFolder = work / "ftpserve", work / "vsftpd", work / "commits"
    for folder in (ourFolder, theirFolder, commitFolder):
        folder.mkdir()

    link = Link(f"link{os.getpid()}", cleanup)
    disk = [ddRate(commitFolder)]
    log(f"dd conv=fsync: {disk[0]:.0f} MB/s")

    cleanup.callback(throughput.removeTestUser)
    vsftpd = throughput.Vsftpd(theirFolder, work, "files", address=SERVER, launcher=link.servers.command(),
                               connect=lambda port: link.camera.call(
                                   lambda: socket.create_connection((SERVER, port), timeout=1)))
    cleanup.callback(vsftpd.stop)
    ours = throughput.Ours(options.ftpserve, ourFolder, interface=link.interface, launcher=link.servers.command())
    cleanup.callback(ours.stop)

    seconds = {(rate, server.name): [] for rate in rates for server in (vsftpd, ours)}
    waits = {key: [] for key in seconds}
    fileCommits, folderCommits = [], []
    drops = 0
    for round in range(options.rounds + 1):
        label = "warm-up" if round == 0 else f"round {round}"
        order = (vsftpd, ours) if round % 2 == 0 else (ours, vsftpd)
        for rate in rates:
            link.shape(rate)
            for server in order:
                taken, each = measure(link, server, inputs)
                log(f"{label:8} {rateText(rate):>11} {server.name:8} {taken:7.2f} s  wait after the last byte: "
                    f"median {milliseconds(each):6.2f} ms")
                if round > 0:
                    seconds[(rate, server.name)].append(taken)
                    waits[(rate, server.name)] += each
            drops += link.drops()
        files, folders = journalCommits(commitFolder, options.size, 8)
        if round > 0:
            fileCommits += files
            folderCommits += folders
        emptyAndFlush(ourFolder)
        emptyAndFlush(theirFolder)
    disk.append(ddRate(commitFolder))
    loadAfter = os.getloadavg()

    total = options.files * options.size
    print(f"\n{options.files} JPEGs of {options.size / MB:g} MB over one control connection, each 226 awaited; "
          f"folders on {fileSystem} under {parent}; medians of {options.rounds} rounds after a warm-up")
    print(f"disk: dd bs=1M count=1024 conv=fsync {disk[0]:.0f} MB/s at the start, {disk[1]:.0f} MB/s at the end")
    fileCommit, folderCommit = milliseconds(fileCommits), milliseconds(folderCommits)
    print(f"journal commits alone ({len(fileCommits)} files of the same size, data already written back): "
          f"fsync of the file {fileCommit:.2f} ms, of the folder after the rename {folderCommit:.2f} ms, "
          f"together {fileCommit + folderCommit:.2f} ms")
    print(f"{'link':>11} {'payload':>8} {'vsftpd+sync':>12} {'ftpserve':>9} {'ratio':>6}   "
          f"{'wait after the last byte, median (p90): vsftpd':>47}   {'ftpserve':>17}")
    for rate in rates:
        theirs = statistics.median(seconds[(rate, "vsftpd")])
        mine = statistics.median(seconds[(rate, "ftpserve")])
        floor = total * 8 / parseRate(rate)
        theirWait, myWait = waits[(rate, "vsftpd")], waits[(rate, "ftpserve")]
        print(f"{rateText(rate):>11} {floor:7.2f}s {theirs:11.2f}s {mine:8.2f}s {theirs / mine:6.3f}   "
              f"{milliseconds(theirWait):38.2f} ms ({milliseconds(theirWait, 0.9):.2f})   "
              f"{milliseconds(myWait):8.2f} ms ({milliseconds(myWait, 0.9):.2f})")
    print(f"ratio: ftpserve's speed as a fraction of vsftpd + sync's; payload: the bytes alone at the link's rate")
    print(f"load average {loadBefore[0]:.1f} at the start, {loadAfter[0]:.1f} at the end "
          f"({os.cpu_count()} processors); packets dropped by the shaper: {drops}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--ftpserve", required=True)
    parser.add_argument("--parent", default="/var/tmp", help="where the folders go (a real disk, not tmpfs)")
    parser.add_argument("--rounds", type=int, default=3, help="timed rounds after the warm-up")
    parser.add_argument("--rates", default="1gbit,2500mbit", help="the camera's link rates, tc syntax")
    parser.add_argument("--files", type=int, default=40)
    parser.add_argument("--size", type=int, default=25 * MB, help="bytes per file")
    options = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("run as root: network namespaces, and a local user for vsftpd")
    if options.rounds < 1 or options.files < 1 or options.size < 1024:
        sys.exit("--rounds and --files must be at least 1, --size at least 1024")

    def terminate(number, frame):
        raise KeyboardInterrupt(f"signal {number}")

    signal.signal(signal.SIGTERM, terminate)
    signal.signal(signal.SIGHUP, terminate)
    try:
        with contextlib.ExitStack() as cleanup:
            benchRun(options, cleanup)
    except KeyboardInterrupt:
        log("interrupted; everything it made is removed")
        return 130
    return 0


if __name__ == "__main__":
    sys.exit(main())
