"""The time limits of the control and data connections, with one-second settings: before
login a deadline counted from the greeting, whatever the client sends; after login the
idle limit; on the data connection the limit of each wait for bytes."""

import time

import pytest

from conftest import PASSWORD, USER, WAIT, Control, folderNames, match

NAME = "IMG_0001.JPG"
LIMIT = 1.0  # seconds: --login-timeout, --idle-timeout and --data-timeout alike
BUSY = 3.0  # seconds of NOOPs, well past the limit


def busyUntilClosed(control, seconds):
    """NOOP every quarter second for `seconds`: when the server closed the connection (None
    when it did not), and when the last reply came."""
    end = time.monotonic() + seconds
    lastReply = time.monotonic()
    while time.monotonic() < end:
        try:
            assert control.command("NOOP") == b"200 OK.\r\n"
        except ConnectionError:  # closed, reset or a broken pipe
            return time.monotonic(), lastReply
        lastReply = time.monotonic()
        time.sleep(0.25)
    return None, lastReply


@pytest.mark.parametrize("commands, cutWhileBusy", [
    ([], True),
    ([f"USER {USER}"], True),
    ([f"USER {USER}", f"PASS {PASSWORD}"], False),
    ([f"USER {USER}", f"PASS {PASSWORD}", f"USER {USER}"], False),
], ids=["NOOPs before login", "NOOPs after USER", "after login", "USER after login"])
def test_control_connection_time_limits(commands, cutWhileBusy, network, startServer):
    server = startServer("--minimum-free-space", "0", "--login-timeout", str(int(LIMIT)),
                         "--idle-timeout", str(int(LIMIT)))
    control = Control(network)
    control.greet()
    greeted = time.monotonic()
    for line in commands:
        control.command(line)
    closed, lastReply = busyUntilClosed(control, BUSY)
    if cutWhileBusy:
        assert closed is not None, "the login deadline never ended the session"
        assert LIMIT - 0.1 <= closed - greeted <= LIMIT + 1.0
    else:
        assert closed is None, f"closed {closed - greeted:.2f} s after the greeting while busy"
        assert control.isClosed()  # then silence, and the idle limit ends it
        assert LIMIT - 0.1 <= time.monotonic() - lastReply <= LIMIT + 1.0
    server.waitForEvent(match("disconnected"))


@pytest.mark.parametrize("share", [0, 2], ids=["connects and sends nothing", "stalls halfway"])
def test_stalled_data_connection_is_not_kept(share, network, startServer, photos):
    server = startServer("--minimum-free-space", "0", "--data-timeout", str(int(LIMIT)))
    data = photos.bytes("noisy", width=1600, height=1200, noise=True)
    control = Control(network).login()
    port = control.passive()
    control.expect(f"STOR {NAME}", "150 Ready to receive.\r\n")
    with control.dataConnection(port) as data_socket:
        if share:
            data_socket.sendall(data[: len(data) // share])
        start = time.monotonic()
        assert control.reply() == b"451 File incomplete, not kept.\r\n"  # the connection still open
        assert time.monotonic() - start <= LIMIT + WAIT / 3
    assert server.waitForEvent(match("rejected", name=NAME))["rejection"] == "incomplete"
    assert server.count(match("received")) == 0
    assert folderNames(server.folder) == []
    control.expect("NOOP", "200 OK.\r\n")  # the session goes on
