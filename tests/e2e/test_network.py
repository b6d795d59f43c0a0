"""Connections that do not come from the chosen interface's own network are
closed without a byte and without an event; so are data connections from
another address than the camera's."""

import pytest

from conftest import CAMERA_ADDRESS, PORT, SECOND_CAMERA_ADDRESS, SERVER_ADDRESS, Control, connect, match, receiveAll

OUTSIDER = "10.9.0.2"


def bytesBeforeClose(namespace, address, source=None):
    """What the server sends to a connection before it ends; nothing when it is refused."""
    try:
        with connect(namespace, PORT, source=source, address=address) as sock:
            return receiveAll(sock)
    except ConnectionRefusedError:
        return b""


def assertOnlyTheCameraConnected(network, server):
    """A real camera's connection afterwards is admitted, and it is the only one reported."""
    camera = Control(network).greet()
    server.waitForEvent(match("connected"))
    assert [e["event"] for e in server.events] == ["listening", "connected"], server.events
    camera.close()


@pytest.mark.parametrize("address", ["10.2.0.1", SERVER_ADDRESS], ids=["other link's address", "routed"])
def test_connection_over_another_interface_gets_nothing(address, network, server):
    other = network.addOtherLink("10.2.0.1/24", "10.2.0.2/24")
    other.ip("route", "add", "10.1.0.0/24", "via", "10.2.0.1")
    assert bytesBeforeClose(other, address) == b""
    assertOnlyTheCameraConnected(network, server)


def test_peer_outside_the_interface_network_is_closed_unanswered(network, server):
    network.addCameraAddress(f"{OUTSIDER}/32")  # reaches 10.1.0.1 over the same veth
    network.server.ip("route", "add", "10.9.0.0/24", "dev", network.interface)
    assert bytesBeforeClose(network.camera, SERVER_ADDRESS, source=OUTSIDER) == b""
    server.waitForLog("error server Connection from outside the interface's network closed")
    assertOnlyTheCameraConnected(network, server)


def test_data_connection_from_another_address_is_closed(network, server, photos):
    network.addCameraAddress(f"{SECOND_CAMERA_ADDRESS}/24")
    control = Control(network, source=CAMERA_ADDRESS).login()
    port = control.passive()
    control.expect("STOR IMG_0001.JPG", "150 Ready to receive.\r\n")
    with control.dataConnection(port, source=SECOND_CAMERA_ADDRESS) as intruder:
        assert receiveAll(intruder) == b""
    server.waitForLog("error session Data connection from another address closed")
    with control.dataConnection(port) as data_socket:
        data_socket.sendall(photos.bytes("first"))
    assert control.reply() == b"226 Transfer complete.\r\n"
    assert server.waitForEvent(match("received"))["client"] == CAMERA_ADDRESS
    assert (server.folder / "IMG_0001.JPG").read_bytes() == photos.bytes("first")
