"""The folder's drive: unmounted while the server runs (plainly or lazily, its mount point
left behind or removed, idle or in the middle of an upload), or with less free space than
the minimum. Photos go to that drive or nowhere: never to the disk under its mount point."""

import contextlib
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

from conftest import PASSWORD, PORT, SERVER_ADDRESS, USER, WAIT, Control, folderNames, match, run, unique

NAME = "IMG_0001.JPG"


class Drive:
    """A tmpfs mounted at <parent>/drive in a temporary folder of its own, before the server
    starts. ftpserve runs in a mount namespace of its own (ip netns exec makes one, a copy of
    this one's mounts), so the drive is unmounted where the server sees it; this namespace keeps
    its own copy of the mount, through which the drive itself can still be looked at."""

    def __init__(self, size="16m"):
        self.parent = Path(tempfile.mkdtemp(prefix=unique("e2e-drive-")))
        self.mountPoint = self.parent / "drive"
        self.mountPoint.mkdir()
        run("mount", "-t", "tmpfs", "-o", f"size={size},mode=0755", "tmpfs", str(self.mountPoint))

    @staticmethod
    def _inside(server, *command):
        return run("nsenter", f"--target={server.process.pid}", "--mount", *command)

    def unmount(self, server, lazy, removeMountPoint):
        self._inside(server, "umount", *(["-l"] if lazy else []), str(self.mountPoint))
        if removeMountPoint:
            self._inside(server, "rmdir", str(self.mountPoint))

    def namesSeenBy(self, server):
        """The entries at the drive's mount point as the server sees it now (the disk beneath)."""
        return sorted(self._inside(server, "ls", "-A", str(self.mountPoint)).stdout.split())

    def remove(self):
        if run("mountpoint", "-q", str(self.mountPoint), check=False).returncode == 0:
            run("umount", "-l", str(self.mountPoint), check=False)
        shutil.rmtree(self.parent, ignore_errors=True)


@pytest.fixture
def drive():
    made = Drive()
    yield made
    made.remove()


def waitForUploadOnDrive(folder):
    """Waits until the store's temporary file on the drive holds bytes: the upload is under way."""
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        for path in folder.iterdir():
            with contextlib.suppress(FileNotFoundError):
                if path.name.startswith(".upload-") and path.stat().st_size > 0:
                    return
        time.sleep(0.02)
    raise AssertionError(f"no upload under way in {folderNames(folder)}")


@pytest.mark.parametrize("lazy", [False, True], ids=["plain", "lazy"])
@pytest.mark.parametrize("removeMountPoint", [False, True], ids=["mount point left", "mount point removed"])
def test_removed_drive_is_reported_and_refuses_every_upload(lazy, removeMountPoint, network, startServer, drive,
                                                            photos):
    server = startServer("--minimum-free-space", "0", folder=drive.mountPoint)
    drive.unmount(server, lazy, removeMountPoint)
    server.waitForEvent(match("driveRemoved"))  # at once, without an upload

    command = ["curl", "-sS", "--user", f"{USER}:{PASSWORD}", "-T", str(photos.get("plain")),
               f"ftp://{SERVER_ADDRESS}:{PORT}/{NAME}"]
    result = subprocess.run(network.camera.command(*command), capture_output=True, text=True, timeout=WAIT)
    assert result.returncode != 0 and "450" in result.stderr, result.stderr
    server.waitForEvent(match("rejected", name=NAME, rejection="driveRemoved"))
    assert server.count(match("received")) == 0
    assert server.count(match("driveRemoved")) == 1
    if not removeMountPoint:
        assert drive.namesSeenBy(server) == []  # nothing on the disk under the mount point


@pytest.mark.parametrize("removeMountPoint", [False, True], ids=["mount point left", "mount point removed"])
def test_drive_unmounted_during_an_upload_is_no_cut_off_transfer(removeMountPoint, network, startServer, drive,
                                                                 photos):
    server = startServer("--minimum-free-space", "0", folder=drive.mountPoint)
    data = photos.bytes("noisy", width=1600, height=1200, noise=True)
    control = Control(network).login()
    port = control.passive()
    control.expect(f"STOR {NAME}", "150 Ready to receive.\r\n")
    with control.dataConnection(port) as data_socket:
        data_socket.sendall(data[: len(data) // 2])
        waitForUploadOnDrive(drive.mountPoint)
        drive.unmount(server, True, removeMountPoint)  # a file is open on it: only a lazy unmount goes through
        server.waitForEvent(match("driveRemoved"))
        data_socket.sendall(data[len(data) // 2:])
    assert control.reply() == b"451 Folder not available, not kept.\r\n"
    # The event comes through ftpserve's output, which may be read after the reply.
    server.waitForEvent(match("rejected", name=NAME, rejection="driveRemoved"))
    rejections = [(e["name"], e["rejection"]) for e in server.events if e["event"] == "rejected"]
    assert rejections == [(NAME, "driveRemoved")]
    assert server.count(match("received")) == 0
    if not removeMountPoint:
        assert drive.namesSeenBy(server) == []
        # The drive itself, still mounted here: neither the photo nor the temporary file.
        assert folderNames(drive.mountPoint) == []
    control.close()


def test_too_little_free_space_is_said_right_after_listening(startServer, tmpfs):
    server = startServer("--minimum-free-space", str(64 << 20), folder=tmpfs("16m"))
    assert server.waitForEvent(match("freeSpace")) == server.events[1]
    assert server.events[1] == {"event": "freeSpace", "available": 16 << 20, "minimum": 64 << 20}
