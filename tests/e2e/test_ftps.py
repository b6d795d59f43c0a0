"""FTP over TLS (explicit, AUTH TLS) with real clients: curl, Python's ftplib.FTP_TLS, lftp and
openssl s_client, against ftpserve --tls allowed|required with its own certificate authority;
what Required refuses, Off as a plain server, the ends of an encrypted upload, and a server
certificate issued anew for a new address that a client holding only the root still trusts."""

import ftplib
import os
import socket
import ssl
import stat
import subprocess
import time

import pytest

from conftest import (CAMERA_ADDRESS, PASSWORD, PORT, SERVER_ADDRESS, USER, WAIT, Control, folderNames, match,
                      run)

URL = f"ftp://{SERVER_ADDRESS}:{PORT}/"
CURL = ["curl", "-sS", "--connect-timeout", "10", "--max-time", "60", "--user", f"{USER}:{PASSWORD}"]


@pytest.fixture
def tlsFolder(tmp_path):
    path = tmp_path / "authority"
    return path


def rootCertificate(tlsFolder, target):
    """The root's certificate alone (never its key), as the user saves it for a camera."""
    text = (tlsFolder / "ftps-root.pem").read_text()
    begin = text.index("-----BEGIN CERTIFICATE-----")
    end = text.index("-----END CERTIFICATE-----") + len("-----END CERTIFICATE-----")
    target.write_text(text[begin:end] + "\n")
    return target


@pytest.fixture
def startTls(startServer, tlsFolder, tmp_path):
    """startTls(mode, *options): ftpserve with FTPS in `mode` and its authority in tlsFolder; the
    server and the path of the root certificate a client trusts."""

    def start(mode, *options):
        server = startServer("--minimum-free-space", "0", "--tls", mode, "--tls-folder", str(tlsFolder), *options)
        server.certificate = server.waitForEvent(match("certificate"))
        return server, rootCertificate(tlsFolder, tmp_path / "root.crt")

    return start


def tlsContext(root):
    context = ssl.create_default_context(cafile=str(root))
    return context


def ftpsUpload(network, root, uploads, protect=True):
    """Python's FTP_TLS: AUTH TLS, login, PROT P (unless not `protect`), STOR each (name, bytes)."""
    with network.camera.entered(), ftplib.FTP_TLS(context=tlsContext(root), timeout=WAIT) as ftps:
        ftps.connect(SERVER_ADDRESS, PORT)
        ftps.login(USER, PASSWORD)
        if protect:
            ftps.prot_p()
        replies = []
        for name, data in uploads:
            replies.append(ftps.storbinary(f"STOR {name}", _Reader(data)))
        ftps.quit()
        return replies


class _Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def read(self, size):
        chunk = self.data[self.at : self.at + size]
        self.at += len(chunk)
        return chunk


def lftpCommand(root, path, protect=True):
    return ["lftp", "-c", "set net:max-retries 1; set net:timeout 10; set ftp:ssl-force true; "
                          f"set ftp:ssl-protect-data {'true' if protect else 'false'}; "
                          f"set ssl:ca-file {root}; set ssl:verify-certificate true; "
                          f'open -u "{USER},{PASSWORD}" -p {PORT} {SERVER_ADDRESS}; put "{path}"; bye']


def sClient(network, root, version, lines):
    """openssl s_client -starttls ftp limited to one TLS version, sending `lines` after the handshake."""
    script = "".join(f"{line}\r\n" for line in lines)
    command = network.camera.command(
        "sh", "-c", f"(sleep 1; printf '{script}'; sleep 2) | openssl s_client -connect {SERVER_ADDRESS}:{PORT} "
                    f"-starttls ftp {version} -CAfile {root} -verify_ip {SERVER_ADDRESS} -verify_return_error "
                    "-crlf -no_ign_eof")
    return subprocess.run(command, capture_output=True, text=True, timeout=60)


@pytest.mark.parametrize("mode", ["allowed", "required"])
@pytest.mark.parametrize("client", ["curl", "ftplib", "lftp"])
def test_encrypted_upload_arrives_intact(client, mode, network, startTls, photos):
    server, root = startTls(mode)
    path = photos.get("tls")
    if client == "curl":
        # Verifies 10.1.0.1 against the certificate's IP names; resumes the session on the data connection.
        result = subprocess.run(network.camera.command(*CURL, "--ssl-reqd", "--cacert", str(root), "-T", str(path),
                                                       URL), capture_output=True, text=True, timeout=90)
        assert result.returncode == 0, result.stderr
    elif client == "ftplib":
        assert ftpsUpload(network, root, [(path.name, path.read_bytes())]) == ["226 Transfer complete."]
    else:
        result = subprocess.run(network.camera.command(*lftpCommand(root, path)), capture_output=True, text=True,
                                timeout=90)
        assert result.returncode == 0, result.stderr + result.stdout
    event = server.waitForEvent(match("received", name=path.name))
    assert event["size"] == path.stat().st_size
    assert (server.folder / path.name).read_bytes() == path.read_bytes()
    server.waitForEvent(match("disconnected", client=CAMERA_ADDRESS))
    commands = server.commands(CAMERA_ADDRESS)
    auth = next(i for i, line in enumerate(commands) if line.startswith("AUTH "))
    assert commands[auth + 1 :].count("PROT P") == 1, commands
    control = server.waitForLog(f"TLS on the control connection of {CAMERA_ADDRESS}: TLSv1.")
    data = server.waitForLog(f"TLS on the data connection of {CAMERA_ADDRESS}: TLSv1.")
    assert "TLS_" in control or "ECDHE" in control, control
    secured = server.waitForEvent(match("secured", client=CAMERA_ADDRESS))
    assert secured["version"].startswith("TLSv1.") and secured["version"] in control, (secured, control)
    assert secured["cipher"] and secured["cipher"] in control, (secured, control)
    if client == "curl":
        assert data.endswith("session resumed"), data
    if client == "ftplib":
        assert data.endswith("session not resumed"), data


@pytest.mark.parametrize("version, agreed", [("-tls1_2", "TLSv1.2"), ("-tls1_3", "TLSv1.3")])
def test_openssl_starttls_logs_in_with_either_version(version, agreed, network, startTls):
    server, root = startTls("required")
    result = sClient(network, root, version, [f"USER {USER}", f"PASS {PASSWORD}", "PBSZ 0", "PROT P", "QUIT"])
    assert "Verify return code: 0 (ok)" in result.stdout, result.stdout + result.stderr
    for reply in ["230 Logged in.", "200 PBSZ=0", "200 PROT now Private.", "221 Goodbye."]:
        assert reply in result.stdout, result.stdout
    assert server.waitForLog(f"TLS on the control connection of {CAMERA_ADDRESS}: {agreed},")
    assert server.waitForEvent(match("secured", client=CAMERA_ADDRESS))["version"] == agreed


def test_required_refuses_plain_login_and_plain_data(network, startTls, photos):
    server, root = startTls("required")
    control = Control(network).greet()
    control.expect("FEAT", "211-Features:\r\n AUTH TLS\r\n EPSV\r\n PASV\r\n SIZE\r\n MDTM\r\n UTF8\r\n"
                           " PBSZ\r\n PROT\r\n211 End\r\n")
    control.expect(f"USER {USER}", "530 Non-anonymous sessions must use encryption.\r\n")
    control.expect(f"PASS {PASSWORD}", "530 Non-anonymous sessions must use encryption.\r\n")
    control.expect("PROT P", "503 PROT needs a secure connection.\r\n")
    control.expect("CCC", "534 Request denied for policy reasons.\r\n")
    control.close()
    # Over TLS, but PROT C, or no PROT at all.
    with network.camera.entered(), ftplib.FTP_TLS(context=tlsContext(root), timeout=WAIT) as ftps:
        ftps.connect(SERVER_ADDRESS, PORT)
        ftps.login(USER, PASSWORD)
        with pytest.raises(ftplib.error_perm, match="^534 Request denied for policy reasons."):
            ftps.prot_c()
        with pytest.raises(ftplib.error_perm, match="^522 Data connections must be encrypted."):
            ftps.storbinary("STOR PLAIN.JPG", _Reader(photos.bytes("tls")))
        ftps.quit()
    assert folderNames(server.folder) == []
    assert server.count(match("loggedIn")) == 1
    server.waitForEvent(match("secured"))
    assert server.count(match("secured")) == 1


def test_plain_camera_under_required_is_told_why(network, startTls, photos):
    """curl set to plain FTP hears only 530: the owner hears why, once per connection, in an event
    and a transcript note."""
    server, _ = startTls("required", "--transcript")
    path = photos.get("tls")
    for _ in range(2):
        plain = subprocess.run(network.camera.command(*CURL, "-T", str(path), URL), capture_output=True, text=True,
                               timeout=90)
        assert plain.returncode == 67, plain.stderr  # the login was refused
    server.waitForCount(match("disconnected", client=CAMERA_ADDRESS), 2)
    assert server.count(match("refused", client=CAMERA_ADDRESS, refusal="encryptionRequired")) == 2
    notes = [e for e in server.events if e["event"] == "transcript" and e.get("note") == "encryptionRequired"]
    assert len(notes) == 2 and all(note["outcome"] == "refusal" for note in notes), notes
    assert folderNames(server.folder) == []


@pytest.mark.parametrize("client, failure, note", [
    ("curl without the root", "certificateRejected", "certificateRejected"),
    ("openssl offering TLS 1.1 only", "versionRefused", "tlsVersionRefused"),
])
def test_failed_handshake_is_reported_with_its_cause(client, failure, note, network, startTls, photos):
    server, root = startTls("required", "--transcript")
    if client.startswith("curl"):
        result = subprocess.run(network.camera.command(*CURL, "--ssl-reqd", "-T", str(photos.get("tls")), URL),
                                capture_output=True, text=True, timeout=90)
        assert result.returncode == 60, result.stderr
    else:
        result = sClient(network, root, "-tls1_1 -cipher DEFAULT@SECLEVEL=0", [f"USER {USER}"])
        assert "230" not in result.stdout and "331" not in result.stdout, result.stdout
    event = server.waitForEvent(match("tlsFailed", client=CAMERA_ADDRESS))
    assert (event["failure"], event["connection"]) == (failure, "control"), event
    assert event["reason"], event
    line = server.waitForEvent(lambda e: e["event"] == "transcript" and e.get("note") == note)
    assert (line["client"], line["outcome"], line["detail"], line["value"]) == (CAMERA_ADDRESS, "error",
                                                                                event["reason"], 0), line
    assert server.count(match("secured")) == 0


def test_off_answers_as_a_plain_server(network, startServer):
    startServer("--minimum-free-space", "0")
    control = Control(network).greet()
    control.expect("FEAT", "211-Features:\r\n EPSV\r\n PASV\r\n SIZE\r\n MDTM\r\n UTF8\r\n211 End\r\n")
    control.expect("AUTH TLS", "502 TLS not available.\r\n")
    control.expect("PBSZ 0", "530 Log in first.\r\n")


def test_allowed_still_lets_a_plain_camera_in(network, startTls, photos):
    server, _ = startTls("allowed")
    control = Control(network).login()
    assert control.upload("PLAIN.JPG", photos.bytes("tls")) == b"226 Transfer complete.\r\n"
    assert (server.folder / "PLAIN.JPG").read_bytes() == photos.bytes("tls")


@pytest.mark.parametrize("prot", [None, "C"])
def test_allowed_secured_login_with_clear_data_gets_a_plain_data_connection(prot, network, startTls, photos):
    """Under Allowed, a camera that secured its login and then chose PROT C, or sent no PROT, sends its photo
    over a plain data connection, and the photo is kept."""
    server, root = startTls("allowed")
    data = photos.bytes("tls")
    with network.camera.entered(), ftplib.FTP_TLS(context=tlsContext(root), timeout=WAIT) as ftps:
        ftps.connect(SERVER_ADDRESS, PORT)
        ftps.login(USER, PASSWORD)
        if prot == "C":
            assert ftps.prot_c() == "200 PROT now Clear."
        assert ftps.storbinary("STOR CLEAR.JPG", _Reader(data)) == "226 Transfer complete."
        ftps.quit()
    assert (server.folder / "CLEAR.JPG").read_bytes() == data
    server.waitForEvent(match("disconnected", client=CAMERA_ADDRESS))
    assert server.waitForLog(f"TLS on the control connection of {CAMERA_ADDRESS}: TLSv1.")
    assert not any("TLS on the data connection" in line for line in server.log), server.log[-20:]


def test_certificate_check_fails_without_the_root_and_passes_with_it(network, startTls, photos, tmp_path):
    server, root = startTls("required")
    path = photos.get("tls")
    unknown = subprocess.run(network.camera.command(*CURL, "--ssl-reqd", "-T", str(path), URL), capture_output=True,
                             text=True, timeout=90)
    assert unknown.returncode == 60, unknown.stderr  # the peer's certificate cannot be verified
    assert "certificate" in unknown.stderr, unknown.stderr
    assert server.waitForLog("TLS handshake with 10.1.0.2 failed:")
    assert folderNames(server.folder) == []
    known = subprocess.run(network.camera.command(*CURL, "--ssl-reqd", "--cacert", str(root), "-T", str(path), URL),
                           capture_output=True, text=True, timeout=90)
    assert known.returncode == 0, known.stderr
    server.waitForEvent(match("received", name=path.name))


def openEncryptedUpload(network, root, name):
    """An FTP_TLS session with PROT P and STOR sent: (ftps, the TLS data socket)."""
    with network.camera.entered():
        ftps = ftplib.FTP_TLS(context=tlsContext(root), timeout=WAIT)
        ftps.connect(SERVER_ADDRESS, PORT)
        ftps.login(USER, PASSWORD)
        ftps.prot_p()
        ftps.voidcmd("TYPE I")
        data = ftps.transfercmd(f"STOR {name}")
    return ftps, data


@pytest.mark.parametrize("end, kept", [("withoutCloseNotify", True), ("cutInTheMiddle", False),
                                       ("tlsErrorAfterTheWholePhoto", False)])
def test_end_of_an_encrypted_upload(end, kept, network, startTls, photos):
    server, root = startTls("required")
    photo = photos.bytes("ends", width=800, height=600, noise=True)
    ftps, data = openEncryptedUpload(network, root, "END.JPG")
    if end == "cutInTheMiddle":
        data.sendall(photo[: len(photo) // 2])
    else:
        data.sendall(photo)
    if end == "tlsErrorAfterTheWholePhoto":
        # A record whose tag cannot verify, written under the TLS layer.
        os.write(data.fileno(), b"\x17\x03\x03\x00\x20" + bytes(32))
    time.sleep(0.2)
    # Closed without close_notify.
    socket.socket(fileno=os.dup(data.fileno())).close()
    data.close()
    reply = ftps.getresp() if kept else ftps.getline()
    if kept:
        assert reply == "226 Transfer complete."
        assert (server.folder / "END.JPG").read_bytes() == photo
    else:
        assert reply == "451 File incomplete, not kept.", reply
        assert server.waitForEvent(match("rejected", name="END.JPG"))["rejection"] == "incomplete"
        assert folderNames(server.folder) == []
    ftps.close()


def test_certificate_is_issued_again_for_a_new_address(network, startTls, startServer, tlsFolder, photos, tmp_path):
    server, root = startTls("required")
    assert server.certificate["root"] == "made" and server.certificate["issued"] is True
    fingerprint = server.certificate["fingerprint"]
    for name in ("ftps-root.pem", "ftps-server.pem"):
        assert stat.S_IMODE((tlsFolder / name).stat().st_mode) == 0o600
    assert stat.S_IMODE(tlsFolder.stat().st_mode) == 0o700
    server.stop()

    newAddress = "10.1.0.9"
    network.server.ip("addr", "del", f"{SERVER_ADDRESS}/24", "dev", network.interface)
    network.server.ip("addr", "add", f"{newAddress}/24", "dev", network.interface)
    moved = startServer("--minimum-free-space", "0", "--tls", "required", "--tls-folder", str(tlsFolder))
    certificate = moved.waitForEvent(match("certificate"))
    assert (certificate["root"], certificate["issued"], certificate["reason"]) == (
        "loaded", True, "addresses or host name changed")
    assert certificate["fingerprint"] == fingerprint
    path = photos.get("tls")
    # The camera holds only the root saved before; the new certificate names the new address.
    result = subprocess.run(network.camera.command(*CURL, "--ssl-reqd", "--cacert", str(root), "-T", str(path),
                                                   f"ftp://{newAddress}:{PORT}/"), capture_output=True, text=True,
                            timeout=90)
    assert result.returncode == 0, result.stderr
    moved.waitForEvent(match("received", name=path.name))


def test_certificate_and_key_files(network, startServer, tlsFolder, tmp_path, photos):
    """--tls-cert and --tls-key: the same PEM file may hold both."""
    run("mkdir", "-p", str(tlsFolder))
    first = startServer("--minimum-free-space", "0", "--tls", "allowed", "--tls-folder", str(tlsFolder))
    first.stop()
    pem = tlsFolder / "ftps-server.pem"
    server = startServer("--minimum-free-space", "0", "--tls", "required", "--tls-cert", str(pem), "--tls-key",
                         str(pem))
    root = rootCertificate(tlsFolder, tmp_path / "root.crt")
    path = photos.get("tls")
    assert ftpsUpload(network, root, [(path.name, path.read_bytes())]) == ["226 Transfer complete."]
    server.waitForEvent(match("received", name=path.name))


LIMIT = 1.0  # seconds: --login-timeout and --data-timeout alike


def test_control_handshake_counts_against_the_login_time(network, startTls):
    """A client that sends AUTH TLS and then never shakes hands is closed at the login deadline."""
    server, _ = startTls("required", "--login-timeout", str(int(LIMIT)))
    control = Control(network).greet()
    greeted = time.monotonic()
    control.expect("AUTH TLS", "234 Proceed with negotiation.\r\n")
    assert control.isClosed()
    assert time.monotonic() - greeted <= LIMIT + WAIT / 3
    assert server.waitForLog("TLS handshake with 10.1.0.2 failed: the handshake timed out")
    server.waitForEvent(match("disconnected", client=CAMERA_ADDRESS))
    assert server.count(match("secured")) == 0


def test_data_handshake_counts_against_the_data_time_limit(network, startTls, photos):
    """A data connection under PROT P that never shakes hands ends in 425 within the data time limit,
    and the session goes on."""
    server, root = startTls("required", "--data-timeout", str(int(LIMIT)))
    with network.camera.entered(), ftplib.FTP_TLS(context=tlsContext(root), timeout=WAIT) as ftps:
        ftps.connect(SERVER_ADDRESS, PORT)
        ftps.login(USER, PASSWORD)
        ftps.prot_p()
        reply = ftps.sendcmd("EPSV")
        port = int(reply.split("|||")[1].split("|")[0])
        with socket.create_connection((SERVER_ADDRESS, port), timeout=WAIT):
            ftps.putcmd("STOR SILENT.JPG")
            assert ftps.getresp().startswith("150")
            start = time.monotonic()
            with pytest.raises(ftplib.error_temp, match="^425 TLS negotiation on the data connection failed."):
                ftps.getresp()
            assert time.monotonic() - start <= LIMIT + WAIT / 3
        assert ftps.sendcmd("NOOP") == "200 OK."
        ftps.quit()
    assert server.waitForLog("TLS on the data connection of 10.1.0.2 failed: the handshake timed out")
    assert folderNames(server.folder) == []
