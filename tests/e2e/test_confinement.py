"""Each session thread confines itself with the kernel's Landlock before it reads a byte from
the camera (what a confined thread can and cannot reach is tried in tests/core/ConfinementTest).
Here: uploads, their collision names, listings, SIZE and MDTM work the same whatever the kernel
offers (this machine's Landlock, the ABI 2 of Debian 12's kernel, or none at all), and the log
tells each session how it is confined, and once per start when sessions run unconfined."""

import ctypes
import time

import pytest

from conftest import CAMERA_ADDRESS, Control, match
from test_commands import listLine, transfer

HIGHEST_KNOWN_ABI = 7  # Confinement::highestKnownAbi
NAME = "IMG_0001.JPG"


def kernelAbi():
    """The Landlock ABI version this kernel offers (0 without Landlock), as the server uses it."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.syscall.restype = ctypes.c_long
    version = libc.syscall(ctypes.c_long(444), None, ctypes.c_size_t(0), ctypes.c_uint32(1))
    return min(version, HIGHEST_KNOWN_ABI) if version > 0 else 0


KERNELS = {
    "this kernel": ([], kernelAbi()),
    "ABI 2": (["--landlock-abi", "2"], min(2, kernelAbi())),
    "no Landlock": (["--landlock-abi", "0"], 0),
}


@pytest.mark.parametrize("kernel", KERNELS)
def test_receiving_works_however_the_sessions_are_confined(kernel, network, startServer, photos):
    options, abi = KERNELS[kernel]
    server = startServer("--minimum-free-space", "0", *options)
    folder = server.folder
    photo = photos.bytes("confined")
    for session in (1, 2):
        control = Control(network).login()
        assert control.upload(NAME, photo) == b"226 Transfer complete.\r\n"
        saved = NAME if session == 1 else "IMG_0001-2.JPG"
        server.waitForEvent(match("received", savedName=saved))
        stored = folder / saved
        control.expect(f"SIZE {NAME}", f"213 {len(photo)}\r\n")
        mdtm = time.strftime("%Y%m%d%H%M%S", time.gmtime(stored.stat().st_mtime))
        control.expect(f"MDTM {NAME}", f"213 {mdtm}\r\n")
        names = sorted(path.name for path in folder.iterdir())  # the store's temporary files gone
        assert names == ([NAME] if session == 1 else ["IMG_0001-2.JPG", NAME])
        listing = "".join(listLine(folder / name) for name in names).encode()
        ready = b"150 Here comes the listing.\r\n"
        assert transfer(control, "LIST", control.passive()) == (ready, listing, b"226 Listing sent.\r\n")
        nlst = "".join(f"{name}\r\n" for name in names).encode()
        assert transfer(control, "NLST", control.passive()) == (ready, nlst, b"226 Listing sent.\r\n")
        control.expect("QUIT", "221 Goodbye.\r\n")
        server.waitForCount(match("disconnected"), session)
    assert (folder / NAME).read_bytes() == photo and (folder / "IMG_0001-2.JPG").read_bytes() == photo

    sessionLine = f"info session Session of {CAMERA_ADDRESS} "
    said = [line for line in server.log if line.startswith(sessionLine)]
    unconfined = [line for line in server.log if "sessions run unconfined" in line]
    if abi:
        assert said == [f"{sessionLine}confined by Landlock ABI {abi}"] * 2
        assert unconfined == []
    else:
        assert said == [f"{sessionLine}unconfined"] * 2
        assert unconfined == ["info server Landlock not available (Function not implemented): "
                              "sessions run unconfined"]
