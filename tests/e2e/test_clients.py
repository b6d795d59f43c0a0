"""Real FTP clients upload real photos, as cameras do: every file arrives intact,
under its name, with its `received` event, over one control connection."""

import ftplib
import subprocess
import time
from typing import Callable, NamedTuple

import pytest

from conftest import CAMERA_ADDRESS, PASSWORD, PORT, SERVER_ADDRESS, USER, WAIT, Control, folderNames, match

URL = f"ftp://{SERVER_ADDRESS}:{PORT}/"
CURL = ["curl", "-sS", "--connect-timeout", "10", "--max-time", "60", "--user", f"{USER}:{PASSWORD}"]


class Client(NamedTuple):
    arguments: Callable  # local photo paths -> the command line, None for the in-process ftplib
    photos: int  # how many photos it sends
    names: list  # remote names in order; None: the local names
    sends: list  # command lines it must send, in this order (others may come between)


def lftp(paths):
    puts = "; ".join(f'put "{path}"' for path in paths)
    # Left at its defaults lftp asks for TLS first and goes on without it after "502 TLS not available.".
    return ["lftp", "-c", f"set net:max-retries 1; set net:timeout 10; "
                          f'open -u "{USER},{PASSWORD}" -p {PORT} {SERVER_ADDRESS}; {puts}; bye']


CLIENTS = {
    "curl EPSV": Client(lambda paths: CURL + ["-T", str(paths[0]), URL], 1, None, ["EPSV", "STOR photo0.jpg"]),
    "curl PASV": Client(lambda paths: CURL + ["--disable-epsv", "-T", str(paths[0]), URL], 1, None,
                        ["PASV", "STOR photo0.jpg"]),
    # The directories never exist on disk, and CWD into them succeeds, so curl needs no MKD.
    "curl into a new path": Client(
        lambda paths: CURL + ["--ftp-create-dirs", "-T", str(paths[0]), URL + "DCIM/100CANON/"], 1, None,
        ["CWD DCIM", "CWD 100CANON", "STOR photo0.jpg"]),
    "curl several in one connection": Client(
        lambda paths: CURL + ["-T", "{" + ",".join(map(str, paths)) + "}", URL], 3, None,
        ["STOR photo0.jpg", "EPSV", "STOR photo1.jpg", "EPSV", "STOR photo2.jpg"]),
    "lftp": Client(lftp, 1, None, ["FEAT", "AUTH TLS", "OPTS UTF8 ON", "USER camera", "PASV", "STOR photo0.jpg"]),
    "busybox ftpput": Client(
        lambda paths: ["busybox", "ftpput", "-u", USER, "-p", PASSWORD, "-P", str(PORT), SERVER_ADDRESS,
                       "/DCIM/100/IMG_0001.JPG", str(paths[0])], 1, ["IMG_0001.JPG"],
        ["STOR /DCIM/100/IMG_0001.JPG"]),
    "ncftpput": Client(
        lambda paths: ["ncftpput", "-t", "10", "-u", USER, "-p", PASSWORD, "-P", str(PORT), SERVER_ADDRESS,
                       "/DCIM", *map(str, paths)], 2, None,
        ["CWD /DCIM", "PASV", "STOR photo0.jpg", "PASV", "STOR photo1.jpg"]),
    "python ftplib": Client(None, 2, ["IMG_0001.JPG", "IMG_0002.JPG"],
                            ["PASV", "STOR IMG_0001.JPG", "PASV", "STOR IMG_0002.JPG"]),
}


def ftplibUpload(network, paths, names):
    with network.camera.entered(), ftplib.FTP() as ftp:
        ftp.connect(SERVER_ADDRESS, PORT, timeout=WAIT)
        ftp.login(USER, PASSWORD)
        for path, name in zip(paths, names):
            with open(path, "rb") as source:
                assert ftp.storbinary(f"STOR {name}", source) == "226 Transfer complete."
        ftp.quit()


def isSubsequence(wanted, lines):
    remaining = iter(lines)
    return all(any(line == want for line in remaining) for want in wanted)


@pytest.mark.parametrize("name", CLIENTS)
def test_client_upload_arrives_intact(name, network, server, photos):
    client = CLIENTS[name]
    paths = [photos.get(f"photo{i}") for i in range(client.photos)]
    names = client.names or [path.name for path in paths]
    if client.arguments is None:
        ftplibUpload(network, paths, names)
    else:
        result = subprocess.run(network.camera.command(*client.arguments(paths)), capture_output=True, text=True,
                                timeout=90)
        assert result.returncode == 0, result.stderr

    server.waitForEvent(match("disconnected", client=CAMERA_ADDRESS))
    for remote, path in zip(names, paths):
        event = server.waitForEvent(match("received", name=remote))
        assert (event["savedName"], event["size"], event["client"]) == (remote, path.stat().st_size, CAMERA_ADDRESS)
        assert (server.folder / remote).read_bytes() == path.read_bytes()
    assert folderNames(server.folder) == sorted(names)
    assert server.count(match("connected")) == 1
    assert server.count(match("rejected")) == 0
    # Without --progress, uploads in progress are not printed.
    assert server.count(match("receiving")) == 0
    assert isSubsequence(client.sends, server.commands(CAMERA_ADDRESS)), server.commands()


def test_progress_of_a_slow_upload(network, startServer, photos):
    """With --progress: "receiving" when the data connection opens, then growing counts at most
    four times a second, all before the upload's end."""
    server = startServer("--minimum-free-space", "0", "--progress")
    data = photos.bytes("slow", width=800, height=600, noise=True)
    pieces = 20
    control = Control(network).login()
    port = control.passive()
    control.expect("STOR SLOW.JPG", "150 Ready to receive.\r\n")
    started = time.monotonic()
    with control.dataConnection(port) as data_socket:
        for i in range(pieces):  # about two seconds
            data_socket.sendall(data[i * len(data) // pieces : (i + 1) * len(data) // pieces])
            time.sleep(0.1)
    assert control.reply() == b"226 Transfer complete.\r\n"
    duration = time.monotonic() - started
    server.waitForEvent(match("received", name="SLOW.JPG"))

    kinds = [e["event"] for e in server.events if e.get("name") == "SLOW.JPG"]
    progress = [e for e in server.events if e.get("event") == "receiving"]
    assert kinds[-1] == "received" and set(kinds[:-1]) == {"receiving"}, kinds
    assert all(e["name"] == "SLOW.JPG" and e["client"] == CAMERA_ADDRESS for e in progress), progress
    counts = [e["bytes"] for e in progress]
    assert counts[0] == 0 and counts == sorted(counts) and 0 < counts[-1] <= len(data), counts
    assert 4 <= len(counts) <= duration * 4 + 2, (duration, counts)
