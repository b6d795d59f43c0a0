#!/usr/bin/env python3
"""Records the starting corpus of ControlFuzzer from real clients.

Usage: make-control-corpus.py FTPSERVE OUTPUT

Runs ftpserve on 127.0.0.1 (FTP over TLS allowed, raw files accepted, each
conversation reported) behind a proxy of its own on the control connection,
and lets curl, lftp and Python's ftplib upload a photo, list the folder and
leave, in the clear and over TLS. Each conversation becomes inputs in the
fuzzer's form (ControlFuzzer.cpp): a byte of options, the control bytes, and
after each "\\0DATA\\0" what the camera sends on a data connection:
  plain-*      the bytes the client sent on the control connection, as the
               proxy saw them;
  raw-tls-*    the same of a TLS conversation: its bytes after AUTH TLS are
               the client's side of the handshake, which meet the server's;
  tls-*        the commands of a TLS conversation, from the server's report
               (PASS's argument restored), for a camera that makes the
               handshake itself.
Nothing leaves the machine: every connection is to 127.0.0.1.
"""

import ftplib
import io
import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

USER = "camera"
PASSWORD = "fuzz-password-2026"
SEPARATOR = b"\0DATA\0"
CLIENT_SECONDS = 30

# Options byte (ControlFuzzer.cpp): bits 0-1 FTP over TLS (1 allowed,
# 2 required), 2 the camera makes the handshake, 4 raw accepted, 5 transcript.
ALLOWED, REQUIRED, TLS_CAMERA, RAW, TRANSCRIPT = 1, 2, 4, 16, 32


class Proxy:
    """Relays each control connection to the server, keeping what the client sent."""

    def __init__(self, server_port):
        self.server_port = server_port
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.listener.settimeout(CLIENT_SECONDS)
        self.port = self.listener.getsockname()[1]
        self.conversations = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socket.create_connection(("127.0.0.1", self.server_port), timeout=CLIENT_SECONDS)
            sent = bytearray()
            self.conversations.append(sent)
            for source, target, record in ((client, server, sent), (server, client, None)):
                threading.Thread(target=self._relay, args=(source, target, record), daemon=True).start()

    @staticmethod
    def _relay(source, target, record):
        source.settimeout(CLIENT_SECONDS)
        try:
            while True:
                chunk = source.recv(65536)
                if not chunk:
                    break
                if record is not None:
                    record.extend(chunk)
                target.sendall(chunk)
        except OSError:
            pass
        for sock in (target, source):
            try:
                sock.shutdown(socket.SHUT_WR if sock is target else socket.SHUT_RD)
            except OSError:
                pass

    def take(self):
        """The bytes of the one conversation since the last call, once it has ended."""
        time.sleep(0.3)
        taken = b"".join(bytes(c) for c in self.conversations)
        self.conversations.clear()
        return taken


class Server:
    def __init__(self, ftpserve, work):
        folder = os.path.join(work, "folder")
        os.mkdir(folder)
        self.process = subprocess.Popen(
            [ftpserve, "--interface", "lo", "--port", "0", "--folder", folder, "--user", USER,
             "--password", PASSWORD, "--accept-raw", "--transcript", "--tls", "allowed",
             "--tls-folder", os.path.join(work, "tls"), "--login-timeout", "10", "--data-timeout", "10"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.lines = []
        first = json.loads(self.process.stdout.readline())
        if first.get("event") != "listening":
            raise SystemExit(f"ftpserve did not start: {first}")
        self.port = first["port"]
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(json.loads(line))

    def commands(self):
        """The commands of the conversations reported since the last call."""
        time.sleep(0.3)
        taken = [e["command"] for e in self.lines
                 if e.get("event") == "transcript" and e.get("command") and not e.get("reply", "1").startswith("1")]
        self.lines.clear()
        return ["PASS " + PASSWORD if c.upper().startswith("PASS ") else c for c in taken]

    def stop(self):
        self.process.stdin.write("stop\n")
        self.process.stdin.flush()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def data_parts(lines, uploads):
    """What the camera sends on each data connection: the upload of the STOR
    that follows a PASV or EPSV, nothing for a listing."""
    parts = []
    waiting = False
    upload = iter(uploads)
    for line in lines:
        verb = line.strip().split(" ")[0].upper()
        if verb in ("PASV", "EPSV"):
            if waiting:
                parts.append(b"")
            waiting = True
        elif verb in ("STOR", "LIST", "NLST") and waiting:
            parts.append(next(upload, b"") if verb == "STOR" else b"")
            waiting = False
    return parts


def entry(options, control, parts):
    return bytes([options]) + control + b"".join(SEPARATOR + p for p in parts)


def run(command, **kwargs):
    subprocess.run(command, check=True, timeout=CLIENT_SECONDS, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, **kwargs)


def main():
    ftpserve, output = sys.argv[1], sys.argv[2]
    os.makedirs(output, exist_ok=True)
    work = tempfile.mkdtemp(prefix="pellicor-control-corpus-")
    try:
        record(ftpserve, output, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def record(ftpserve, output, work):
    photo = os.path.join(work, "photo.jpg")
    raw = os.path.join(work, "photo.dng")
    subprocess.run(["convert", "-size", "16x12", "gradient:red-blue", "-strip", "-quality", "60",
                    "jpeg:" + photo], check=True)
    subprocess.run(["convert", "-size", "8x8", "gradient:green-yellow", "-depth", "8", "-compress", "none",
                    "tiff:" + raw], check=True)
    with open(photo, "rb") as f:
        photo_bytes = f.read()
    with open(raw, "rb") as f:
        raw_bytes = f.read()

    server = Server(ftpserve, work)
    proxy = Proxy(server.port)
    url = f"ftp://{USER}:{PASSWORD}@127.0.0.1:{proxy.port}"
    lftp_login = f"open -u {USER},{PASSWORD} -p {proxy.port} 127.0.0.1"
    lftp_plain = "set ftp:ssl-allow no; set net:max-retries 1; set net:timeout 10; "
    lftp_tls = ("set ftp:ssl-force true; set ftp:ssl-protect-data true; set ssl:verify-certificate no; "
                "set net:max-retries 1; set net:timeout 10; ")

    def ftplib_plain():
        with ftplib.FTP() as ftp:
            ftp.connect("127.0.0.1", proxy.port, timeout=CLIENT_SECONDS)
            ftp.login(USER, PASSWORD)
            ftp.sendcmd("SYST")
            ftp.pwd()
            ftp.mkd("DCIM")
            ftp.cwd("DCIM")
            ftp.storbinary("STOR IMG_0002.JPG", io.BytesIO(photo_bytes))
            ftp.storbinary("STOR IMG_0003.DNG", io.BytesIO(raw_bytes))
            ftp.size("IMG_0002.JPG")
            ftp.nlst()
            ftp.cwd("..")
            ftp.quit()

    def ftplib_tls():
        context = ssl.create_default_context()
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE  # the test's own certificate, on loopback
        with ftplib.FTP_TLS(context=context) as ftp:
            ftp.connect("127.0.0.1", proxy.port, timeout=CLIENT_SECONDS)
            ftp.auth()
            ftp.login(USER, PASSWORD)
            ftp.prot_p()
            ftp.storbinary("STOR IMG_0004.JPG", io.BytesIO(photo_bytes))
            ftp.nlst()
            ftp.quit()

    # name, the client's run, whether it speaks TLS, what it uploads in order
    clients = [
        ("curl-upload", lambda: run(["curl", "-sS", "--max-time", "20", "-T", photo, url + "/IMG_0001.JPG"]),
         False, [photo_bytes]),
        ("curl-list", lambda: run(["curl", "-sS", "--max-time", "20", url + "/"]), False, []),
        ("curl-mkdir-upload", lambda: run(["curl", "-sS", "--max-time", "20", "--ftp-create-dirs", "--ftp-pasv",
                                           "-T", photo, url + "/camera/100/IMG_0005.JPG"]), False, [photo_bytes]),
        ("curl-tls-upload", lambda: run(["curl", "-sS", "--max-time", "20", "--ssl-reqd", "--insecure", "-T",
                                         photo, url + "/IMG_0006.JPG"]), True, [photo_bytes]),
        ("lftp-upload", lambda: run(["lftp", "-c", lftp_plain + lftp_login + f"; put {photo} -o IMG_0007.JPG; "
                                     "cls; bye"]), False, [photo_bytes]),
        ("lftp-tls-upload", lambda: run(["lftp", "-c", lftp_tls + lftp_login + f"; put {photo} -o IMG_0008.JPG; "
                                         "cls; bye"]), True, [photo_bytes]),
        ("ftplib", ftplib_plain, False, [photo_bytes, raw_bytes]),
        ("ftplib-tls", ftplib_tls, True, [photo_bytes]),
    ]
    try:
        for name, client, tls, uploads in clients:
            client()
            control = proxy.take()
            commands = server.commands()
            if not control or not commands:
                raise SystemExit(f"{name}: nothing recorded")
            if not tls:
                lines = control.decode("latin-1").split("\n")
                parts = data_parts(lines, uploads)
                write(output, f"plain-{name}", entry(ALLOWED | RAW | TRANSCRIPT, control, parts))
                write(output, f"plain-off-{name}", entry(RAW, control, parts))
                continue
            # The handshake's bytes as the client sent them, for the server's handshake.
            write(output, f"raw-tls-{name}", entry(ALLOWED, control, []))
            plain = "".join(c + "\r\n" for c in commands).encode("utf-8")
            parts = data_parts(commands, uploads)
            write(output, f"tls-{name}", entry(ALLOWED | TLS_CAMERA | RAW, plain, parts))
            write(output, f"tls-required-{name}", entry(REQUIRED | TLS_CAMERA | TRANSCRIPT, plain, parts))
    finally:
        server.stop()


def write(output, name, data):
    with open(os.path.join(output, name), "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
