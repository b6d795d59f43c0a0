"""Raw control lines over a plain socket: every reply byte for byte, for the
commands and line shapes that real clients seldom send."""

import calendar
import re
import time

import pytest

from conftest import CAMERA_ADDRESS, PASSWORD, USER, Control, match, receiveAll

FEAT = "211-Features:\r\n EPSV\r\n PASV\r\n SIZE\r\n MDTM\r\n UTF8\r\n211 End\r\n"
LOG_IN_FIRST = "530 Log in first.\r\n"
NOT_IMPLEMENTED = "502 Command not implemented.\r\n"
OK = "250 OK.\r\n"
NO_FILE = "550 No such file.\r\n"
USE_PASSIVE_FIRST = "425 Use PASV or EPSV first.\r\n"
NOT_ACCEPTED = "553 File type not accepted.\r\n"
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


def pwd(path):
    return '257 "' + path.replace('"', '""') + '" is the current directory.\r\n'


BEFORE_LOGIN = [
    ("NOOP", "200 OK.\r\n"),
    ("noop", "200 OK.\r\n"),
    ("SYST", "215 UNIX Type: L8\r\n"),
    ("FEAT", FEAT),
    ("OPTS UTF8 ON", "200 UTF8 always on.\r\n"),
    ("opts utf8 on", "200 UTF8 always on.\r\n"),
    ("OPTS MLST type;size;", "501 Option not supported.\r\n"),
    ("OPTS", "501 Option not supported.\r\n"),
    ("AUTH TLS", "502 TLS not available.\r\n"),
    ("PASS " + PASSWORD, "503 Send USER first.\r\n"),
    ("PWD", LOG_IN_FIRST),
    ("CWD /DCIM", LOG_IN_FIRST),
    ("PASV", LOG_IN_FIRST),
    ("LIST", LOG_IN_FIRST),
    ("STOR IMG_0001.JPG", LOG_IN_FIRST),
    ("STOR notes.txt", LOG_IN_FIRST),
    ("XYZZY", LOG_IN_FIRST),
    ("", LOG_IN_FIRST),
    ("USER " + USER, "331 Password required.\r\n"),
    ("PASS " + PASSWORD, "230 Logged in.\r\n"),
    ("QUIT", "221 Goodbye.\r\n"),
]

TWENTY_DEEP = "/" + "/".join(f"d{i}" for i in range(20))
AFTER_LOGIN = [
    ("XYZZY", NOT_IMPLEMENTED),
    ("", NOT_IMPLEMENTED),
    ("NOOP\tnow", NOT_IMPLEMENTED),  # a tab separates nothing: one unknown verb
    ("PWD", pwd("/")),
    ("CWD DCIM", OK),
    ("XPWD", pwd("/DCIM")),
    ("CWD   100 CANON  ", OK),
    ("PWD", pwd("/DCIM/100 CANON")),
    ("CDUP", OK),
    ("XCUP", OK),
    ("CDUP", OK),
    ("PWD", pwd("/")),
    ("CWD /a", OK),
    ("CWD ../../x", OK),
    ("PWD", pwd("/x")),
    ("XCWD /a/./b//c/", OK),
    ("CWD", OK),
    ("PWD", pwd("/a/b/c")),
    ("CWD " + TWENTY_DEEP, OK),
    ("PWD", pwd("/" + "/".join(f"d{i}" for i in range(4, 20)))),
    ("CWD /" + "x" * 150, OK),
    ("PWD", pwd("/" + "x" * 100)),
    ("CWD /" + "é" * 150, OK),  # cut by characters, not bytes
    ("PWD", pwd("/" + "é" * 100)),
    ("CWD /", OK),
    ("MKD photos", '257 "/photos" created.\r\n'),
    ("PWD", pwd("/")),
    ('MKD say "hi"', '257 "/say ""hi""" created.\r\n'),
    ("XMKD /a/../b", '257 "/b" created.\r\n'),
    ('CWD q"d', OK),
    ("PWD", '257 "/q""d" is the current directory.\r\n'),
    *[(f"{verb} IMG_0001.JPG", "550 Not allowed.\r\n")
      for verb in ("RMD", "XRMD", "DELE", "RNFR", "RNTO", "RETR", "APPE", "STOU", "SITE")],
    ("TYPE I", "200 Type set.\r\n"),
    ("TYPE A N", "200 Type set.\r\n"),
    ("MODE S", "200 Mode set.\r\n"),
    ("mode s", "200 Mode set.\r\n"),
    ("MODE B", "504 Only stream mode.\r\n"),
    ("MODE", "504 Only stream mode.\r\n"),
    ("STRU F", "200 Structure set.\r\n"),
    ("stru f", "200 Structure set.\r\n"),
    ("STRU R", "504 Only file structure.\r\n"),
    ("ALLO 123456", "202 No storage allocation necessary.\r\n"),
    ("REST 0", "350 Restarting at 0.\r\n"),
    ("REST 00", "502 Resume not supported.\r\n"),
    ("REST 100", "502 Resume not supported.\r\n"),
    ("ABOR", "226 No transfer to abort.\r\n"),
    ("PORT 10,1,0,2,200,10", "502 Use passive mode.\r\n"),
    ("EPRT |1|10.1.0.2|51210|", "502 Use passive mode.\r\n"),
    ("LIST", USE_PASSIVE_FIRST),
    ("NLST", USE_PASSIVE_FIRST),
    ("STOR IMG_0001.JPG", USE_PASSIVE_FIRST),
    ("STOR photo.CR3", NOT_ACCEPTED),  # raw files are off
    ("STOR", NOT_ACCEPTED),
    ("STOR /DCIM/.hidden.jpg", NOT_ACCEPTED),
    ("STOR a:b.jpg", NOT_ACCEPTED),
    ("SIZE IMG_0001.JPG", NO_FILE),
    ("MDTM IMG_0001.JPG", NO_FILE),
    ("SYST", "215 UNIX Type: L8\r\n"),
    ("FEAT", FEAT),
    ("PASS wrong", "530 Login incorrect.\r\n"),  # counted, but the session stays logged in
    ("PWD", pwd('/q"d')),
    ("USER " + USER, "331 Password required.\r\n"),
    ("PWD", LOG_IN_FIRST),
    ("STOR IMG_0001.JPG", LOG_IN_FIRST),
    ("PASS " + PASSWORD, "230 Logged in.\r\n"),
    ("PWD", pwd('/q"d')),
    ("QUIT", "221 Goodbye.\r\n"),
]


def runScript(control, script):
    wrong = [(line, expected, got) for line, expected in script
             if (got := control.command(line)) != expected.encode()]
    assert wrong == []
    assert control.isClosed()


def test_command_table_before_login(network, server):
    runScript(Control(network).greet(), BEFORE_LOGIN)
    server.waitForEvent(match("disconnected"))
    assert [e["event"] for e in server.events] == ["listening", "connected", "loggedIn", "disconnected"]


def test_command_table_after_login(network, server):
    runScript(Control(network).login(), AFTER_LOGIN)
    server.waitForEvent(match("disconnected"))
    assert [(e["name"], e["rejection"]) for e in server.events if e["event"] == "rejected"] == [
        ("photo.CR3", "fileType"), ("", "fileType"), (".hidden.jpg", "fileType"), ("a:b.jpg", "fileType")]
    assert server.count(match("refused", client=CAMERA_ADDRESS, refusal="wrongPassword")) == 1
    assert server.count(match("loggedIn")) == 2
    assert "PASS ***" in server.commands() and not any(PASSWORD in line for line in server.log)


# Bytes sent in one segment, and every reply they must get.
LINE_CASES = {
    "carriage return inside": (b"NO\rOP\r\n", "200 OK.\r\n"),
    "lone line feed": (b"NOOP\n", "200 OK.\r\n"),
    "two commands in one segment": (b"SYST\r\nNOOP\r\n", "215 UNIX Type: L8\r\n200 OK.\r\n"),
    "spaces around": (b"   noop   \r\n", "200 OK.\r\n"),
    "8192 bytes before the line feed": (b"NOOP" + b" " * 8187 + b"\r\n", "200 OK.\r\n"),
    "8193 bytes before the line feed": (b"NOOP" + b" " * 8188 + b"\r\nNOOP\r\n", "500 Line too long.\r\n200 OK.\r\n"),
    "far too long": (b"X" * 30000 + b"\r\nSYST\r\n", "500 Line too long.\r\n215 UNIX Type: L8\r\n"),
    "tab after the verb": (b"NOOP\tnow\r\n", LOG_IN_FIRST),
    "invalid UTF-8": (b"\xff\xfeNOOP\r\nNOOP\r\n", LOG_IN_FIRST + "200 OK.\r\n"),
}


def test_line_cutting(network, server):
    control = Control(network).greet()
    wrong = []
    for name, (sent, expected) in LINE_CASES.items():
        control.send(sent)
        got = b""
        while len(got) < len(expected.encode()):
            got += control.reply()
        if got != expected.encode():
            wrong.append((name, got))
    assert wrong == []


def test_overlong_line_answered_once_its_line_feed_arrives(network, server):
    control = Control(network).greet()
    control.send(b"NOOP" + b" " * 8188)  # with the CR to come: 8193 bytes before the line feed
    assert control.isSilent(0.5)
    control.send(b"\r\n")
    assert control.reply() == b"500 Line too long.\r\n"
    control.expect("NOOP", "200 OK.\r\n")


def transfer(control, line, port, data=b""):
    """Runs one transfer command on `port`: what the data connection carried and the final reply."""
    control.send(line)
    preliminary = control.reply()
    with control.dataConnection(port) as data_socket:
        data_socket.sendall(data)
        if data:
            data_socket.shutdown(2)
        received = receiveAll(data_socket)
    return preliminary, received, control.reply()


def listLine(path):
    status = path.stat()
    local = time.localtime(status.st_mtime)
    stamp = f"{MONTHS[local.tm_mon - 1]} {local.tm_mday:02d} {local.tm_hour:02d}:{local.tm_min:02d}"
    return f"-rw-r--r--   1 ftp      ftp      {status.st_size} {stamp} {path.name}\r\n"


def test_saved_names_answer_size_mdtm_and_listings(network, server, photos):
    folder = server.folder
    (folder / "notes.txt").write_text("not a photo")
    (folder / "c.cr3").write_bytes(b"raw files are off")
    control = Control(network).login()
    first, second = photos.bytes("first"), photos.bytes("second")
    assert control.upload("/DCIM/100/IMG_0001.JPG", first) == b"226 Transfer complete.\r\n"
    assert control.upload("IMG_0001.JPG", second) == b"226 Transfer complete.\r\n"
    server.waitForEvent(match("received", savedName="IMG_0001-2.JPG"))
    assert [e["savedName"] for e in server.events if e["event"] == "received"] == ["IMG_0001.JPG", "IMG_0001-2.JPG"]
    assert (folder / "IMG_0001.JPG").read_bytes() == first and (folder / "IMG_0001-2.JPG").read_bytes() == second

    stored = folder / "IMG_0001-2.JPG"
    mdtm = time.strftime("%Y%m%d%H%M%S", time.gmtime(stored.stat().st_mtime))
    for line, expected in [
        ("SIZE IMG_0001.JPG", f"213 {len(second)}\r\n"),
        ("SIZE /DCIM/100/IMG_0001.JPG", f"213 {len(second)}\r\n"),
        ("MDTM IMG_0001.JPG", f"213 {mdtm}\r\n"),
        ("SIZE IMG_0001-2.JPG", f"213 {len(second)}\r\n"),
        ("SIZE notes.txt", NO_FILE),
        ("MDTM c.cr3", NO_FILE),
        ("SIZE missing.jpg", NO_FILE),
    ]:
        control.expect(line, expected)
    assert calendar.timegm(time.strptime(mdtm, "%Y%m%d%H%M%S")) == int(stored.stat().st_mtime)

    names = ["IMG_0001-2.JPG", "IMG_0001.JPG"]  # code point order, the store's files hidden
    expectedList = "".join(listLine(folder / name) for name in names).encode()
    for line, preliminary, body in [
        ("NLST", "150 Here comes the listing.\r\n", "".join(f"{n}\r\n" for n in names).encode()),
        ("LIST -la", "150 Here comes the listing.\r\n", expectedList),
        ("LIST /elsewhere", "150 Here comes the listing.\r\n", expectedList),
    ]:
        assert transfer(control, line, control.passive()) == (preliminary.encode(), body, b"226 Listing sent.\r\n")

    # Its name free again, the next upload is stored under it: SIZE and MDTM answer for that one.
    (folder / "IMG_0001.JPG").unlink()
    third = photos.bytes("third")
    assert control.upload("IMG_0001.JPG", third) == b"226 Transfer complete.\r\n"
    assert (folder / "IMG_0001.JPG").read_bytes() == third
    control.expect("SIZE IMG_0001.JPG", f"213 {len(third)}\r\n")


def test_passive_listener_serves_one_transfer(network, startServer, photos):
    server = startServer("--minimum-free-space", "0", "--data-timeout", "1")
    control = Control(network).login()
    reply = control.command("PASV").decode()
    found = re.fullmatch(r"227 Entering Passive Mode \(10,1,0,1,(\d+),(\d+)\)\r\n", reply)
    assert found, reply
    first = int(found[1]) * 256 + int(found[2])
    assert 50000 <= first <= 50100

    # A second PASV replaces the first listener; only the second is announced and used.
    reply = control.command("EPSV ALL").decode()
    second = int(re.fullmatch(r"229 Entering Extended Passive Mode \(\|\|\|(\d+)\|\)\r\n", reply)[1])
    if first != second:
        with pytest.raises(ConnectionRefusedError):
            control.dataConnection(first).close()
    control.expect("CWD /DCIM", OK)  # the listener outlives other commands
    assert transfer(control, "NLST", second)[1:] == (b"", b"226 Listing sent.\r\n")
    control.expect("LIST", USE_PASSIVE_FIRST)  # used up by the transfer

    # A refused name closes the listener the camera opened for it.
    port = control.passive()
    control.expect("STOR notes.txt", NOT_ACCEPTED)
    with pytest.raises(ConnectionRefusedError):
        control.dataConnection(port).close()
    control.expect("STOR IMG_0001.JPG", USE_PASSIVE_FIRST)
    assert control.upload("IMG_0001.JPG", photos.bytes("first")) == b"226 Transfer complete.\r\n"

    # A camera that never connects: the wait ends after the data time limit, without an event.
    control.passive()
    control.expect("STOR IMG_0002.JPG", "150 Ready to receive.\r\n")
    assert control.reply() == b"425 No data connection.\r\n"
    control.expect("STOR IMG_0002.JPG", USE_PASSIVE_FIRST)
    server.waitForEvent(match("received", name="IMG_0001.JPG"))
    control.expect("QUIT", "221 Goodbye.\r\n")
    server.waitForEvent(match("disconnected"))
    assert [(e["event"], e["name"]) for e in server.events if "name" in e] == [
        ("rejected", "notes.txt"), ("received", "IMG_0001.JPG")]


def test_raw_files_through_sessions_when_accepted(network, startServer, photos):
    server = startServer("--minimum-free-space", "0", "--accept-raw")
    folder = server.folder
    (folder / "notes.txt").write_text("not a photo")
    raw = photos.tiff("raw")
    control = Control(network).login()
    assert control.upload("DSC_0001.NEF", raw) == b"226 Transfer complete.\r\n"
    server.waitForEvent(match("received", savedName="DSC_0001.NEF"))
    assert control.upload("IMG_0002.JPG", photos.bytes("first")) == b"226 Transfer complete.\r\n"
    # libtiff writes the directory after the image data: the first half has none.
    assert control.upload("DSC_0002.NEF", raw[: len(raw) // 2]) == b"451 File incomplete, not kept.\r\n"
    assert (folder / "DSC_0001.NEF").read_bytes() == raw

    stored = folder / "DSC_0001.NEF"
    mdtm = time.strftime("%Y%m%d%H%M%S", time.gmtime(stored.stat().st_mtime))
    for line, expected in [
        ("SIZE DSC_0001.NEF", f"213 {len(raw)}\r\n"),
        ("SIZE dsc_0001.nef", NO_FILE),  # names are as stored
        ("MDTM /DCIM/DSC_0001.NEF", f"213 {mdtm}\r\n"),
        ("SIZE DSC_0002.NEF", NO_FILE),
        ("SIZE notes.txt", NO_FILE),
    ]:
        control.expect(line, expected)
    names = ["DSC_0001.NEF", "IMG_0002.JPG"]
    for line, body in [("NLST", "".join(f"{n}\r\n" for n in names).encode()),
                       ("LIST", "".join(listLine(folder / n) for n in names).encode())]:
        assert transfer(control, line, control.passive()) == (
            b"150 Here comes the listing.\r\n", body, b"226 Listing sent.\r\n")
    assert [(e["event"], e["name"]) for e in server.events if "name" in e] == [
        ("received", "DSC_0001.NEF"), ("received", "IMG_0002.JPG"), ("rejected", "DSC_0002.NEF")]


@pytest.mark.parametrize("width", [1, 2], ids=["one port", "two ports"])
def test_passive_range_announces_each_of_its_ports(width, network, startServer):
    low = 50200
    startServer("--minimum-free-space", "0", "--passive-ports", f"{low}-{low + width - 1}")
    control = Control(network).login()
    announced = set()
    for _ in range(40):  # the first port is chosen at random: both of two show within a few
        port = control.passive()
        assert low <= port < low + width, port
        announced.add(port)
        assert transfer(control, "NLST", port)[1:] == (b"", b"226 Listing sent.\r\n")
        if len(announced) == width:
            break
    assert announced == set(range(low, low + width))

    # Every port held by a listener: the next camera finds none free.
    holders = [control] + [Control(network).login() for _ in range(width - 1)]
    held = {holder.passive() for holder in holders}
    assert held == announced
    control.expect("NOOP", "200 OK.\r\n")
    other = Control(network).login()
    other.expect("EPSV", "425 No passive port free.\r\n")
