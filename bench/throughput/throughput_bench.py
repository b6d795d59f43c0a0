#!/usr/bin/python3
"""Throughput of durable uploads: ftpserve against vsftpd followed by `sync`.

    make bench-throughput
    /usr/bin/python3 bench/throughput/throughput_bench.py --ftpserve build/default/tools/ftpserve/ftpserve \
        [--parent /var/tmp] [--rounds 3]

ftpserve answers 226 only once a file's data and its folder entry are on stable storage. vsftpd answers
as soon as the data is in the page cache, so each of its runs is followed by `sync` of the files it
received and of its folder, counted in its time: both sides then end with the same on disk.

Both servers listen on the loopback interface, each with its own folder on the real disk (the parent
must not be a tmpfs). vsftpd is installed from Debian when missing; its packaged service is neither
enabled nor started: the benchmark runs its own vsftpd process with its own configuration and a local
test user that it removes at the end. The scenarios:

  a  one 1 GiB upload (curl)
  b  200 uploads of 5 MiB over one control connection (Python's ftplib)
  c  four clients uploading 256 MiB each at once (curl)

run interleaved, vsftpd then ftpserve, for one warm-up round and then --rounds timed rounds. Before
each run the folders are emptied and flushed; after it every received file is compared with its input.
It prints the median MB/s (10^6 bytes per second) of each side, the ratio ftpserve / (vsftpd + sync),
each server's CPU time (user + system, from /proc/PID/stat; vsftpd's session processes and the `sync`
process included) per GiB received, and ftpserve's resident memory idle and during c. Beside b it
prints b's floor: the same 200 files stored as ftpserve stores them (write, fsync, rename, fsync the
folder) by the benchmark itself, without any network, once per round; on loopback, where the bytes
arrive faster than the disk takes them, no server that answers each file durably can beat it.
Must run as root (useradd, a vsftpd that switches to the test user).
"""

import argparse
import ftplib
import json
import os
import resource
import secrets
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

MB = 1_000_000
MIB = 1 << 20
GIB = 1 << 30
TICKS = os.sysconf("SC_CLK_TCK")

OUR_USER = "camera"
# The local account vsftpd serves; made at the start, removed at the end. The comment marks it as ours.
VSFTPD_USER = "pellicor-bench"
VSFTPD_USER_COMMENT = "pellicor throughput benchmark"
VSFTPD_PASSIVE_PORTS = (40100, 40139)
OUR_PASSIVE_PORTS = (40140, 40179)


def log(text):
    print(text, file=sys.stderr, flush=True)


def run(arguments, **options):
    return subprocess.run(arguments, check=True, **options)


# Inputs.

def jpegHeader():
    """The start of a real JPEG up to its scan: a small image from ImageMagick without its end marker."""
    encoded = run(["convert", "-size", "16x16", "plasma:", "jpg:-"], capture_output=True).stdout
    if encoded[-2:] != b"\xff\xd9":
        sys.exit("ImageMagick wrote no JPEG end marker")
    return encoded[:-2]


def makeInput(path, size, header):
    """A JPEG of `size` bytes: a real header, random scan data (nothing compresses), the end marker."""
    with open(path, "wb") as out:
        out.write(header)
        left = size - len(header) - 2
        while left > 0:
            chunk = os.urandom(min(left, 8 * MIB))
            out.write(chunk)
            left -= len(chunk)
        out.write(b"\xff\xd9")
    return path


def sameContent(a, b):
    if a.stat().st_size != b.stat().st_size:
        return False
    with open(a, "rb") as first, open(b, "rb") as second:
        while True:
            x = first.read(8 * MIB)
            if x != second.read(8 * MIB):
                return False
            if not x:
                return True


# Processes.

def cpuSeconds(pid, children=False):
    """User + system time of a process (and of its waited-for children) in seconds."""
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    # After the name: state is field 3, utime 14, stime 15, cutime 16, cstime 17.
    ticks = int(fields[11]) + int(fields[12])
    if children:
        ticks += int(fields[13]) + int(fields[14])
    return ticks / TICKS


def childPids(pid):
    result = []
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid:
                result.append(int(entry.name))
    return result


def residentBytes(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) * 1024
    return 0


def freePort():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def waitUntil(condition, what, timeout=120):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            sys.exit(f"timed out waiting for {what}")
        time.sleep(0.02)


class Ours:
    name = "ftpserve"

    def __init__(self, ftpserve, folder, interface="lo", launcher=()):
        """`launcher` goes before the command (bench/link starts it in a network namespace)."""
        self.folder = folder
        self.user, self.password = OUR_USER, secrets.token_hex(8)
        self.process = subprocess.Popen(
            [*launcher, ftpserve, "--interface", interface, "--port", "0", "--folder", str(folder), "--user",
             self.user, "--password", self.password, "--passive-ports", "%d-%d" % OUR_PASSIVE_PORTS],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.events = []
        self.lock = threading.Lock()
        first = json.loads(self.process.stdout.readline())
        if first.get("event") != "listening":
            sys.exit(f"ftpserve did not start: {first}")
        self.port = first["port"]
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.process.stdout:
            with self.lock:
                self.events.append(json.loads(line))

    def count(self, kind):
        with self.lock:
            return sum(1 for event in self.events if event.get("event") == kind)

    def cpu(self):
        # Every thread of the process, the ended ones included.
        return cpuSeconds(self.process.pid)

    def rss(self):
        return residentBytes(self.process.pid)

    def settle(self):
        waitUntil(lambda: self.count("connected") == self.count("disconnected"), "ftpserve's sessions to end")
        with self.lock:
            bad = [event for event in self.events if event.get("event") == "rejected"]
        if bad:
            sys.exit(f"ftpserve refused uploads: {bad[:3]}")

    def afterClients(self, files):
        """Nothing: every 226 already stands for data and folder entry on disk."""
        return 0.0

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.write("stop\n")
            self.process.stdin.flush()
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Vsftpd:
    name = "vsftpd"

    def __init__(self, folder, work, syncMode, address="127.0.0.1", launcher=(), connect=None):
        """vsftpd listens on `address`; `launcher` goes before its command and `connect(port)` opens a
        socket to it (bench/link runs it in a network namespace and connects from another one)."""
        self.folder = folder
        self.address = address
        self.connect = connect or (lambda port: socket.create_connection((address, port), timeout=1))
        self.syncMode = syncMode
        self.user, self.password = VSFTPD_USER, secrets.token_hex(8)
        removeTestUser()
        run(["useradd", "--no-create-home", "--home-dir", str(folder), "--shell", "/bin/sh", "--comment",
             VSFTPD_USER_COMMENT, self.user])
        run(["chpasswd"], input=f"{self.user}:{self.password}\n", text=True)
        shutil.chown(folder, self.user, self.user)
        empty = work / "vsftpd-empty"
        empty.mkdir(mode=0o755)
        self.port = freePort()
        configuration = work / "vsftpd.conf"
        configuration.write_text("\n".join([
            "listen=YES", "listen_ipv6=NO", f"listen_address={address}", f"listen_port={self.port}",
            "background=NO", "anonymous_enable=NO", "local_enable=YES", "write_enable=YES", "local_umask=022",
            f"local_root={folder}", "pasv_enable=YES", "port_enable=NO", f"pasv_address={address}",
            f"pasv_min_port={VSFTPD_PASSIVE_PORTS[0]}", f"pasv_max_port={VSFTPD_PASSIVE_PORTS[1]}",
            "max_clients=8", "pam_service_name=vsftpd", "userlist_enable=NO", "xferlog_enable=NO",
            f"vsftpd_log_file={work / 'vsftpd.log'}", f"secure_chroot_dir={empty}", "ssl_enable=NO",
            "seccomp_sandbox=NO", "isolate=NO", "isolate_network=NO", "utf8_filesystem=YES", "",
        ]))
        # vsftpd runs under a reaper: a session's process does not wait for the process that served the
        # transfer, so its CPU time never reaches the listener; the reaper collects such orphans, and
        # their times, which then show in its own /proc/PID/stat.
        self.process = subprocess.Popen(
            [*launcher, sys.executable, "-c", REAPER, vsftpdProgram(), str(configuration)],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        waitUntil(lambda: childPids(self.process.pid), "vsftpd to start", 10)
        self.listener = childPids(self.process.pid)[0]
        waitUntil(self.listening, "vsftpd to listen", 10)

    def listening(self):
        if self.process.poll() is not None:
            sys.exit(f"vsftpd ended: {self.process.stderr.read().decode(errors='replace')}")
        try:
            with self.connect(self.port) as probe:
                return probe.recv(100).startswith(b"220")
        except OSError:
            return False

    def cpu(self):
        # The listener and the sessions it reaped, plus the orphans the reaper collected.
        return cpuSeconds(self.listener, children=True) + cpuSeconds(self.process.pid, children=True)

    def settle(self):
        waitUntil(lambda: not childPids(self.listener) and childPids(self.process.pid) == [self.listener],
                  "vsftpd's session processes to end")

    def afterClients(self, files):
        """`sync` of the received files and of the folder (or of the whole file system that holds them);
        returns the CPU time the sync took."""
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        if self.syncMode == "files":
            run(["sync", "--", *map(str, files), str(self.folder)])
        else:
            run(["sync", "--file-system", str(self.folder)])
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)

    def stop(self):
        if self.process.poll() is None:
            os.kill(self.listener, 15)
            self.process.wait(10)


# Runs the program given as arguments as a child subreaper: every orphan below it is reparented to it
# and reaped, so that its CPU time adds to this process's cutime/cstime. Ends when the program ends.
REAPER = """
import ctypes, os, sys
ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
program = os.fork()
if program == 0:
    os.execv(sys.argv[1], sys.argv[1:])
while os.wait()[0] != program:
    pass
"""


def vsftpdProgram():
    return shutil.which("vsftpd") or "/usr/sbin/vsftpd"


def installVsftpd():
    if Path(vsftpdProgram()).exists():
        return
    log("installing vsftpd from Debian (its service is not started)")
    environment = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    # A policy that forbids starting services keeps the package's own vsftpd from being started; the
    # one this benchmark runs has its own configuration. An existing policy is left as it is.
    policy = Path("/usr/sbin/policy-rc.d")
    madePolicy = not policy.exists()
    if madePolicy:
        policy.write_text("#!/bin/sh\nexit 101\n")
        policy.chmod(0o755)
    try:
        run(["apt-get", "install", "-y", "-q", "-o", "DPkg::Lock::Timeout=600", "--no-install-recommends",
             "vsftpd"], env=environment, stdout=subprocess.DEVNULL)
    finally:
        if madePolicy:
            policy.unlink()
    # Where systemd runs, keep the packaged service off for good; its port would not clash (ours is
    # another), but a benchmark must not leave an FTP server running.
    if Path("/run/systemd/system").exists():
        subprocess.run(["systemctl", "disable", "--now", "vsftpd"], capture_output=True)


def removeTestUser():
    try:
        entry = run(["getent", "passwd", VSFTPD_USER], capture_output=True, text=True).stdout
    except subprocess.CalledProcessError:
        return
    if entry.split(":")[4] != VSFTPD_USER_COMMENT:
        sys.exit(f"a user {VSFTPD_USER} exists that this benchmark did not make; not touching it")
    run(["userdel", VSFTPD_USER])


# Clients.

def curl(server, pairs):
    """One curl process uploading (source, remote name) pairs over one connection."""
    arguments = ["curl", "-sS", "--user", f"{server.user}:{server.password}"]
    for source, name in pairs:
        arguments += ["-T", str(source), f"ftp://127.0.0.1:{server.port}/{name}"]
    return subprocess.Popen(arguments)


def curlClients(server, clients):
    processes = [curl(server, pairs) for pairs in clients]
    for process in processes:
        if process.wait() != 0:
            sys.exit(f"curl failed against {server.name}")


def ftplibUploads(server, source, names):
    with ftplib.FTP() as ftp:
        ftp.connect("127.0.0.1", server.port, timeout=120)
        ftp.login(server.user, server.password)
        for name in names:
            with open(source, "rb") as data:
                reply = ftp.storbinary(f"STOR {name}", data, blocksize=MIB)
            if not reply.startswith("226"):
                sys.exit(f"{server.name} answered {reply!r} to {name}")
        ftp.quit()


# One run.

def emptyAndFlush(folder):
    for entry in folder.iterdir():
        entry.unlink()
    run(["sync", "--file-system", str(folder)])


def measure(server, scenario, sampleMemory=False):
    """Runs one scenario against one server; returns (seconds, bytes, CPU seconds, peak RSS)."""
    emptyAndFlush(server.folder)
    server.settle()
    expected = scenario["expected"]
    cpuBefore = server.cpu()
    peak = [0]
    sampling = threading.Event()
    sampler = None
    if sampleMemory:
        def sample():
            while not sampling.is_set():
                peak[0] = max(peak[0], server.rss())
                time.sleep(0.02)
        sampler = threading.Thread(target=sample)
        sampler.start()

    started = time.monotonic()
    scenario["clients"](server)
    extraCPU = server.afterClients([server.folder / name for name in expected])
    seconds = time.monotonic() - started

    if sampler:
        sampling.set()
        sampler.join()
    server.settle()
    cpu = server.cpu() - cpuBefore + extraCPU

    present = {entry.name for entry in server.folder.iterdir()}
    if present != set(expected):
        sys.exit(f"{server.name}, {scenario['name']}: folder holds {sorted(present - set(expected))[:5]}, "
                 f"misses {sorted(set(expected) - present)[:5]}")
    for name, source in expected.items():
        if not sameContent(server.folder / name, source):
            sys.exit(f"{server.name}, {scenario['name']}: {name} differs from its input")
    size = sum(source.stat().st_size for source in expected.values())
    return seconds, size, cpu, peak[0]


def durableFloor(folder, source, names):
    """Seconds to store `source` under each name as ftpserve does, without any network: write a
    temporary file, fsync it, rename it into place, fsync the folder. The bound of scenario b."""
    emptyAndFlush(folder)
    content = source.read_bytes()
    started = time.monotonic()
    directory = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for name in names:
            temporary = folder / f".upload-{name}.tmp"
            file = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
            try:
                view = memoryview(content)
                while view:
                    view = view[os.write(file, view):]
                os.fsync(file)
            finally:
                os.close(file)
            os.rename(temporary, folder / name)
            os.fsync(directory)
    finally:
        os.close(directory)
    seconds = time.monotonic() - started
    emptyAndFlush(folder)
    return seconds


def scenarios(sources):
    big, five, quarter = sources["big"], sources["five"], sources["quarter"]
    fiveNames = [f"IMG_{i:04d}.JPG" for i in range(1, 201)]
    quarterNames = [[f"CAM{c}_0001.JPG"] for c in range(1, 5)]
    return [
        {"key": "a", "name": "a: one 1 GiB upload (curl)",
         "expected": {"IMG_0001.JPG": big},
         "clients": lambda server: curlClients(server, [[(big, "IMG_0001.JPG")]])},
        {"key": "b", "name": "b: 200 x 5 MiB, one connection (ftplib)",
         "expected": {name: five for name in fiveNames},
         "clients": lambda server: ftplibUploads(server, five, fiveNames)},
        {"key": "c", "name": "c: four clients x 256 MiB at once (curl)",
         "expected": {names[0]: quarter for names in quarterNames},
         "clients": lambda server: curlClients(server, [[(quarter, names[0])] for names in quarterNames])},
    ]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--ftpserve", required=True)
    parser.add_argument("--parent", default="/var/tmp", help="where the folders go (a real disk, not tmpfs)")
    parser.add_argument("--rounds", type=int, default=3, help="timed rounds after the warm-up (at least 3)")
    parser.add_argument("--only", default="abc", help="scenarios to run, e.g. 'b' (default: abc)")
    parser.add_argument("--vsftpd-sync", choices=["files", "file-system"], default="files",
                        help="after each vsftpd run: `sync FILES... FOLDER` (default) or `sync -f FOLDER`")
    options = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("run as root: the benchmark adds a local user for vsftpd")
    parent = Path(options.parent)
    fileSystem = run(["df", "--output=fstype", str(parent)], capture_output=True, text=True).stdout.split()[-1]
    if fileSystem == "tmpfs":
        sys.exit(f"{parent} is a tmpfs: choose a folder on a disk with --parent")
    installVsftpd()

    work = Path(tempfile.mkdtemp(prefix="throughput-bench-", dir=parent))
    work.chmod(0o755)
    servers = []
    try:
        header = jpegHeader()
        inputs = work / "inputs"
        inputs.mkdir()
        sources = {"big": makeInput(inputs / "big.jpg", GIB, header),
                   "five": makeInput(inputs / "five.jpg", 5 * MIB, header),
                   "quarter": makeInput(inputs / "quarter.jpg", 256 * MIB, header)}
        for source in sources.values():
            source.chmod(0o644)
        ourFolder, theirFolder, floorFolder = work / "ftpserve", work / "vsftpd", work / "floor"
        ourFolder.mkdir()
        theirFolder.mkdir()
        floorFolder.mkdir()

        vsftpd = Vsftpd(theirFolder, work, options.vsftpd_sync)
        servers.append(vsftpd)
        ours = Ours(options.ftpserve, ourFolder)
        servers.append(ours)
        time.sleep(0.5)
        idleRSS = ours.rss()

        chosen = [scenario for scenario in scenarios(sources) if scenario["key"] in options.only]
        results = {(scenario["key"], server.name): [] for scenario in chosen for server in servers}
        peaks = []
        floors = []  # b's durable floor, MB/s, once per timed round
        for round in range(options.rounds + 1):
            label = "warm-up" if round == 0 else f"round {round}"
            for scenario in chosen:
                for server in (vsftpd, ours):
                    sampled = server is ours and scenario["key"] == "c"
                    seconds, size, cpu, peak = measure(server, scenario, sampleMemory=sampled)
                    log(f"{label:8} {scenario['key']} {server.name:8} {seconds:7.2f} s {size / seconds / MB:7.1f} MB/s"
                        f"  CPU {cpu:6.2f} s")
                    if round > 0:
                        results[(scenario["key"], server.name)].append((size / seconds / MB, cpu / (size / GIB)))
                        if sampled:
                            peaks.append(peak)
                if scenario["key"] == "b" and round > 0:
                    names = list(scenario["expected"])
                    seconds = durableFloor(floorFolder, sources["five"], names)
                    size = len(names) * sources["five"].stat().st_size
                    log(f"{label:8} b floor    {seconds:7.2f} s {size / seconds / MB:7.1f} MB/s  (no network)")
                    floors.append(size / seconds / MB)
            emptyAndFlush(theirFolder)
            emptyAndFlush(ourFolder)
        idleAfter = ours.rss()

        print(f"\nfolders on {fileSystem} under {work}; medians of {options.rounds} rounds after a warm-up")
        print(f"{'scenario':42} {'vsftpd+sync':>12} {'ftpserve':>10} {'ratio':>6}   "
              f"{'CPU s/GiB vsftpd':>16} {'ftpserve':>8}")
        for scenario in chosen:
            theirs = results[(scenario["key"], "vsftpd")]
            mine = results[(scenario["key"], "ftpserve")]
            theirSpeed = statistics.median(speed for speed, _ in theirs)
            mySpeed = statistics.median(speed for speed, _ in mine)
            theirCPU = statistics.median(cpu for _, cpu in theirs)
            myCPU = statistics.median(cpu for _, cpu in mine)
            print(f"{scenario['name']:42} {theirSpeed:7.1f} MB/s {mySpeed:5.1f} MB/s {mySpeed / theirSpeed:5.2f}x   "
                  f"{theirCPU:16.2f} {myCPU:8.2f}")
            if scenario["key"] == "b" and floors:
                floor = statistics.median(floors)
                print(f"{'   its floor: write, fsync, rename, fsync':42} {'':12} {floor:5.1f} MB/s {mySpeed / floor:5.2f}x"
                      f" of the floor (same files, no network)")
        print(f"ftpserve VmRSS: idle {idleRSS / MIB:.1f} MiB"
              + (f", during c at most {max(peaks) / MIB:.1f} MiB" if peaks else "")
              + f", idle at the end {idleAfter / MIB:.1f} MiB")
    finally:
        for server in servers:
            server.stop()
        removeTestUser()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
