"""A server that cannot start says why in one JSON line and exits 2; a running
one stops on "stop", SIGTERM or SIGINT, after every session has reported its end."""

import signal
import socket

import pytest

from conftest import CAMERA_ADDRESS, PORT, Control, match


def unknownInterface(network, tmpfs):
    return {"interface": "nope0"}, '{"error":"interfaceNotFound","interface":"nope0"}'


def portTaken(network, tmpfs):
    with network.server.entered():
        blocker = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    blocker.bind(("0.0.0.0", PORT))
    blocker.listen()
    return {"blocker": blocker}, f'{{"error":"portInUse","port":{PORT}}}'


def readOnlyFolder(network, tmpfs):
    return {"folder": tmpfs("1m", readOnly=True)}, '{"error":"folderNotWritable"}'


@pytest.mark.parametrize("cause", [unknownInterface, portTaken, readOnlyFolder],
                         ids=["unknown interface", "port taken", "read-only folder"])
def test_start_failure_is_one_error_line_and_exit_code_2(cause, network, tmpfs, startServer):
    keywords, expected = cause(network, tmpfs)
    blocker = keywords.pop("blocker", None)
    try:
        server = startServer("--minimum-free-space", "0", expectListening=False, **keywords)
        assert server.waitForExit() == 2
    finally:
        if blocker:
            blocker.close()
    assert server.lines == [expected]


@pytest.mark.parametrize("how", ["stop", signal.SIGTERM, signal.SIGINT], ids=["stop", "SIGTERM", "SIGINT"])
def test_stop_reports_every_session_end_then_stopped(how, network, server):
    control = Control(network).login()
    server.waitForEvent(match("loggedIn"))
    if how == "stop":
        server.send("stop")
    else:
        server.process.send_signal(how)
    assert server.waitForExit() == 0
    assert server.events[-2:] == [{"event": "disconnected", "client": CAMERA_ADDRESS}, {"event": "stopped"}]
    assert control.isClosed()
