"""The shared login policy on real connections: wrong passwords, doubling blocks,
the lock to the first camera and the session limit."""

import time

from conftest import CAMERA_ADDRESS, PASSWORD, SECOND_CAMERA_ADDRESS, USER, Control, match

NOT_AVAILABLE = b"421 Not available.\r\n"
TOO_MANY_ATTEMPTS = "421 Too many attempts, try again later.\r\n"
BLOCK = 2.0  # seconds of the first block


def turnedAway(network, source=None):
    """A new connection gets "421 Not available." and is closed."""
    control = Control(network, source=source)
    assert control.reply() == NOT_AVAILABLE
    assert control.isClosed()


def refusals(server):
    return [(e["client"], e["refusal"]) for e in server.events if e["event"] == "refused"]


def blockAfterWrongLogins(network, server, expectedLength):
    """Four wrong passwords, each answered after a second, then the fifth blocks for
    `expectedLength` seconds from the moment of that PASS. The block's end."""
    control = Control(network).greet()
    control.expect("USER " + USER, "331 Password required.\r\n")
    for _ in range(4):
        start = time.monotonic()
        control.expect("PASS wrong", "530 Login incorrect.\r\n")
        assert time.monotonic() - start >= 0.95
    before = time.time()
    control.expect("PASS wrong", TOO_MANY_ATTEMPTS)
    after = time.time()
    assert control.isClosed()
    until = server.waitForEvent(lambda e: e["event"] == "blocked" and e["until"] > before)["until"]
    assert before + expectedLength - 0.01 <= until <= after + expectedLength + 0.01
    return until


def test_wrong_passwords_block_for_a_doubling_time(network, startServer):
    server = startServer("--minimum-free-space", "0", "--block-duration", str(BLOCK))
    waiting = Control(network).greet()  # a session that was open before the block
    waiting.expect("USER " + USER, "331 Password required.\r\n")

    until = blockAfterWrongLogins(network, server, BLOCK)
    assert server.count(match("refused", client=CAMERA_ADDRESS, refusal="wrongPassword")) == 4
    turnedAway(network)
    waiting.expect("PASS " + PASSWORD, TOO_MANY_ATTEMPTS)  # even the right password
    assert waiting.isClosed()

    time.sleep(max(0.0, until - time.time()) + 0.1)  # the block ends by time alone: there is no event
    blockAfterWrongLogins(network, server, 2 * BLOCK)
    turnedAway(network)

    server.command(f"unblock {CAMERA_ADDRESS}")
    Control(network).login().expect("QUIT", "221 Goodbye.\r\n")
    blockAfterWrongLogins(network, server, BLOCK)  # the history starts over

    server.waitForCount(match("disconnected"), 5)
    kinds = [e["event"] for e in server.events if e["event"] not in ("listening", "disconnected")]
    assert kinds == ["connected", "connected", *["refused"] * 4, "blocked", "connected", *["refused"] * 4,
                     "blocked", "connected", "loggedIn", "connected", *["refused"] * 4, "blocked"]


def test_lock_to_the_first_camera(network, startServer):
    network.addCameraAddress(f"{SECOND_CAMERA_ADDRESS}/24")
    server = startServer("--minimum-free-space", "0", "--lock-first-client")
    early = Control(network, source=SECOND_CAMERA_ADDRESS).greet()  # admitted before the lock was taken
    first = Control(network, source=CAMERA_ADDRESS).login()
    server.waitForEvent(match("locked", client=CAMERA_ADDRESS))
    assert [e["event"] for e in server.events if e.get("client") == CAMERA_ADDRESS] == [
        "connected", "loggedIn", "locked"]

    for _ in range(3):
        turnedAway(network, SECOND_CAMERA_ADDRESS)
    early.expect("USER " + USER, "331 Password required.\r\n")
    early.expect("PASS " + PASSWORD, "421 In use by another camera.\r\n")
    assert early.isClosed()
    Control(network, source=CAMERA_ADDRESS).greet()  # the locked camera still gets in
    server.waitForCount(match("connected", client=CAMERA_ADDRESS), 2)
    assert refusals(server) == [(SECOND_CAMERA_ADDRESS, "otherCameraActive")]  # one over four attempts
    assert server.count(match("connected", client=SECOND_CAMERA_ADDRESS)) == 1

    server.command("release")
    Control(network, source=SECOND_CAMERA_ADDRESS).login()
    server.waitForEvent(match("locked", client=SECOND_CAMERA_ADDRESS))
    turnedAway(network, CAMERA_ADDRESS)
    server.waitForEvent(match("refused", client=CAMERA_ADDRESS, refusal="otherCameraActive"))
    first.expect("NOOP", "200 OK.\r\n")  # the released camera's running session is left alone


def test_connections_beyond_the_session_limit_are_refused(network, startServer):
    server = startServer("--minimum-free-space", "0", "--max-sessions", "4")
    sessions = [Control(network).greet() for _ in range(4)]
    for _ in range(3):
        turnedAway(network)
    sessions[0].expect("QUIT", "221 Goodbye.\r\n")
    server.waitForEvent(match("disconnected"))
    Control(network).greet()  # a place is free again
    server.waitForCount(match("connected"), 5)
    assert refusals(server) == [(CAMERA_ADDRESS, "tooManyConnections")]  # one over three attempts
