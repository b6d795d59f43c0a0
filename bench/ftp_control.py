"""The benchmarks' FTP control client (bench/link, bench/soak): a raw control connection whose
replies are read the moment they arrive, with nothing buffered out of sight of select()."""

import contextlib


class Control:
    """An FTP control connection over a connected socket; replies as text (a multi-line reply as one
    text, its lines joined by CRLF)."""

    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""

    def close(self):
        with contextlib.suppress(OSError):
            self.sock.close()

    def waiting(self):
        """Whether a reply (or its first line) has arrived and not yet been read."""
        return b"\n" in self.buffer

    def receive(self):
        """Reads what the server sent into the buffer; raises ConnectionError when it closed."""
        chunk = self.sock.recv(65536)
        if not chunk:
            raise ConnectionError("control connection closed by the server")
        self.buffer += chunk

    def reply(self):
        while True:
            end = self.buffer.find(b"\n")
            if end >= 0:
                first = self.buffer[: end + 1]
                if first[3:4] != b"-":
                    self.buffer = self.buffer[end + 1 :]
                    return first.decode(errors="replace").rstrip("\r\n")
                closing = self.buffer.find(b"\n" + first[:3] + b" ")
                if closing >= 0 and self.buffer.find(b"\n", closing + 1) >= 0:
                    length = self.buffer.find(b"\n", closing + 1) + 1
                    text, self.buffer = self.buffer[:length], self.buffer[length:]
                    return text.decode(errors="replace").rstrip("\r\n")
            self.receive()

    def command(self, line, expected=None):
        """Sends one command and returns its reply; with `expected`, a reply that does not start with
        it raises ConnectionError."""
        self.sock.sendall((line + "\r\n").encode())
        reply = self.reply()
        if expected is not None and not reply.startswith(expected):
            raise ConnectionError(f"{line.split()[0]}: {reply}")
        return reply

    def passive(self):
        """EPSV: the data port the server listens on."""
        reply = self.command("EPSV", "229")
        return int(reply.split("|||")[1].split("|")[0])
