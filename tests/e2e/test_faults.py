"""Uploads that cannot end well: the camera goes away halfway, the disk is full
before or during the write, the server stops in the middle. Nothing partial
is ever left in the folder, and every session still reports its end."""

import contextlib
import subprocess
import time

import pytest

from conftest import CAMERA_ADDRESS, PASSWORD, PORT, SERVER_ADDRESS, USER, WAIT, Control, folderNames, match

NAME = "IMG_0001.JPG"


def waitForTemporaryFile(folder, size=None):
    """Waits until the store's hidden temporary file holds bytes (`size` of them, when given):
    the upload is under way. (No event tells that an upload has begun, so the folder is
    looked at, bounded.)"""
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        for path in folder.iterdir():
            with contextlib.suppress(FileNotFoundError):
                held = path.stat().st_size
                if path.name.startswith(".upload-") and held > 0 and (size is None or held == size):
                    return
        time.sleep(0.02)
    raise AssertionError(f"no upload of {size} bytes under way in {folderNames(folder)}")


def killClientHalfway(network, server, photo):
    """curl, slowed down, killed by its process id once the upload is under way."""
    command = ["curl", "-sS", "--limit-rate", "100k", "--user", f"{USER}:{PASSWORD}", "-T", str(photo),
               f"ftp://{SERVER_ADDRESS}:{PORT}/{NAME}"]
    with subprocess.Popen(network.camera.command(*command), stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL) as client:
        try:
            waitForTemporaryFile(server.folder)
        finally:
            client.kill()
    return None  # the control connection went with the client: no final reply to read


def closeDataConnectionHalfway(network, server, photo):
    data = photo.read_bytes()
    return Control(network).login().upload(NAME, data[: len(data) // 2])


@pytest.mark.parametrize("cut", [killClientHalfway, closeDataConnectionHalfway],
                         ids=["client killed", "data connection closed halfway"])
def test_cut_off_upload_is_not_kept(cut, network, server, photos):
    reply = cut(network, server, photos.get("noisy", 1600, 1200, noise=True))
    assert reply in (None, b"451 File incomplete, not kept.\r\n")
    assert server.waitForEvent(match("rejected", name=NAME))["rejection"] == "incomplete"
    assert server.count(match("received")) == 0
    assert folderNames(server.folder) == []


def test_too_little_free_space_refuses_before_the_transfer(network, startServer, tmpfs):
    server = startServer("--minimum-free-space", str(64 << 20), folder=tmpfs("16m"))
    control = Control(network).login()
    port = control.passive()
    control.expect(f"STOR {NAME}", "452 Disk full.\r\n")
    with pytest.raises(ConnectionRefusedError):
        control.dataConnection(port).close()  # the listener went with the refusal
    assert server.waitForEvent(match("rejected", name=NAME))["rejection"] == "diskFull"
    assert folderNames(server.folder) == []


def test_disk_filling_up_during_the_write_is_reported(network, startServer, tmpfs, photos):
    server = startServer("--minimum-free-space", "0", folder=tmpfs("1m"))
    data = photos.bytes("large", width=2400, height=1800, noise=True)
    assert len(data) > 2 << 20
    assert Control(network).login().upload(NAME, data) == b"451 Could not save the file.\r\n"
    event = server.waitForEvent(match("rejected", name=NAME))
    assert (event["rejection"], event["message"]) == ("writeFailed", "No space left on device")
    server.waitForLog(f"error session Write failed for {NAME}: No space left on device")
    assert folderNames(server.folder) == []


@pytest.mark.parametrize("spare, reply, outcome", [(0, "226 Transfer complete.\r\n", "received"),
                                                   (-1, "552 File too large.\r\n", "tooLarge")],
                         ids=["exactly the limit", "one byte over"])
def test_size_limit(spare, reply, outcome, network, startServer, photos):
    data = photos.bytes("noisy", width=1600, height=1200, noise=True)
    server = startServer("--minimum-free-space", "0", "--max-file-size", str(len(data) + spare))
    assert Control(network).login().upload(NAME, data) == reply.encode()
    event = server.waitForEvent(lambda e: e.get("name") == NAME)
    assert event.get("rejection", event["event"]) == outcome
    assert folderNames(server.folder) == ([NAME] if outcome == "received" else [])


def test_stop_ends_every_session_and_leaves_nothing_partial(network, server, photos):
    data = photos.bytes("noisy", width=1600, height=1200, noise=True)
    idle = Control(network).login()
    waiting = Control(network).login()  # in the passive wait for its data connection
    waiting.passive()
    waiting.expect("STOR IMG_0002.JPG", "150 Ready to receive.\r\n")
    uploading = Control(network).login()  # in the middle of an upload
    port = uploading.passive()
    uploading.expect(f"STOR {NAME}", "150 Ready to receive.\r\n")
    with uploading.dataConnection(port) as data_socket:
        data_socket.sendall(data[: len(data) // 2])
        waitForTemporaryFile(server.folder)
        server.stop()
    assert server.count(match("disconnected", client=CAMERA_ADDRESS)) == 3
    assert server.count(match("received")) == 0
    # The cut data connection ends the upload as if the camera had closed it: cut off, not kept.
    assert [(e["name"], e["rejection"]) for e in server.events if e["event"] == "rejected"] == [(NAME, "incomplete")]
    assert [e["cut"] for e in server.events if e["event"] == "rejected"] == ["transfer"]
    assert folderNames(server.folder) == []
    for control in (idle, waiting, uploading):
        control.close()


def test_camera_closing_right_after_the_thumbnail_is_not_kept(network, server, photos):
    """The file ends with the end marker of the thumbnail inside its Exif segment."""
    data, thumbnailEnd = photos.withThumbnail("noisy", width=1600, height=1200, noise=True)
    assert data[thumbnailEnd - 2:thumbnailEnd] == b"\xff\xd9"
    control = Control(network).login()
    assert control.upload(NAME, data[:thumbnailEnd]) == b"451 File incomplete, not kept.\r\n"
    rejected = server.waitForEvent(match("rejected", name=NAME))
    assert (rejected["rejection"], rejected["cut"]) == ("incomplete", "content")  # arrived, but no whole photo
    assert control.upload(NAME, data) == b"226 Transfer complete.\r\n"  # the whole file is taken
    server.waitForEvent(match("received", name=NAME))
    assert folderNames(server.folder) == [NAME] and (server.folder / NAME).read_bytes() == data


@pytest.mark.parametrize("whole", [True, False], ids=["whole photo, connection still open", "cut after the thumbnail"])
def test_stop_during_an_upload_keeps_nothing(whole, network, server, photos):
    """The stop's shutdown of the data connection is no end of data from the camera, even when
    every byte of a photo that would pass the content check has arrived."""
    data, thumbnailEnd = photos.withThumbnail("noisy", width=1600, height=1200, noise=True)
    sent = data if whole else data[:thumbnailEnd]
    control = Control(network).login()
    port = control.passive()
    control.expect(f"STOR {NAME}", "150 Ready to receive.\r\n")
    with control.dataConnection(port) as data_socket:
        data_socket.sendall(sent)
        waitForTemporaryFile(server.folder, len(sent))
        server.stop()
    assert server.count(match("received")) == 0
    assert [(e["name"], e["rejection"]) for e in server.events if e["event"] == "rejected"] == [(NAME, "incomplete")]
    assert folderNames(server.folder) == []
    control.close()
