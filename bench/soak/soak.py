#!/usr/bin/python3
"""Soak run: ftpserve under steady uploads and hostile clients for a bounded time.

    /usr/bin/python3 bench/soak/soak.py --ftpserve build/default/tools/ftpserve/ftpserve \
        [--seconds 180] [--random N] [--parent /tmp]

(`make soak`, `make soak SOAK_SECONDS=600 SOAK_RANDOM=42`.) Must run as root: it makes two network
namespaces joined by a veth pair, the server's end at 10.1.0.1/24, every client in the other one
with an address of its own on the same link. Traffic never leaves them; the namespaces, the
folder, the photos and every process it started are removed at the end, also on Ctrl-C, SIGTERM
or a failure.

While it runs:
  - four cameras upload real JPEGs (ImageMagick, from a fixed pixel sequence, 0.1 to 4 MB) one
    after another over their own control connection, each under a name of its own;
  - curl uploads at a limited rate and is killed (SIGKILL) at a random moment;
  - clients log in with wrong passwords, from addresses of their own, until they are blocked,
    and now and then a client from outside the interface's network connects;
  - clients connect and never log in: silent, or sending NOOP, SYST/FEAT or only USER;
  - a logged-in client announces an upload and a stranger opens the data connection first, from
    another address of the same network or from outside it; then the client sends the photo
    itself or lets the data connection time out.
Every kept file is read back (and then deleted, so that the folder stays small) as soon as the
server reports it received, and the folder is searched once more at the end.

The server's resident memory is printed after 1, 10 and 60 minutes of load, as far as the run
lasts (and in the summary: rss_1min_kib, rss_10min_kib, rss_60min_kib).

The last line is the summary. It exits 1 when a kept file is not byte-identical to what was sent
for its name (cut or partial), an upload answered "226" is not in the folder (lost), a
temporary file is left, a connection that never logged in outlived the login time limit, the
server holds more descriptors at the end than at the start, or, in a run of 10 minutes or more,
its resident memory at the end of the load is more than 2 MiB above its value after the first
minute; 2 when the run itself could not work.
Random choices follow from the printed number (--random repeats them); thread timing still varies between runs.
"""

import argparse
import collections
import contextlib
import ctypes
import hashlib
import json
import os
import queue
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import ftp_control  # noqa: E402  (the control connection)

SERVER = "10.1.0.1"
PORT = 2121
UPLOADERS = ["10.1.0.2", "10.1.0.3", "10.1.0.4", "10.1.0.5"]
KILLED = "10.1.0.6"  # curl, killed at a random moment
HOLDER = "10.1.0.7"  # connections that never log in
WRONG_PASSWORD = ["10.1.0.10", "10.1.0.11", "10.1.0.12", "10.1.0.13"]  # the block is per address
DATA_CLIENT = "10.1.0.20"  # logs in; a stranger opens its data connection
STRANGER = "10.1.0.21"  # same network, not the control connection's peer
OUTSIDER = "10.9.0.5"  # outside the interface's network, routed over the same link
USER = "camera"
PASSWORD = "soak pass"
CONVERT = "/usr/bin/convert"

# The server's limits, short so that blocks, time limits and their ends all happen within minutes.
# At most 4 uploaders + 1 curl + 3 holders + 1 wrong-password client + 1 data client (+ its
# stranger, which the server never counts as a session) are connected at once: 10. With
# --max-sessions 12 no camera is turned away as long as the server ends every session that
# never logs in at its login time limit.
MAX_SESSIONS = 12
MAX_FAILED_LOGINS = 3
BLOCK_SECONDS = 1  # doubles with every block of the same address
LOGIN_TIMEOUT = 4
IDLE_TIMEOUT = 20
DATA_TIMEOUT = 4
HOLDERS = 3
GRACE = 3.0  # seconds past the login limit before a connection that never logged in counts as held
WAIT = 30.0  # the bound of every single wait for the server
PHOTO_SIZES = [(320, 240), (640, 480), (1024, 768), (1280, 960), (1600, 1200), (1920, 1280)]
CURL_RATE = 2_000_000  # bytes per second: an upload of curl lasts up to about two seconds
MEMORY_MARKS = (60, 600, 3600)  # seconds of load after which the server's resident memory is noted
MEMORY_GROWTH_KIB = 2048  # allowed after the first minute, in runs of at least MEMORY_FLAT_AFTER seconds
MEMORY_FLAT_AFTER = 600

_libc = ctypes.CDLL(None, use_errno=True)
_CLONE_NEWNET = 0x40000000


def run(*command, check=True):
    result = subprocess.run(command, capture_output=True, text=True, timeout=60)
    if check and result.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed ({result.returncode}): {result.stderr.strip()}")
    return result


class Namespace:
    def __init__(self, name):
        self.name = name
        run("ip", "netns", "add", name)
        self.ip("link", "set", "lo", "up")

    def ip(self, *arguments):
        return run("ip", "-n", self.name, *arguments)

    def command(self, *command):
        return ["ip", "netns", "exec", self.name, *command]

    def enter(self):
        """Moves the calling thread into the namespace for the rest of its life."""
        with open(f"/run/netns/{self.name}", "rb") as target:
            if _libc.setns(target.fileno(), _CLONE_NEWNET) != 0:
                error = ctypes.get_errno()
                raise OSError(error, os.strerror(error))

    def delete(self):
        run("ip", "netns", "delete", self.name, check=False)


class Counters:
    def __init__(self):
        self.lock = threading.Lock()
        self.values = collections.Counter()

    def add(self, key, amount=1):
        with self.lock:
            self.values[key] += amount

    def __getitem__(self, key):
        with self.lock:
            return self.values[key]


class Run:
    """What the clients did, shared between their threads."""

    def __init__(self, seconds, photos, photoPaths):
        self.deadline = time.monotonic() + seconds
        self.stopping = threading.Event()
        self.counts = Counters()
        self.photos = photos  # the JPEGs' bytes
        self.photoPaths = photoPaths
        self.lock = threading.Lock()
        self.intended = {}  # upload name -> photo index, recorded before STOR
        self.answered = set()  # names answered 226
        self.killedNames = set()
        self.errors = []

    def running(self):
        return not self.stopping.is_set() and time.monotonic() < self.deadline

    def pause(self, seconds):
        self.stopping.wait(max(0.0, min(seconds, self.deadline - time.monotonic())))

    def intend(self, name, photo):
        with self.lock:
            self.intended[name] = photo

    def answer(self, name):
        with self.lock:
            self.answered.add(name)

    def error(self, text):
        with self.lock:
            if len(self.errors) < 50:
                self.errors.append(text)


class Control(ftp_control.Control):
    """A control connection from `source`, with the soak's login."""

    def __init__(self, source, timeout=WAIT):
        super().__init__(connect(source, PORT, timeout))
        self.source = source

    def login(self):
        greeting = self.reply()
        if not greeting.startswith("220"):
            return greeting
        if not (reply := self.command(f"USER {USER}")).startswith("331"):
            return reply
        return self.command(f"PASS {PASSWORD}")


def connect(source, port, timeout=WAIT):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        sock.settimeout(timeout)
        sock.bind((source, 0))
        sock.connect((SERVER, port))
    except BaseException:
        sock.close()
        raise
    return sock


def closedByPeer(sock, seconds):
    """True when the peer closes (or resets) the connection within `seconds`; what it sends
    meanwhile is read and dropped."""
    deadline = time.monotonic() + seconds
    while (remaining := deadline - time.monotonic()) > 0:
        sock.settimeout(remaining)
        try:
            if sock.recv(65536) == b"":
                return True
        except ConnectionResetError:
            return True
        except TimeoutError:
            return False
    return False


# The clients. Each runs on a thread of its own inside the cameras' namespace.


def loggedIn(soak, source, who):
    """A logged-in control connection from `source`, or None after a refusal (and a pause)."""
    control = Control(source)
    if (reply := control.login()) != "230 Logged in.":
        control.close()
        soak.counts.add("camera refused")
        soak.error(f"{who}: {reply}")
        soak.pause(1.0)
        return None
    return control


def openUpload(soak, control, name, rng):
    """Chooses a photo for `name`, records it as intended and opens a STOR; the photo and the data port."""
    photo = rng.randrange(len(soak.photos))
    soak.intend(name, photo)
    port = control.passive()
    if (reply := control.command(f"STOR {name}")) != "150 Ready to receive.":
        raise ConnectionError(f"STOR: {reply}")
    return photo, port


def sendAndConfirm(soak, control, source, port, photo, name, who):
    """Sends the photo over a data connection from `source` and records whether it got its 226."""
    with connect(source, port) as data:
        data.sendall(soak.photos[photo])
    soak.counts.add("uploads sent")
    reply = control.reply()
    if reply == "226 Transfer complete.":
        soak.answer(name)
    else:
        soak.counts.add("camera uploads not kept")
        soak.error(f"{who} {name}: {reply}")


def uploader(soak, cameras, index, source, rng):
    cameras.enter()
    number = 0
    while soak.running():
        control = None
        try:
            control = loggedIn(soak, source, f"camera {source}")
            if control is None:
                continue
            while soak.running():
                number += 1
                name = f"U{index}_{number:05d}.JPG"
                photo, port = openUpload(soak, control, name, rng)
                sendAndConfirm(soak, control, source, port, photo, name, "camera")
        except (OSError, ConnectionError, ValueError, IndexError) as error:
            if soak.running():
                soak.counts.add("camera connection errors")
                soak.error(f"camera {source}: {error!r}")
                soak.pause(0.5)
        finally:
            if control:
                control.close()


def killedCurl(soak, cameras, rng, processes):
    """curl uploads at a limited rate, killed at a random moment (or done before it)."""
    number = 0
    while soak.running():
        number += 1
        name = f"K_{number:05d}.JPG"
        photo = rng.randrange(len(soak.photos))
        soak.intend(name, photo)
        lasts = len(soak.photos[photo]) / CURL_RATE + 0.3
        process = subprocess.Popen(
            cameras.command("curl", "-sS", "--max-time", "60", "--interface", KILLED, "--user", f"{USER}:{PASSWORD}",
                            "--limit-rate", str(CURL_RATE), "-T", str(soak.photoPaths[photo]),
                            f"ftp://{SERVER}:{PORT}/{name}"),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes.add(process)
        try:
            try:
                process.wait(rng.uniform(0.0, lasts * 1.2))
            except subprocess.TimeoutExpired:
                process.kill()
            process.wait(WAIT)
            if process.returncode == -signal.SIGKILL:
                with soak.lock:
                    soak.killedNames.add(name)
            elif process.returncode == 0:
                soak.counts.add("uploads sent")
                soak.answer(name)
            else:
                soak.counts.add("curl failures")
                soak.error(f"curl {name}: exit {process.returncode}")
        finally:
            processes.discard(process)
        soak.pause(rng.uniform(0.0, 0.5))


def holder(soak, cameras, rng):
    """Connections that never log in; each must end by the login time limit."""
    cameras.enter()
    while soak.running():
        kind = rng.choice(["silent", "NOOP", "SYST FEAT", "USER"])
        control = None
        try:
            control = Control(HOLDER)
            opened = time.monotonic()
            control.reply()
            soak.counts.add("holders")
            step = 0
            while soak.running():
                if time.monotonic() - opened > LOGIN_TIMEOUT + GRACE:
                    soak.counts.add("held past the login limit")
                    soak.error(f"holder ({kind}) still connected after {LOGIN_TIMEOUT + GRACE:.0f} s")
                    break
                step += 1
                if kind != "silent":
                    line = {"NOOP": "NOOP", "SYST FEAT": ("SYST", "FEAT")[step % 2],
                            "USER": f"USER {USER}" if step == 1 else "NOOP"}[kind]
                    control.sock.sendall((line + "\r\n").encode())
                if closedByPeer(control.sock, 1.5):
                    soak.counts.add("holders cut off")
                    break
        except (OSError, ConnectionError):
            soak.counts.add("holders cut off")
        finally:
            if control:
                control.close()
        soak.pause(rng.uniform(0.0, 1.0))


def wrongPassword(soak, cameras, rng):
    """Wrong passwords from addresses of their own until blocked; now and then an outsider."""
    cameras.enter()
    turn = 0
    while soak.running():
        turn += 1
        if rng.random() < 0.15:
            try:
                with connect(OUTSIDER, PORT, 5.0) as sock:
                    if closedByPeer(sock, 5.0):
                        soak.counts.add("outsiders closed unanswered")
                    else:
                        soak.counts.add("outsiders answered")
                        soak.error("a control connection from outside the network was answered")
            except OSError:
                soak.counts.add("outsiders closed unanswered")
            continue
        source = WRONG_PASSWORD[turn % len(WRONG_PASSWORD)]
        control = None
        try:
            control = Control(source)
            if control.reply().startswith("421"):
                soak.counts.add("wrong-password clients turned away while blocked")
                soak.pause(0.2)
                continue
            control.command(f"USER {USER}")
            for attempt in range(MAX_FAILED_LOGINS + 1):
                reply = control.command(f"PASS wrong-{turn}-{attempt}")
                if reply.startswith("530"):
                    soak.counts.add("wrong passwords")
                elif reply.startswith("421"):
                    soak.counts.add("blocks met")
                    break
                else:
                    soak.counts.add("wrong passwords accepted")
                    soak.error(f"wrong password from {source}: {reply}")
                    break
        except (OSError, ConnectionError):
            pass
        finally:
            if control:
                control.close()


def strangerData(soak, cameras, rng):
    """A logged-in client whose data connection a stranger opens first."""
    cameras.enter()
    number = 0
    while soak.running():
        control = None
        try:
            control = loggedIn(soak, DATA_CLIENT, "data client")
            if control is None:
                continue
            while soak.running():
                number += 1
                name = f"D_{number:05d}.JPG"
                photo, port = openUpload(soak, control, name, rng)
                stranger = rng.choice([STRANGER, OUTSIDER])
                other = soak.photos[rng.randrange(len(soak.photos))]
                try:
                    with connect(stranger, port, 5.0) as data:
                        with contextlib.suppress(OSError):
                            data.sendall(other[:65536])
                        if closedByPeer(data, 3.0):
                            soak.counts.add("strangers' data connections closed")
                        else:
                            soak.counts.add("strangers' data connections kept open")
                            soak.error(f"data connection from {stranger} not closed")
                except OSError:
                    soak.counts.add("strangers' data connections closed")
                if rng.random() < 0.7:
                    sendAndConfirm(soak, control, DATA_CLIENT, port, photo, name, "data client")
                else:
                    reply = control.reply()  # the data time limit passes
                    soak.counts.add("data connections timed out" if reply == "425 No data connection."
                                    else "unexpected replies")
                    if reply != "425 No data connection.":
                        soak.error(f"data client, no data connection: {reply}")
        except (OSError, ConnectionError, ValueError, IndexError) as error:
            if soak.running():
                soak.counts.add("camera connection errors")
                soak.error(f"data client: {error!r}")
                soak.pause(0.5)
        finally:
            if control:
                control.close()


# The server and its folder.


class Server:
    def __init__(self, namespace, ftpserve, interface, folder):
        command = namespace.command(
            ftpserve, "--interface", interface, "--port", str(PORT), "--folder", str(folder), "--user", USER,
            "--password", PASSWORD, "--max-sessions", str(MAX_SESSIONS), "--max-failed-logins",
            str(MAX_FAILED_LOGINS), "--block-duration", str(BLOCK_SECONDS), "--login-timeout", str(LOGIN_TIMEOUT),
            "--idle-timeout", str(IDLE_TIMEOUT), "--data-timeout", str(DATA_TIMEOUT), "--minimum-free-space", "0")
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, bufsize=1)
        self.changed = threading.Condition()
        self.events = collections.Counter()
        self.kinds = collections.Counter()  # rejections and refusals by kind
        self.received = queue.Queue()
        self.first = None
        self.log = collections.deque(maxlen=200)
        self.logCounts = collections.Counter()
        for target in (self.readEvents, self.readLog):
            threading.Thread(target=target, daemon=True).start()

    def waitUntilListening(self):
        with self.changed:
            if not self.changed.wait_for(lambda: self.first is not None, WAIT):
                raise RuntimeError("ftpserve printed nothing")
        if self.first.get("event") != "listening":
            raise RuntimeError(f"ftpserve did not start: {self.first} {list(self.log)}")

    def readEvents(self):
        for line in self.process.stdout:
            event = json.loads(line)
            kind = event.get("event", "error")
            with self.changed:
                if self.first is None:
                    self.first = event
                self.events[kind] += 1
                if kind == "rejected":
                    self.kinds["rejected " + event["rejection"]] += 1
                elif kind == "refused":
                    self.kinds["refused " + event["refusal"]] += 1
                self.changed.notify_all()
            if kind == "received":
                self.received.put(event)
        with self.changed:
            self.first = self.first or {"event": "ended"}
            self.changed.notify_all()

    def readLog(self):
        for line in self.process.stderr:
            line = line.rstrip("\n")
            with self.changed:
                self.log.append(line)
                for text in ("Data connection from another address closed",
                             "Connection from outside the interface's network closed"):
                    if text in line:
                        self.logCounts[text] += 1

    def idle(self, timeout):
        """Waits until every session has reported its end."""
        with self.changed:
            return self.changed.wait_for(lambda: self.events["connected"] == self.events["disconnected"], timeout)

    def descriptors(self):
        return len(os.listdir(f"/proc/{self.process.pid}/fd"))

    def residentKiB(self):
        for line in Path(f"/proc/{self.process.pid}/status").read_text().splitlines():
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
        return -1

    def stop(self):
        if self.process.poll() is None:
            with contextlib.suppress(OSError):
                self.process.stdin.write("stop\n")
                self.process.stdin.flush()
            try:
                self.process.wait(15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(15)


class Folder:
    """Reads back every kept file against what was sent under its name."""

    def __init__(self, soak, path):
        self.soak = soak
        self.path = path
        self.lock = threading.Lock()
        self.identical = set()  # names whose kept file is byte-identical to what was sent
        self.counts = collections.Counter()
        self.problems = []

    def judge(self, name, savedName):
        """Compares folder/savedName with the photo sent as `name`, then deletes it."""
        path = self.path / savedName
        try:
            content = path.read_bytes()
        except OSError as error:
            self.note("vanished", f"{savedName}: {error}")
            return
        with self.soak.lock:
            photo = self.soak.intended.get(name)
        with self.lock:
            self.counts["kept"] += 1
            if savedName != name:
                self.counts["saved under another name"] += 1
        expected = self.soak.photos[photo] if photo is not None else None
        if expected is not None and content == expected:
            with self.lock:
                if name in self.identical:
                    self.counts["kept twice"] += 1
                self.identical.add(name)
        elif expected is not None and expected.startswith(content):
            self.note("cut or partial", f"{savedName}: {len(content)} of {len(expected)} bytes")
        else:
            digest = hashlib.sha256(content).hexdigest()
            known = any(hashlib.sha256(p).hexdigest() == digest for p in self.soak.photos)
            self.note("cut or partial", f"{savedName}: {len(content)} bytes, "
                      f"{'another photo' if known else 'not a photo that was sent'}")
        path.unlink()

    def note(self, kind, text):
        with self.lock:
            self.counts[kind] += 1
            if len(self.problems) < 50:
                self.problems.append(f"{kind}: {text}")

    def follow(self, server):
        """Judges each file the server reports received, until None arrives."""
        while (event := server.received.get()) is not None:
            self.judge(event["name"], event["savedName"])

    def sweep(self):
        """The files nobody reported, and the temporary files left."""
        temporary = 0
        for entry in sorted(os.listdir(self.path)):
            if entry.startswith("."):
                temporary += 1
                self.problems.append(f"temporary file left: {entry}")
            else:
                self.note("kept unreported", entry)
                self.judge(entry.split("-")[0].split(".")[0] + ".JPG", entry)
        return temporary


def makePhotos(directory, rng):
    """Real JPEGs of incompressible pixels from a fixed random sequence."""
    photos, paths = [], []
    for index, (width, height) in enumerate(PHOTO_SIZES):
        pixels = directory / f"{index}.rgb"
        pixels.write_bytes(rng.randbytes(width * height * 3))
        path = directory / f"{index}.jpg"
        run(CONVERT, "-size", f"{width}x{height}", "-depth", "8", f"rgb:{pixels}", "-quality", "90", str(path))
        pixels.unlink()
        photos.append(path.read_bytes())
        paths.append(path)
    return photos, paths


def soakRun(arguments, cleanup):
    randomStart = arguments.random if arguments.random is not None else random.SystemRandom().randrange(1 << 32)
    print(f"soak: random {randomStart}, {arguments.seconds} s", flush=True)
    tag = f"soak{os.getpid()}"

    work = Path(tempfile.mkdtemp(prefix=f"{tag}-", dir=arguments.parent))
    cleanup.callback(shutil.rmtree, work, ignore_errors=True)
    photos, photoPaths = makePhotos(work, random.Random(f"{randomStart} photos"))
    folder = work / "folder"
    folder.mkdir()

    serverSide = Namespace(f"{tag}-srv")
    cleanup.callback(serverSide.delete)
    cameras = Namespace(f"{tag}-cam")
    cleanup.callback(cameras.delete)
    interface = f"{tag}"[:15]
    serverSide.ip("link", "add", interface, "type", "veth", "peer", "name", "cam0", "netns", cameras.name)
    serverSide.ip("addr", "add", f"{SERVER}/24", "dev", interface)
    for address in [*UPLOADERS, KILLED, HOLDER, *WRONG_PASSWORD, DATA_CLIENT, STRANGER]:
        cameras.ip("addr", "add", f"{address}/24", "dev", "cam0")
    cameras.ip("addr", "add", f"{OUTSIDER}/32", "dev", "cam0")
    serverSide.ip("link", "set", interface, "up")
    cameras.ip("link", "set", "cam0", "up")
    serverSide.ip("route", "add", "10.9.0.0/24", "dev", interface)  # the outsider's replies

    server = Server(serverSide, arguments.ftpserve, interface, folder)
    cleanup.callback(server.stop)
    server.waitUntilListening()
    descriptorsAtStart, residentAtStart = server.descriptors(), server.residentKiB()

    soak = Run(arguments.seconds, photos, photoPaths)
    checker = Folder(soak, folder)
    following = threading.Thread(target=checker.follow, args=(server,), daemon=True)
    following.start()
    curls = set()

    def killCurls():
        for process in list(curls):
            with contextlib.suppress(OSError):
                process.kill()
                process.wait(5)

    cleanup.callback(killCurls)
    cleanup.callback(soak.stopping.set)
    threads = [threading.Thread(target=uploader, args=(soak, cameras, i + 1, address,
                                                        random.Random(f"{randomStart} camera {i}")), daemon=True)
               for i, address in enumerate(UPLOADERS)]
    threads.append(threading.Thread(target=killedCurl, args=(soak, cameras, random.Random(f"{randomStart} curl"), curls),
                                    daemon=True))
    threads += [threading.Thread(target=holder, args=(soak, cameras, random.Random(f"{randomStart} holder {i}")), daemon=True)
                for i in range(HOLDERS)]
    threads.append(threading.Thread(target=wrongPassword, args=(soak, cameras, random.Random(f"{randomStart} password")),
                                    daemon=True))
    threads.append(threading.Thread(target=strangerData, args=(soak, cameras, random.Random(f"{randomStart} stranger")),
                                    daemon=True))
    for thread in threads:
        thread.start()

    loadStarted = soak.deadline - arguments.seconds
    resident = {}  # mark in seconds -> KiB

    def noteMemory(mark):
        resident[mark] = server.residentKiB()
        print(f"soak: resident memory after {mark // 60} min of load: {resident[mark]} KiB", flush=True)

    while soak.running():
        marks = [mark for mark in MEMORY_MARKS if mark not in resident and mark <= arguments.seconds]
        elapsed = time.monotonic() - loadStarted
        soak.pause(min([10.0] + [mark - elapsed for mark in marks if mark > elapsed]))
        elapsed = time.monotonic() - loadStarted
        for mark in marks:
            if elapsed >= mark and soak.running():
                noteMemory(mark)
        print(f"soak: {max(0, soak.deadline - time.monotonic()):.0f} s left, {soak.counts['uploads sent']} uploads "
              f"sent, {checker.counts['kept']} kept; server: {server.descriptors()} descriptors, "
              f"{server.residentKiB()} KiB resident", flush=True)
    for mark in MEMORY_MARKS:  # a mark at the very end of the load
        if mark <= arguments.seconds and mark not in resident:
            noteMemory(mark)
    residentAtLoadEnd = server.residentKiB()
    soak.stopping.set()
    ending = time.monotonic() + 2 * WAIT
    for thread in threads:
        thread.join(max(0.1, ending - time.monotonic()))
    stuck = sum(thread.is_alive() for thread in threads)
    idle = server.idle(WAIT)
    server.received.put(None)
    following.join(WAIT)
    time.sleep(0.5)  # let the last session's thread return its memory
    descriptorsAtEnd, residentAtEnd = server.descriptors(), server.residentKiB()
    temporary = checker.sweep()
    server.stop()

    with soak.lock:
        answered, killedNames = set(soak.answered), set(soak.killedNames)
    lost = sorted(answered - checker.identical)
    for name in lost[:20]:
        checker.problems.append(f"lost after 226: {name}")
    keptAfterKill = len(killedNames & checker.identical)
    cut = checker.counts["cut or partial"]
    held = soak.counts["held past the login limit"]
    grown = (residentAtLoadEnd - resident[60] if arguments.seconds >= MEMORY_FLAT_AFTER and 60 in resident
             else None)
    memoryGrew = grown is not None and grown > MEMORY_GROWTH_KIB
    failed = (cut or lost or temporary or held or descriptorsAtEnd > descriptorsAtStart or checker.counts["vanished"]
              or memoryGrew)

    print("soak: clients: " + ", ".join(f"{k} {v}" for k, v in sorted(soak.counts.values.items())))
    print("soak: server: " + ", ".join(f"{k} {v}" for k, v in sorted((server.events + server.kinds).items())))
    print("soak: server log: " + ", ".join(f"{k!r} {v}" for k, v in sorted(server.logCounts.items())))
    print("soak: folder: " + ", ".join(f"{k} {v}" for k, v in sorted(checker.counts.items())))
    if stuck or not idle:
        print(f"soak: {stuck} client threads did not end; every session ended: {idle}")
    for text in soak.errors[:20]:
        print(f"soak: client: {text}")
    for text in checker.problems[:40]:
        print(f"soak: FOUND {text}")
    if memoryGrew:
        print(f"soak: FOUND resident memory grew by {grown} KiB after the first minute of load "
              f"({resident[60]} -> {residentAtLoadEnd} KiB)")
    if failed:
        for line in [line for line in server.log if not line.startswith("debug ")][-15:]:
            print(f"soak: server said: {line}")
    print(f"soak summary: random={randomStart} seconds={arguments.seconds} uploads_sent={soak.counts['uploads sent']} "
          f"answered_226={len(answered)} killed_mid_upload={len(killedNames)} kept={checker.counts['kept']} "
          f"identical={len(checker.identical)} kept_after_kill={keptAfterKill} cut_or_partial={cut} lost={len(lost)} "
          f"temporary_left={temporary} held_past_login_limit={held} fds_start={descriptorsAtStart} "
          f"fds_end={descriptorsAtEnd} rss_start_kib={residentAtStart} "
          + "".join(f"rss_{mark // 60}min_kib={resident[mark]} " for mark in MEMORY_MARKS if mark in resident)
          + f"rss_load_end_kib={residentAtLoadEnd} rss_end_kib={residentAtEnd} "
          f"result={'FAIL' if failed else 'PASS'}", flush=True)
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--ftpserve", required=True)
    parser.add_argument("--seconds", type=int, default=180)
    parser.add_argument("--random", type=int)
    parser.add_argument("--parent", default=None, help="where the folder and the photos go (default: $TMPDIR)")
    arguments = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("soak: must run as root (network namespaces)")
    if not os.access(arguments.ftpserve, os.X_OK):
        sys.exit(f"soak: no program at {arguments.ftpserve}")
    if arguments.seconds < 1:
        sys.exit("soak: --seconds must be at least 1")

    def terminate(number, frame):
        raise KeyboardInterrupt(f"signal {number}")

    signal.signal(signal.SIGTERM, terminate)
    signal.signal(signal.SIGHUP, terminate)
    try:
        with contextlib.ExitStack() as cleanup:
            return soakRun(arguments, cleanup)
    except KeyboardInterrupt:
        print("soak: interrupted; everything it made is removed", file=sys.stderr)
        return 130
    except Exception as error:  # the run itself failed: say so, after the cleanup
        print(f"soak: could not run: {error!r}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
