"""Shared fixtures of the end-to-end tests.

The server (tools/ftpserve, path in $FTPSERVE) runs in a network namespace of
its own and the cameras in another, joined by a veth pair: the server's end is
the chosen interface at 10.1.0.1/24, the camera's end holds 10.1.0.2/24.
Everything a test makes (namespaces, mounts, folders, processes) is removed
when it ends, also when it fails. Names carry the process id and a counter so
that test files can run in parallel.

As root, through ctest (`ctest --test-dir build/default -L e2e`) or by hand:

    PYTHONDONTWRITEBYTECODE=1 FTPSERVE=build/default/tools/ftpserve/ftpserve \
        /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/e2e/test_clients.py
"""

import contextlib
import ctypes
import itertools
import json
import os
import random
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import pytest

sys.dont_write_bytecode = True

SERVER_ADDRESS = "10.1.0.1"
CAMERA_ADDRESS = "10.1.0.2"
SECOND_CAMERA_ADDRESS = "10.1.0.3"
PORT = 2121
USER = "camera"
PASSWORD = "s3cret pass"
CONVERT = "/usr/bin/convert"  # ImageMagick itself, whatever else is on PATH
WAIT = 15.0  # seconds: the bound of every wait for something that must happen

_counter = itertools.count(1)
_libc = ctypes.CDLL(None, use_errno=True)
_CLONE_NEWNET = 0x40000000


def unique(prefix):
    return f"{prefix}{os.getpid()}x{next(_counter)}"


def run(*command, check=True, timeout=30):
    result = subprocess.run(command, capture_output=True, text=True, timeout=timeout)
    if check and result.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed ({result.returncode}): {result.stderr.strip()}")
    return result


def _setns(descriptor):
    if _libc.setns(descriptor, _CLONE_NEWNET) != 0:
        error = ctypes.get_errno()
        raise OSError(error, os.strerror(error))


class Namespace:
    """A network namespace with its loopback up; `delete()` removes it and its interfaces."""

    def __init__(self, role):
        self.name = unique(f"e2e-{role}-")
        run("ip", "netns", "add", self.name)
        self.ip("link", "set", "lo", "up")

    def ip(self, *arguments):
        return run("ip", "-n", self.name, *arguments)

    def command(self, *command):
        """The argument list that runs `command` inside this namespace."""
        return ["ip", "netns", "exec", self.name, *command]

    @contextlib.contextmanager
    def entered(self):
        """Moves the calling thread (not the process) into the namespace and back:
        sockets made meanwhile belong to the namespace for good."""
        original = os.open("/proc/thread-self/ns/net", os.O_RDONLY)
        target = os.open(f"/run/netns/{self.name}", os.O_RDONLY)
        try:
            _setns(target)
            try:
                yield self
            finally:
                _setns(original)
        finally:
            os.close(target)
            os.close(original)

    def delete(self):
        run("ip", "netns", "delete", self.name, check=False)


class Network:
    """The server's namespace and the camera's, joined by a veth pair."""

    def __init__(self, cleanup):
        self.server = Namespace("srv")
        cleanup.callback(self.server.delete)
        self.camera = Namespace("cam")
        cleanup.callback(self.camera.delete)
        self._cleanup = cleanup
        self.interface = unique("ftp")
        self.cameraInterface = "cam0"
        self.server.ip("link", "add", self.interface, "type", "veth", "peer", "name", self.cameraInterface,
                       "netns", self.camera.name)
        self.server.ip("addr", "add", f"{SERVER_ADDRESS}/24", "dev", self.interface)
        self.camera.ip("addr", "add", f"{CAMERA_ADDRESS}/24", "dev", self.cameraInterface)
        self.server.ip("link", "set", self.interface, "up")
        self.camera.ip("link", "set", self.cameraInterface, "up")

    def addCameraAddress(self, cidr):
        self.camera.ip("addr", "add", cidr, "dev", self.cameraInterface)

    def addOtherLink(self, serverCidr, otherCidr):
        """A third namespace joined to the server's by a second veth pair."""
        other = Namespace("oth")
        self._cleanup.callback(other.delete)
        name = unique("oth")
        self.server.ip("link", "add", name, "type", "veth", "peer", "name", "oth0", "netns", other.name)
        self.server.ip("addr", "add", serverCidr, "dev", name)
        other.ip("addr", "add", otherCidr, "dev", "oth0")
        self.server.ip("link", "set", name, "up")
        other.ip("link", "set", "oth0", "up")
        return other


def connect(namespace, port, source=None, address=SERVER_ADDRESS, timeout=WAIT):
    """A TCP socket made in `namespace`, bound to `source` if given, connected to address:port."""
    with namespace.entered():
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            sock.settimeout(timeout)
            if source:
                sock.bind((source, 0))
            sock.connect((address, port))
        except BaseException:
            sock.close()
            raise
    return sock


def receiveAll(sock):
    """Everything the peer sends until it closes (a reset counts as a close)."""
    chunks = []
    try:
        while chunk := sock.recv(65536):
            chunks.append(chunk)
    except ConnectionResetError:
        pass
    return b"".join(chunks)


class Control:
    """A raw FTP control connection from the camera's namespace; replies as raw bytes."""

    def __init__(self, network, source=None):
        self.namespace = network.camera
        self.source = source
        self.sock = connect(self.namespace, PORT, source)
        self.buffer = b""

    def close(self):
        self.sock.close()

    def send(self, line):
        """Sends a text line with CR LF, or bytes exactly as given."""
        self.sock.sendall(line if isinstance(line, bytes) else (line + "\r\n").encode())

    def _takeReply(self):
        end = self.buffer.find(b"\n")
        if end < 0:
            return None
        first = self.buffer[: end + 1]
        length = end + 1
        if first[3:4] == b"-":  # multi-line: up to the line that starts with the code and a space
            while True:
                following = self.buffer.find(b"\n", length)
                if following < 0:
                    return None
                line = self.buffer[length : following + 1]
                length = following + 1
                if line.startswith(first[:3] + b" "):
                    break
        reply, self.buffer = self.buffer[:length], self.buffer[length:]
        return reply

    def reply(self):
        """The next whole reply, bytes as they came; fails when the server closes first."""
        while (reply := self._takeReply()) is None:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError(f"closed by the server; pending {self.buffer!r}")
            self.buffer += chunk
        return reply

    def command(self, line):
        self.send(line)
        return self.reply()

    def expect(self, line, expected):
        got = self.command(line)
        assert got == expected.encode(), f"{line!r}: {got!r}"

    def isClosed(self):
        """True when the server has closed the connection and sent nothing more."""
        rest = self.buffer + receiveAll(self.sock)
        assert rest == b"", f"unexpected bytes before the close: {rest!r}"
        return True

    def isSilent(self, seconds):
        """True when nothing arrives for `seconds` (a bounded look for an absent reply)."""
        self.sock.settimeout(seconds)
        try:
            chunk = self.sock.recv(65536)
            self.buffer += chunk
            return False
        except TimeoutError:
            return True
        finally:
            self.sock.settimeout(WAIT)

    def greet(self):
        assert self.reply() == b"220 Ready.\r\n"
        return self

    def login(self):
        self.greet()
        self.expect(f"USER {USER}", "331 Password required.\r\n")
        self.expect(f"PASS {PASSWORD}", "230 Logged in.\r\n")
        return self

    def passive(self):
        """EPSV; the announced port."""
        reply = self.command("EPSV").decode()
        assert reply.startswith("229 Entering Extended Passive Mode (|||") and reply.endswith("|)\r\n"), reply
        return int(reply.split("|||")[1].split("|")[0])

    def dataConnection(self, port, source=None):
        return connect(self.namespace, port, source or self.source)

    def upload(self, name, data):
        """EPSV, STOR, the bytes on the data connection; the final reply."""
        port = self.passive()
        self.expect(f"STOR {name}", "150 Ready to receive.\r\n")
        with self.dataConnection(port) as data_socket:
            try:
                data_socket.sendall(data)
            except (BrokenPipeError, ConnectionResetError):
                pass  # the server stopped reading: its reply says why
        return self.reply()


def match(kind, **fields):
    """A predicate on events: this kind with these field values."""
    return lambda event: event.get("event") == kind and all(event.get(k) == v for k, v in fields.items())


class Server:
    """tools/ftpserve in the server's namespace: stdout JSON lines become `events`,
    stderr lines are kept in `log`, `send` writes a line to its standard input."""

    def __init__(self, network, folder, *options, interface=None, port=PORT):
        ftpserve = os.environ.get("FTPSERVE")
        if not ftpserve or not os.access(ftpserve, os.X_OK):
            pytest.fail("set FTPSERVE to the ftpserve program (build/<preset>/tools/ftpserve/ftpserve)")
        self.network = network
        self.folder = Path(folder)
        self.events = []
        self.lines = []  # standard output as it came
        self.log = []
        self.exitCode = None
        self._changed = threading.Condition()
        self._syncCount = itertools.count(1)
        command = network.server.command(
            ftpserve, "--interface", interface or network.interface, "--port", str(port), "--folder", str(folder),
            "--user", USER, "--password", PASSWORD, *options)
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, bufsize=1)
        self._readers = [threading.Thread(target=self._read, args=(self.process.stdout, self.events, True)),
                         threading.Thread(target=self._read, args=(self.process.stderr, self.log, False))]
        for reader in self._readers:
            reader.daemon = True
            reader.start()
        self.first = self.waitForEvent(lambda e: True, what="the first line")

    def _read(self, stream, lines, isJson):
        for line in stream:
            line = line.rstrip("\n")
            with self._changed:
                if isJson:
                    self.lines.append(line)
                lines.append(json.loads(line) if isJson else line)
                self._changed.notify_all()
        with self._changed:
            self._changed.notify_all()

    def _waitFor(self, lines, predicate, timeout, what):
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                found = next((line for line in lines if predicate(line)), None)
                if found is not None:
                    return found
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise AssertionError(f"no {what} within {timeout} s; events {self.events}; log {self.log[-20:]}")
                self._changed.wait(remaining)

    def waitForEvent(self, predicate, timeout=WAIT, what="such event"):
        """The first event, already seen or still to come, that fulfils the predicate."""
        return self._waitFor(self.events, predicate, timeout, what)

    def waitForCount(self, predicate, count, timeout=WAIT):
        """Waits until `count` events fulfil the predicate (fails on more)."""
        self.waitForEvent(lambda _: self.count(predicate) >= count, timeout, f"{count} such events")
        assert self.count(predicate) == count, self.events

    def waitForLog(self, text, timeout=WAIT):
        return self._waitFor(self.log, lambda line: text in line, timeout, f"log line {text!r}")

    def count(self, predicate):
        with self._changed:
            return sum(1 for event in self.events if predicate(event))

    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def command(self, line):
        """Sends a control line and returns once ftpserve has taken it: the line after
        it names no command, and the harness says so in order."""
        self.send(line)
        marker = f"sync-{next(self._syncCount)}"
        self.send(marker)
        self.waitForLog(f"unknown command: {marker}")

    def stop(self, timeout=WAIT):
        """stop on standard input: {"event":"stopped"} comes last and the exit code is 0."""
        self.send("stop")
        self.exitCode = self.process.wait(timeout)
        for reader in self._readers:
            reader.join(timeout)
        assert self.events[-1] == {"event": "stopped"}, self.events[-5:]
        assert self.exitCode == 0, self.log[-20:]

    def waitForExit(self, timeout=WAIT):
        self.exitCode = self.process.wait(timeout)
        for reader in self._readers:
            reader.join(timeout)
        return self.exitCode

    def kill(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait(WAIT)
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            with contextlib.suppress(OSError):
                stream.close()

    def commands(self, client=None):
        """The command lines the sessions logged, as "VERB argument" (PASS shows ***)."""
        prefix = f"debug session {client}: " if client else "debug session "
        with self._changed:
            return [line.split(": ", 1)[1].rstrip() for line in self.log if line.startswith(prefix)]

    def sanitizerReports(self):
        return [line for line in self.log if "Sanitizer" in line or "runtime error:" in line]


@pytest.fixture
def network():
    with contextlib.ExitStack() as cleanup:
        yield Network(cleanup)


@pytest.fixture
def folder():
    path = Path(tempfile.mkdtemp(prefix="e2e-folder-"))
    yield path
    shutil.rmtree(path, ignore_errors=True)


@pytest.fixture
def tmpfs():
    """A factory of small tmpfs mounts: tmpfs("4m") gives an empty, mounted folder."""
    mounts = []

    def make(size, readOnly=False):
        path = Path(tempfile.mkdtemp(prefix=unique("e2e-tmpfs-")))
        mounts.append(path)
        run("mount", "-t", "tmpfs", "-o", f"size={size},mode=0755", "tmpfs", str(path))
        if readOnly:
            run("mount", "-o", "remount,ro", str(path))
        return path

    yield make
    for path in mounts:
        if run("umount", str(path), check=False).returncode != 0:
            run("umount", "-l", str(path), check=False)
        with contextlib.suppress(OSError):
            path.rmdir()


@pytest.fixture
def startServer(network, folder, tmpfs):
    """A factory: startServer(*options, folder=...) runs ftpserve and waits for it to listen.
    Every server still running at the end is stopped (or killed), before any tmpfs goes;
    sanitizer reports fail the test."""
    servers = []

    def start(*options, folder=folder, expectListening=True, **keywords):
        server = Server(network, folder, *options, **keywords)
        servers.append(server)
        if expectListening:
            assert server.first == {"event": "listening", "interface": keywords.get("interface", network.interface),
                                    "port": keywords.get("port", PORT)}, server.first
        return server

    yield start
    reports = []
    for server in servers:
        if server.process.poll() is None:
            with contextlib.suppress(Exception):
                server.send("stop")
                server.process.wait(WAIT)
        server.kill()
        for reader in server._readers:
            reader.join(WAIT)
        reports += server.sanitizerReports()
    assert not reports, "\n".join(reports)


@pytest.fixture
def server(startServer):
    """A server with the defaults, apart from a free-space minimum that a test disk always meets."""
    return startServer("--minimum-free-space", "0")


class Photos:
    """Real JPEGs made by ImageMagick, once per test process."""

    def __init__(self, directory):
        self.directory = directory
        self.made = {}

    def get(self, key, width=640, height=480, noise=False):
        """The path of photo `key` (different keys, different pictures)."""
        if key not in self.made:
            path = self.directory / f"{key}.jpg"
            if noise:
                # Incompressible pixels from a fixed sequence per photo: the same picture every run.
                pixels = self.directory / f"{key}.rgb"
                pixels.write_bytes(random.Random(len(self.made) + 1).randbytes(width * height * 3))
                source = ["-depth", "8", f"rgb:{pixels}"]
            else:
                source = ["plasma:"]
            run(CONVERT, "-size", f"{width}x{height}", *source, "-quality", "92", str(path))
            self.made[key] = path
        return self.made[key]

    def bytes(self, key, **keywords):
        return self.get(key, **keywords).read_bytes()

    def withThumbnail(self, key, **keywords):
        """Photo `key` as cameras write it, with an Exif segment right after the start of image
        that holds a small thumbnail, itself a whole JPEG: (the bytes, the length of their
        beginning that ends with the thumbnail's end-of-image marker)."""
        main = self.bytes(key, **keywords)
        thumbnail = self.bytes(f"{key}-thumbnail", width=80, height=60)
        ifd1 = 8 + 2 + 12 + 4
        thumbnailAt = ifd1 + 2 + 2 * 12 + 4
        tiff = (b"MM\x00\x2a" + struct.pack(">I", 8)
                + struct.pack(">HHHIHH", 1, 274, 3, 1, 1, 0) + struct.pack(">I", ifd1)  # orientation
                + struct.pack(">HHHIIHHII", 2, 513, 4, 1, thumbnailAt, 514, 4, 1, len(thumbnail))
                + struct.pack(">I", 0) + thumbnail)
        segment = b"\xff\xe1" + struct.pack(">H", 2 + 6 + len(tiff)) + b"Exif\x00\x00" + tiff
        assert len(segment) <= 0xFFFF + 2
        return main[:2] + segment + main[2:], 2 + len(segment)

    def tiff(self, key):
        """A 64 x 48 RGB TIFF from ImageMagick (libtiff), as bytes."""
        path = self.directory / f"{key}.tif"
        if not path.exists():
            run(CONVERT, "-size", "64x48", "gradient:red-blue", f"tif:{path}")
        return path.read_bytes()


@pytest.fixture(scope="session")
def photos():
    directory = Path(tempfile.mkdtemp(prefix="e2e-photos-"))
    yield Photos(directory)
    shutil.rmtree(directory, ignore_errors=True)


def folderNames(folder):
    """Every entry of the folder, hidden ones included."""
    return sorted(os.listdir(folder))
